// The folder picker: the system's IFileOpenDialog in folder mode. COM
// dialogs belong to the window thread, so a caller on another thread posts
// the work there and waits; the dialog itself runs from the message loop,
// never inside a WebView2 callback, and has no owner window.
#include <windows.h>
#include <shobjidl.h>

#include <future>

#include "base/text.h"
#include "platform/windows/paths.h"
#include "platform/windows/shell_win.h"
#include "platform/windows/system_error.h"
#include "platform/windows/win_text.h"

namespace dh::shell::win {

namespace {

Error hresultError(std::string_view what, HRESULT hr) { return Error(std::string(what) + ": " + describeHResult(hr)); }

// The starting folder made absolute against the current directory; a
// folder that does not exist fails before any dialog is shown.
Expected<ComPtr<IShellItem>> startFolder(const std::string& dir) {
    std::wstring wide = platform::win::toWide(dir);
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring absolute(n, L'\0');
    if (n == 0 || (n = GetFullPathNameW(wide.c_str(), n, absolute.data(), nullptr)) == 0)
        return fail("starting folder " + text::quote(dir) + ": " + platform::win::systemMessage(GetLastError()));
    absolute.resize(n);
    DWORD attrs = GetFileAttributesW(absolute.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return fail("starting folder " + text::quote(dir) + ": " + platform::win::systemMessage(GetLastError()));
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return fail("starting folder " + text::quote(dir) + " is not a folder");
    ComPtr<IShellItem> item;
    HRESULT hr = SHCreateItemFromParsingName(absolute.c_str(), nullptr, IID_IShellItem,
                                             reinterpret_cast<void**>(item.GetAddressOf()));
    if (FAILED(hr)) return fail(hresultError("starting folder " + text::quote(dir), hr));
    return item;
}

Expected<std::string> pickFolder(const FolderPickerSettings& s) {
    ComPtr<IShellItem> start;
    if (!s.directory.empty()) {
        auto item = startFolder(s.directory);
        if (!item) return fail(item.error());
        start = *item;
    }
    ComPtr<IFileOpenDialog> dialog;
    HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(dialog.GetAddressOf()));
    if (FAILED(hr)) return fail(hresultError("the folder picker cannot be created", hr));

    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_PICKFOLDERS | FOS_FORCESHOWHIDDEN |
               FOS_NODEREFERENCELINKS;
    options &= ~FOS_ALLOWMULTISELECT;
    // New folders can always be made in this dialog; it has no option to
    // forbid them.
    hr = dialog->SetOptions(options);
    if (FAILED(hr)) return fail(hresultError("the folder picker cannot be set up", hr));
    if (!s.buttonText.empty()) dialog->SetOkButtonLabel(platform::win::toWide(s.buttonText).c_str());
    if (start) dialog->SetFolder(start.Get());

    hr = dialog->Show(nullptr);
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return fail("cancelled by user");
    if (FAILED(hr)) return fail(hresultError("the folder picker failed", hr));
    ComPtr<IShellItem> chosen;
    hr = dialog->GetResult(&chosen);
    if (FAILED(hr)) return fail(hresultError("the folder picker gave no folder", hr));
    wchar_t* path = nullptr;
    hr = chosen->GetDisplayName(SIGDN_FILESYSPATH, &path);
    if (FAILED(hr)) return fail(hresultError("the chosen folder has no path", hr));
    std::string out = platform::win::cleanPath(platform::win::toUtf8(path));
    CoTaskMemFree(path);
    return out;
}

}  // namespace

Expected<std::string> FolderDialogs::OpenFolder(const FolderPickerSettings& settings) {
    if (dispatcher_->onWindowThread()) return fail("the folder picker cannot be shown from the window thread");
    auto answer = std::make_shared<std::promise<Expected<std::string>>>();
    std::future<Expected<std::string>> result = answer->get_future();
    if (!dispatcher_->post([answer, settings] { answer->set_value(pickFolder(settings)); }))
        return fail("folder picker unavailable: the window is closed");
    try {
        return result.get();
    } catch (const std::future_error&) {
        // The window closed before the picker could be shown.
        return fail("folder picker unavailable: the window is closed");
    }
}

}  // namespace dh::shell::win
