// dirhound.com: the console face of dirhound.exe for command prompts.
//
// dirhound.exe is a GUI-subsystem image, so cmd and PowerShell do not wait
// for it: the prompt returns at once, the exit status is lost and a pipe
// may read before the search has ended. cmd and PowerShell pick a .com
// before an .exe of the same name, so a bare "dirhound" reaches this
// console-subsystem program, which the shell does wait for. It starts the
// dirhound.exe beside it with the same argument text and standard handles,
// waits for it and ends with its exit status. Without arguments it starts
// the window and returns at once.
//
// A console Ctrl+C reaches every process attached to the console. This
// program ignores it and keeps waiting; dirhound.exe, attached to the same
// console, stops its search and still writes what it found.
#include <windows.h>

// No C++ library here: plain buffers from the process heap keep the program
// small, and every failure path is a message and status 1.
namespace {

wchar_t* allocate(size_t chars) {
    return static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, chars * sizeof(wchar_t)));
}

// The argument text after the program's own name, as CommandLineToArgvW
// splits the name off: a quoted name runs to the next quote, an unquoted
// one to the first blank or tab. The rest goes on unchanged, so every
// argument reaches dirhound.exe exactly as it was typed.
const wchar_t* argumentText(const wchar_t* line) {
    const wchar_t* p = line;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p) ++p;
    }
    while (*p && *p != L' ' && *p != L'\t') ++p;
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

// dirhound.exe beside this program: its own path, however long, with
// ".exe" in place of its own extension. Null when it cannot be had.
wchar_t* windowProgram() {
    for (DWORD size = MAX_PATH;; size *= 2) {
        wchar_t* path = allocate(size + 4);
        if (!path) return nullptr;
        DWORD n = GetModuleFileNameW(nullptr, path, size);
        if (n == 0) return nullptr;
        if (n < size) {
            DWORD dot = n;
            for (DWORD i = n; i-- > 0 && path[i] != L'\\' && path[i] != L'/';)
                if (path[i] == L'.') {
                    dot = i;
                    break;
                }
            lstrcpyW(path + dot, L".exe");
            return path;
        }
        HeapFree(GetProcessHeap(), 0, path);
        if (size >= 32768) return nullptr;
    }
}

void write(HANDLE err, const wchar_t* text) {
    DWORD mode, written;
    int len = lstrlenW(text);
    if (GetConsoleMode(err, &mode)) {
        WriteConsoleW(err, text, static_cast<DWORD>(len), &written, nullptr);
        return;
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, text, len, nullptr, 0, nullptr, nullptr);
    char* bytes = n > 0 ? static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<size_t>(n))) : nullptr;
    if (!bytes) return;
    WideCharToMultiByte(CP_UTF8, 0, text, len, bytes, n, nullptr, nullptr);
    WriteFile(err, bytes, static_cast<DWORD>(n), &written, nullptr);
}

// "dirhound: cannot start PROGRAM: MESSAGE" on standard error, and status 1.
int cannotStart(const wchar_t* program, DWORD code) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return 1;
    wchar_t* message = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    while (n > 0 && (message[n - 1] == L'\n' || message[n - 1] == L'\r' || message[n - 1] == L' ')) message[--n] = 0;
    write(err, L"dirhound: cannot start ");
    write(err, program ? program : L"dirhound.exe");
    write(err, L": ");
    if (n > 0) {
        write(err, message);
    } else {
        wchar_t digits[16];
        int i = 15;
        digits[i] = 0;
        do digits[--i] = static_cast<wchar_t>(L'0' + code % 10); while ((code /= 10) && i > 0);
        write(err, L"error ");
        write(err, digits + i);
    }
    write(err, L"\n");
    if (message) LocalFree(message);
    return 1;
}

// An inheritable copy of a standard handle for the child, or null when
// there is none to give.
HANDLE inheritable(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

bool haveConsole() {
    DWORD pid;
    return GetConsoleProcessList(&pid, 1) > 0;
}

// Ctrl+C and Ctrl+Break are the search's to answer; this program waits on.
BOOL WINAPI keepWaiting(DWORD type) { return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT; }

}  // namespace

int wmain() {
    wchar_t* program = windowProgram();
    if (!program) return cannotStart(nullptr, GetLastError());
    const wchar_t* args = argumentText(GetCommandLineW());

    // The child's command line: the quoted program, then the text as given.
    wchar_t* line = allocate(static_cast<size_t>(lstrlenW(program)) + static_cast<size_t>(lstrlenW(args)) + 8);
    if (!line) return cannotStart(program, ERROR_NOT_ENOUGH_MEMORY);
    lstrcpyW(line, L"\"");
    lstrcatW(line, program);
    lstrcatW(line, L"\"");
    if (*args) {
        lstrcatW(line, L" ");
        lstrcatW(line, args);
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT;

    if (!*args) {
        // The window: nothing inherited, so no pipe stays open behind it.
        if (!CreateProcessW(program, line, nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &child))
            return cannotStart(program, GetLastError());
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        return 0;
    }

    // Output and error go on as they are: console, file or pipe. Input is
    // handed on only when there is no console: the search never reads it,
    // and without it dirhound.exe attaches to this console, which is how
    // Ctrl+C reaches it also when every stream is redirected.
    HANDLE in = haveConsole() ? nullptr : inheritable(GetStdHandle(STD_INPUT_HANDLE));
    HANDLE out = inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
    HANDLE err = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;

    SetConsoleCtrlHandler(keepWaiting, TRUE);
    const BOOL started = CreateProcessW(program, line, nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &child);
    const DWORD startError = GetLastError();
    if (in) CloseHandle(in);
    if (out) CloseHandle(out);
    if (err) CloseHandle(err);
    if (!started) return cannotStart(program, startError);
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 1;
    if (!GetExitCodeProcess(child.hProcess, &status)) status = 1;
    CloseHandle(child.hProcess);
    return static_cast<int>(status);
}
