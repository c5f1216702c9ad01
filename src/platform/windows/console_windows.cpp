// Standard streams and process set-up on Windows. The program is a GUI
// image, so it starts without a console; with arguments it borrows the
// parent's console for whichever standard streams were not redirected.
#include "platform/windows/console_windows.h"

#include <shellapi.h>

#include <bit>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/windows/system_error.h"
#include "platform/windows/win_text.h"

namespace dh::platform {

namespace {

using AttachConsoleFn = BOOL(WINAPI*)(DWORD);
using FreeConsoleFn = BOOL(WINAPI*)();

// kernel32.dll from the system directory only, never from the search path.
HMODULE systemKernel32() {
    static HMODULE module = LoadLibraryExW(L"kernel32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module;
}

// The two console entry points, resolved on their first call.
BOOL callAttachConsole(DWORD pid) {
    static auto fn = reinterpret_cast<AttachConsoleFn>(
        systemKernel32() ? reinterpret_cast<void*>(GetProcAddress(systemKernel32(), "AttachConsole")) : nullptr);
    if (!fn) return FALSE;
    return fn(pid);
}

BOOL callFreeConsole() {
    static auto fn = reinterpret_cast<FreeConsoleFn>(
        systemKernel32() ? reinterpret_cast<void*>(GetProcAddress(systemKernel32(), "FreeConsole")) : nullptr);
    if (!fn) return FALSE;
    return fn();
}

// Per output stream: whether we opened it on CONOUT$ ourselves (such a
// write-only handle may refuse GetConsoleMode), and the start of a UTF-8
// sequence that the previous console write ended in.
struct OutState {
    bool openedConsole = false;
    std::string pending;
};
std::mutex outMutex;
OutState outStates[2];

OutState& stateOf(Stream s) { return outStates[s == Stream::Out ? 0 : 1]; }

bool isConsole(HANDLE h, const OutState& st) {
    if (GetFileType(h) != FILE_TYPE_CHAR) return false;
    if (st.openedConsole) return true;
    DWORD mode;
    return GetConsoleMode(h, &mode) != 0;
}

const char* streamName(Stream s) { return s == Stream::Out ? "/dev/stdout" : "/dev/stderr"; }

HANDLE openConsoleDevice(const wchar_t* name, DWORD access) {
    return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Console text goes out as UTF-16; WriteConsoleW takes it in moderate
// pieces, cut between characters.
Status writeConsole(HANDLE h, Stream s, std::string_view utf8) {
    std::wstring text = win::toWide(utf8);
    constexpr size_t kPiece = 8192;
    size_t done = 0;
    while (done < text.size()) {
        size_t n = std::min(kPiece, text.size() - done);
        if (done + n < text.size() && text[done + n - 1] >= 0xD800 && text[done + n - 1] <= 0xDBFF) --n;
        DWORD written = 0;
        if (!WriteConsoleW(h, text.data() + done, static_cast<DWORD>(n), &written, nullptr))
            return fail(std::string("write ") + streamName(s) + ": " + win::systemMessage(GetLastError()));
        if (written == 0) return fail(std::string("write ") + streamName(s) + ": short write");
        done += written;
    }
    return {};
}

Status writeFile(HANDLE h, Stream s, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr))
            return fail(std::string("write ") + streamName(s) + ": " + win::systemMessage(GetLastError()));
        if (written == 0) return fail(std::string("write ") + streamName(s) + ": short write");
        bytes.remove_prefix(written);
    }
    return {};
}

}  // namespace

namespace win {

bool stdHandleUsable(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    SetLastError(NO_ERROR);
    DWORD type = GetFileType(h);
    // FILE_TYPE_UNKNOWN is also what a failing call returns.
    return type != FILE_TYPE_UNKNOWN;
}

size_t completeUtf8Prefix(std::string_view bytes) {
    size_t n = bytes.size();
    // Look back over at most three continuation bytes for a lead byte.
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        auto b = static_cast<unsigned char>(bytes[n - back]);
        if ((b & 0xC0) == 0x80) continue;  // continuation: keep looking
        size_t need = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        return need > back ? n - back : n;
    }
    return n;
}

bool errIsConsole() {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    std::lock_guard lock(outMutex);
    return isConsole(h, stateOf(Stream::Err));
}

}  // namespace win

void initProcess(std::vector<std::string>& args) {
    // No "insert a disk" dialog from a command-line search over a drive
    // without media: the call fails and the directory counts as unreadable.
    SetErrorMode(SEM_FAILCRITICALERRORS);

    // The arguments as the system holds them, in UTF-16, converted once.
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return;  // keep what the C runtime gave us
    args.clear();
    for (int i = 1; i < argc; ++i) args.push_back(win::toUtf8(argv[i]));
    LocalFree(argv);
}

void attachConsole() {
    const bool out = win::stdHandleUsable(STD_OUTPUT_HANDLE);
    const bool err = win::stdHandleUsable(STD_ERROR_HANDLE);
    const bool in = win::stdHandleUsable(STD_INPUT_HANDLE);
    if (out && err && in) return;
    if (!callAttachConsole(ATTACH_PARENT_PROCESS)) return;

    // Only the unusable streams are replaced; a redirected one stays.
    if (!out) {
        HANDLE h = openConsoleDevice(L"CONOUT$", GENERIC_WRITE);
        if (h != INVALID_HANDLE_VALUE) {
            SetStdHandle(STD_OUTPUT_HANDLE, h);
            std::lock_guard lock(outMutex);
            stateOf(Stream::Out).openedConsole = true;
        }
    }
    if (!err) {
        HANDLE h = openConsoleDevice(L"CONOUT$", GENERIC_WRITE);
        if (h != INVALID_HANDLE_VALUE) {
            SetStdHandle(STD_ERROR_HANDLE, h);
            std::lock_guard lock(outMutex);
            stateOf(Stream::Err).openedConsole = true;
        }
    }
    if (!in) {
        HANDLE h = openConsoleDevice(L"CONIN$", GENERIC_READ);
        if (h != INVALID_HANDLE_VALUE) SetStdHandle(STD_INPUT_HANDLE, h);
    }
}

void releaseConsole() { (void)callFreeConsole(); }

int processorCount() {
    DWORD_PTR processMask = 0, systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0)
        return std::popcount(static_cast<unsigned long long>(processMask));
    DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return n > 0 ? static_cast<int>(n) : 1;
}

Status writeStream(Stream s, std::string_view bytes) {
    HANDLE h = GetStdHandle(s == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return fail(std::string("write ") + streamName(s) + ": " + win::systemMessage(ERROR_INVALID_HANDLE));

    std::lock_guard lock(outMutex);
    OutState& st = stateOf(s);
    if (!isConsole(h, st)) return writeFile(h, s, bytes);

    // A 64 KiB buffer may end inside a character: hold its start back
    // until the rest arrives, so the console never shows it broken.
    std::string text = std::move(st.pending);
    st.pending.clear();
    text.append(bytes);
    size_t whole = win::completeUtf8Prefix(text);
    st.pending.assign(text, whole);
    text.resize(whole);
    return writeConsole(h, s, text);
}

}  // namespace dh::platform
