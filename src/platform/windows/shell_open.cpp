// Handing things to the desktop: Explorer with an entry selected, and web
// addresses in the default browser.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "base/text.h"
#include "platform/shell.h"
#include "platform/windows/command_line.h"
#include "platform/windows/system_error.h"
#include "platform/windows/win_text.h"

namespace dh::shell {

namespace {

namespace win = platform::win;

// ShellExecuteEx may use COM on the calling thread; calls arrive on
// threads that have not set it up.
class ComForThisThread {
public:
    ComForThisThread() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComForThisThread() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComForThisThread(const ComForThisThread&) = delete;
    ComForThisThread& operator=(const ComForThisThread&) = delete;

private:
    HRESULT hr_;
};

}  // namespace

// "explorer /select,<path>": Explorer opens the folder that holds the path
// with the entry selected. Explorer is found through the search path and
// started without waiting for it; nothing checks that the path exists.
Status revealInFileManager(std::string_view path) {
    std::wstring exe(MAX_PATH, L'\0');
    DWORD n = SearchPathW(nullptr, L"explorer", L".exe", static_cast<DWORD>(exe.size()), exe.data(), nullptr);
    if (n > exe.size()) {
        exe.resize(n);
        n = SearchPathW(nullptr, L"explorer", L".exe", static_cast<DWORD>(exe.size()), exe.data(), nullptr);
    }
    if (n == 0 || n > exe.size()) return fail("cannot find explorer: " + win::systemMessage(GetLastError()));
    exe.resize(n);

    std::wstring commandLine = win::quoteArgument(exe) + L" " + win::quoteArgument(L"/select,") + L" " +
                               win::quoteArgument(win::toWide(path));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return fail("start explorer: " + win::systemMessage(GetLastError()));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

Status openURL(std::string_view url) {
    ComForThisThread com;
    std::wstring address = win::toWide(url);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = address.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return fail("cannot open " + text::quote(url) + ": " + win::systemMessage(GetLastError()));
    return {};
}

// The page's root field keeps its own start, the drive C:.
std::string homeFolder() { return "C:\\"; }

}  // namespace dh::shell
