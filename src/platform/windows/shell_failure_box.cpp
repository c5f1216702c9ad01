// Telling the user why the window cannot open. The failure always goes to
// standard error as a log line (runGUI writes it); the message box is for a
// person who started the program from the desktop, where no standard error
// exists. So the box is shown only when standard error leads nowhere and the
// process runs on an interactive desktop: a script or launcher that reads
// standard error gets the line and never a box that waits for a click.
#include <windows.h>
#include <shellapi.h>

#include "platform/windows/console_windows.h"
#include "platform/windows/shell_win.h"
#include "platform/windows/system_error.h"
#include "platform/windows/win_text.h"

namespace dh::shell::win {

namespace {

// Microsoft's permanent link to the WebView2 Runtime's Evergreen Bootstrapper.
constexpr wchar_t kRuntimeDownload[] = L"https://go.microsoft.com/fwlink/p/?LinkId=2124703";

bool interactiveDesktop() {
    USEROBJECTFLAGS flags{};
    HWINSTA station = GetProcessWindowStation();
    return station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
           (flags.dwFlags & WSF_VISIBLE);
}

bool personToTell() { return !platform::win::stdHandleUsable(STD_ERROR_HANDLE) && interactiveDesktop(); }

// "Error 0x80070002: The system cannot find the file specified."
std::wstring errorLine(HRESULT code) {
    wchar_t hex[16];
    swprintf(hex, 16, L"0x%08lX", static_cast<unsigned long>(code));
    std::wstring line = std::wstring(L"Error ") + hex;
    DWORD win32 = HRESULT_FACILITY(code) == FACILITY_WIN32 ? HRESULT_CODE(code) : static_cast<DWORD>(code);
    std::string text = platform::win::systemMessage(win32);
    if (!text.starts_with("Windows error ")) line += L": " + platform::win::toWide(text);
    return line;
}

}  // namespace

std::string describeHResult(HRESULT code) {
    char hex[16];
    snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    DWORD win32 = HRESULT_FACILITY(code) == FACILITY_WIN32 ? HRESULT_CODE(code) : static_cast<DWORD>(code);
    std::string text = platform::win::systemMessage(win32);
    if (text.starts_with("Windows error ")) return hex;
    return std::string(hex) + " (" + text + ")";
}

void showFailure(const Failure& failure) {
    if (!personToTell()) return;
    const std::wstring error = errorLine(failure.code);
    if (failure.kind == Failure::Kind::WebViewLost) {
        std::wstring text = L"The window of dirhound stopped working: its web view closed twice, and dirhound "
                            L"ends now.\n\n" + error;
        MessageBoxW(nullptr, text.c_str(), L"dirhound", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        return;
    }
    std::wstring text =
        failure.kind == Failure::Kind::RuntimeMissing
            ? L"dirhound needs the Microsoft Edge WebView2 Runtime to open its window, and the runtime is not "
              L"installed on this computer."
            : L"dirhound needs the Microsoft Edge WebView2 Runtime to open its window, and the runtime failed to "
              L"start. Installing it again may help.";
    text += L"\n\n" + error + L"\n\nOpen Microsoft's download page for the WebView2 Runtime now?";
    if (MessageBoxW(nullptr, text.c_str(), L"dirhound", MB_YESNO | MB_ICONERROR | MB_SETFOREGROUND) == IDYES)
        ShellExecuteW(nullptr, L"open", kRuntimeDownload, nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace dh::shell::win
