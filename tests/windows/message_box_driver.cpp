// Starts dirhound.exe without arguments and without standard handles, as a
// double-click from the desktop does, waits for its message box, prints the
// box's texts as lines "text: ...", answers it with the button named on the
// command line (yes, no or ok), and prints "status: N" when dirhound ends.
//
//   message_box_driver.exe PATH-TO-DIRHOUND BUTTON
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

DWORD targetPid = 0;
HWND box = nullptr;

BOOL CALLBACK findBox(HWND hwnd, LPARAM) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[64] = L"";
    GetClassNameW(hwnd, cls, 64);
    if (pid == targetPid && IsWindowVisible(hwnd) && wcscmp(cls, L"#32770") == 0) {
        box = hwnd;
        return FALSE;
    }
    return TRUE;
}

std::string utf8(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
    return out;
}

BOOL CALLBACK printText(HWND hwnd, LPARAM) {
    wchar_t text[4096] = L"";
    GetWindowTextW(hwnd, text, 4096);
    if (text[0]) {
        std::string t = utf8(text);
        for (char& c : t)
            if (c == '\n' || c == '\r') c = ' ';
        std::printf("text: %s\n", t.c_str());
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: message_box_driver DIRHOUND yes|no|ok\n");
        return 2;
    }
    std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // No standard handles at all, as Explorer starts a GUI program.
    si.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                        &si, &pi)) {
        std::printf("error: cannot start dirhound (%lu)\n", GetLastError());
        return 2;
    }
    targetPid = pi.dwProcessId;
    for (int i = 0; i < 600 && !box; ++i) {
        if (WaitForSingleObject(pi.hProcess, 100) == WAIT_OBJECT_0) break;
        EnumWindows(findBox, 0);
    }
    if (box) {
        wchar_t title[256] = L"";
        GetWindowTextW(box, title, 256);
        std::printf("title: %s\n", utf8(title).c_str());
        EnumChildWindows(box, printText, 0);
        std::fflush(stdout);
        const std::wstring button = argv[2];
        int id = button == L"yes" ? IDYES : button == L"no" ? IDNO : IDOK;
        PostMessageW(box, WM_COMMAND, id, 0);
    } else {
        std::printf("no message box\n");
    }
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD status = 259;
    GetExitCodeProcess(pi.hProcess, &status);
    std::printf("status: %lu\n", status);
    return 0;
}
