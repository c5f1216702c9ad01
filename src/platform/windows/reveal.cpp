// Explorer with one entry selected. Explorer is started by its full path in
// the Windows folder, never looked up along the search path (where the
// program's own folder comes first), and the path goes in quotes after
// /select, always: Explorer splits its command line at commas outside
// quotes. The path is made absolute first, so that nothing in it can read
// as a switch. What the command line cannot carry goes through the shell.
#include "platform/windows/reveal.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/shell.h"
#include "platform/windows/paths.h"
#include "platform/windows/system_error.h"
#include "platform/windows/win_text.h"

namespace dh::platform::win {

namespace {

bool startsWith(std::wstring_view s, std::wstring_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// An element that Win32 path handling would trim: Explorer, given the
// plain path, would show another entry.
bool hasTrimmedElement(std::wstring_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring_view::npos) end = path.size();
        std::wstring_view element = path.substr(start, end - start);
        if (!element.empty() && element != L"." && element != L".." &&
            (element.back() == L'.' || element.back() == L' '))
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::wstring withoutExtendedPrefix(std::wstring_view path) {
    if (startsWith(path, L"\\\\?\\UNC\\")) return L"\\\\" + std::wstring(path.substr(8));
    if (startsWith(path, L"\\\\?\\") && path.size() >= 6 && path[5] == L':' &&
        ((path[4] >= L'A' && path[4] <= L'Z') || (path[4] >= L'a' && path[4] <= L'z')))
        return std::wstring(path.substr(4));
    return std::wstring(path);
}

RevealCall planReveal(std::wstring_view windowsDir, std::wstring_view absolute) {
    RevealCall call;
    call.path = withoutExtendedPrefix(absolute);
    const std::wstring_view plain = call.path;
    const bool commandCarriesIt = plain.size() < MAX_PATH && !startsWith(plain, L"\\\\?\\") &&
                                  !startsWith(plain, L"\\\\.\\") && plain.find(L'"') == std::wstring_view::npos &&
                                  !plain.empty() && plain.back() != L'\\' && !hasTrimmedElement(plain);
    if (!commandCarriesIt) {
        // The shell is handed the names one at a time, each taken as it is.
        call.kind = RevealCall::Kind::ShellSelect;
        return call;
    }
    call.kind = RevealCall::Kind::Command;
    call.program = std::wstring(windowsDir);
    if (!call.program.empty() && call.program.back() != L'\\') call.program.push_back(L'\\');
    call.program += L"explorer.exe";
    call.commandLine = L"\"" + call.program + L"\" /select,\"" + call.path + L"\"";
    return call;
}

namespace {

// COM for the shell call, on threads that have not set it up.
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

template <class T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

struct FreedIdList {
    PIDLIST_ABSOLUTE p = nullptr;
    ~FreedIdList() {
        if (p) ILFree(p);
    }
};

std::string hresultText(const char* what, HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
    return std::string(what) + ": " + buf;
}

// The entry's item id list, built from its volume and then one element at a
// time below it, so that no call sees more than one name: the depth of the
// path sets no limit.
Status shellSelect(const std::wstring& path) {
    ComForThisThread com;
    const std::string utf8 = toUtf8(path);
    size_t rootLen = volumeNameLength(utf8);
    if (rootLen == 0) return fail("reveal " + utf8 + ": not an absolute path");
    std::wstring root = toWide(utf8.substr(0, rootLen));
    if (root.back() != L'\\') root.push_back(L'\\');

    Released<IShellFolder> desktop;
    if (HRESULT hr = SHGetDesktopFolder(&desktop.p); FAILED(hr)) return fail(hresultText("SHGetDesktopFolder", hr));
    FreedIdList list;
    if (HRESULT hr = desktop.p->ParseDisplayName(nullptr, nullptr, root.data(), nullptr,
                                                 reinterpret_cast<PIDLIST_RELATIVE*>(&list.p), nullptr);
        FAILED(hr))
        return fail(hresultText(("reveal " + utf8 + ": the shell cannot parse the volume").c_str(), hr));
    std::vector<std::wstring> elements;
    for (size_t at = rootLen; at < utf8.size();) {
        size_t end = utf8.find('\\', at);
        if (end == std::string::npos) end = utf8.size();
        if (end > at) elements.push_back(toWide(utf8.substr(at, end - at)));
        at = end + 1;
    }
    // Where the shell cannot follow (a name it cannot parse, a depth its own
    // buffers do not reach), the deepest folder on the way is shown
    // selected instead; failing only when not even the first name is found.
    size_t reached = 0;
    HRESULT stoppedBy = S_OK;
    for (const std::wstring& element : elements) {
        // The folder reached so far, bound from the desktop by its whole list.
        Released<IShellFolder> folder;
        PIDLIST_RELATIVE child = nullptr;
        HRESULT hr = desktop.p->BindToObject(list.p, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder.p));
        if (SUCCEEDED(hr))
            hr = folder.p->ParseDisplayName(nullptr, nullptr, const_cast<wchar_t*>(element.c_str()), nullptr, &child,
                                            nullptr);
        if (FAILED(hr)) {
            stoppedBy = hr;
            break;
        }
        PIDLIST_ABSOLUTE longer = ILCombine(list.p, child);
        CoTaskMemFree(child);
        if (!longer) return fail("reveal " + utf8 + ": out of memory");
        ILFree(list.p);
        list.p = longer;
        ++reached;
    }
    if (reached == 0 && !elements.empty())
        return fail(hresultText(("reveal " + utf8 + ": the shell cannot find " + toUtf8(elements[0])).c_str(),
                                stoppedBy));
    if (HRESULT hr = SHOpenFolderAndSelectItems(list.p, 0, nullptr, 0); FAILED(hr))
        return fail(hresultText(("reveal " + utf8 + ": SHOpenFolderAndSelectItems").c_str(), hr));
    return {};
}

std::wstring windowsFolder() {
    std::wstring dir(MAX_PATH, L'\0');
    UINT n = GetSystemWindowsDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
    if (n > dir.size()) {
        dir.resize(n);
        n = GetSystemWindowsDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
    }
    dir.resize(n <= dir.size() ? n : 0);
    return dir;
}

}  // namespace

}  // namespace dh::platform::win

namespace dh::shell {

namespace win = platform::win;

// Started without waiting; nothing checks that the path exists.
Status revealInFileManager(std::string_view path) {
    auto absolute = platform::absolutePath(path);
    if (!absolute) return fail(absolute.error());
    const std::wstring windowsDir = win::windowsFolder();
    if (windowsDir.empty()) return fail("cannot find explorer: " + win::systemMessage(GetLastError()));
    win::RevealCall call = win::planReveal(windowsDir, win::toWide(*absolute));
    if (call.kind == win::RevealCall::Kind::ShellSelect) return win::shellSelect(call.path);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(call.program.c_str(), call.commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return fail("start explorer: " + win::systemMessage(GetLastError()));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

}  // namespace dh::shell
