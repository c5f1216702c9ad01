// Plays the user who types a command in a console and presses Ctrl+C while
// it runs:
//
//   dirhound_ctrl_c_driver.exe RESULT-FILE OUT-FILE ERR-FILE PROGRAM [ARGS...]
//
// Starts PROGRAM with ARGS in this program's console (made when there is
// none), its standard output and error going to OUT-FILE and ERR-FILE,
// waits until the error file holds a first line (the search has begun),
// presses Ctrl+C on the console, and waits for PROGRAM to end. Writes one
// line to RESULT-FILE: "status: N" with its exit status, "timeout" when it
// has not ended within 60 seconds, or "skip: REASON" when there is no
// console to raise the event in. (The console may be a terminal that shows
// everything this program prints, hence the file.)
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

const wchar_t* resultFile = nullptr;

void result(const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (FILE* f = _wfopen(resultFile, L"wb")) {
        std::fputs(buf, f);
        std::fputs("\n", f);
        std::fclose(f);
    }
}

std::wstring quoted(const wchar_t* arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t* p = arg; *p; ++p) {
        if (*p == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(*p == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(*p);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

HANDLE inheritableFile(const wchar_t* path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool hasLine(const wchar_t* path) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    char buf[512];
    DWORD n = 0;
    bool line = ReadFile(h, buf, sizeof buf, &n, nullptr) && std::string(buf, n).find('\n') != std::string::npos;
    CloseHandle(h);
    return line;
}

// The driver stays; the program in the console answers the key.
BOOL WINAPI stay(DWORD) { return TRUE; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) {
        std::printf("usage: dirhound_ctrl_c_driver RESULT OUT ERR PROGRAM [ARGS...]\n");
        return 2;
    }
    resultFile = argv[1];
    const wchar_t* errFile = argv[3];
    DWORD pid;
    if (GetConsoleProcessList(&pid, 1) == 0 && !AllocConsole()) {
        result("skip: no console can be made here (error %lu)", GetLastError());
        return 0;
    }
    std::wstring line = quoted(argv[4]);
    for (int i = 5; i < argc; ++i) line += L" " + quoted(argv[i]);

    HANDLE out = inheritableFile(argv[2], GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritableFile(errFile, GENERIC_WRITE, CREATE_ALWAYS);
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        result("cannot create the output files");
        return 2;
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        result("cannot start the program: error %lu", GetLastError());
        return 2;
    }
    CloseHandle(out);
    CloseHandle(err);
    SetConsoleCtrlHandler(stay, TRUE);

    // The program line comes first on standard error, just before the walk.
    for (int i = 0; i < 600 && !hasLine(errFile); ++i) {
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) break;
        Sleep(10);
    }
    Sleep(150);
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
        result("ended before Ctrl+C");
        return 0;
    } else if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        result("skip: GenerateConsoleCtrlEvent is refused here (error %lu)", GetLastError());
        TerminateProcess(pi.hProcess, 3);
        return 0;
    }
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
        result("timeout");
        TerminateProcess(pi.hProcess, 3);
        return 1;
    }
    DWORD status = 0;
    GetExitCodeProcess(pi.hProcess, &status);
    result("status: %lu", status);
    return 0;
}
