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

#include <string>
#include <string_view>

namespace {

// The argument text after the program's own name, as CommandLineToArgvW
// splits the name off: a quoted name runs to the next quote, an unquoted
// one to the first blank or tab. The rest goes on unchanged, so every
// argument reaches dirhound.exe exactly as it was typed.
std::wstring_view argumentText(std::wstring_view line) {
    size_t i = 0;
    if (!line.empty() && line[0] == L'"') {
        i = line.find(L'"', 1);
        i = i == std::wstring_view::npos ? line.size() : i + 1;
    }
    while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    return line.substr(i);
}

// This program's own path, however long.
std::wstring ownPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// dirhound.exe beside this program: the same path with ".exe" in place of
// its own extension.
std::wstring windowProgram() {
    std::wstring path = ownPath();
    size_t slash = path.find_last_of(L"\\/");
    size_t dot = path.find_last_of(L'.');
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) path.resize(dot);
    return path + L".exe";
}

void say(std::wstring_view text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    DWORD mode, written;
    if (GetConsoleMode(err, &mode)) {
        WriteConsoleW(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    WriteFile(err, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring systemMessage(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n ? std::wstring(buf, n) : L"error " + std::to_wstring(code);
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return text;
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
    const std::wstring program = windowProgram();
    const std::wstring_view args = argumentText(GetCommandLineW());

    // The child's command line: the quoted program, then the text as given.
    std::wstring line = L"\"" + program + L"\"";
    if (!args.empty()) line += L" " + std::wstring(args);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT;

    if (args.empty()) {
        // The window: nothing inherited, so no pipe stays open behind it.
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                            &child)) {
            say(L"dirhound: cannot start " + program + L": " + systemMessage(GetLastError()) + L"\n");
            return 1;
        }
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
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                       &startup, &child);
    const DWORD startError = GetLastError();
    for (HANDLE h : {in, out, err})
        if (h) CloseHandle(h);
    if (!started) {
        say(L"dirhound: cannot start " + program + L": " + systemMessage(startError) + L"\n");
        return 1;
    }
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 1;
    if (!GetExitCodeProcess(child.hProcess, &status)) status = 1;
    CloseHandle(child.hProcess);
    return static_cast<int>(status);
}
