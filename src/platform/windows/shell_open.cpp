// Handing things to the desktop: web addresses in the default browser.
// Explorer with an entry selected is reveal.cpp's.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "base/text.h"
#include "platform/shell.h"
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
