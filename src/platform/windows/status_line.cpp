// The status line in a Windows console. Standard error may be a handle
// that only writes (CONOUT$ opened by attachConsole), so the line works on
// a handle of its own to the console's active screen buffer, which it can
// also ask for the cursor and the window's size.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/windows/console_line.h"
#include "platform/windows/console_windows.h"
#include "platform/windows/system_error.h"
#include "platform/windows/win_text.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace dh::platform {

namespace win {

namespace {

// Call it straight after the console call that failed: the text comes from GetLastError(), which a
// later API call may overwrite.
Status consoleFailure(const char* what) {
    return fail(std::string("status line: ") + what + ": " + systemMessage(GetLastError()));
}

}  // namespace

// Ends in one of three states: out_ invalid, when the console can't be opened or queried; open
// with the cursor moved by console calls; or open with escape sequences, once the probe has shown
// that they work.
ConsoleLine::ConsoleLine(bool allowVirtualTerminal) {
    out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    if (out_ == INVALID_HANDLE_VALUE) return;
    CONSOLE_SCREEN_BUFFER_INFO info;
    DWORD mode = 0;
    if (!GetConsoleScreenBufferInfo(out_, &info) || !GetConsoleMode(out_, &mode)) {
        CloseHandle(out_);
        // The destructor tests for this value, so the handle is not closed twice.
        out_ = INVALID_HANDLE_VALUE;
        return;
    }
    if (!allowVirtualTerminal) return;
    // When the flag is already on, nothing is saved and the destructor leaves the mode as it found
    // it.
    if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        if (!SetConsoleMode(out_, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return;
        savedMode_ = mode;
        restoreMode_ = true;
    }
    // Nothing has been written since info was read, so its cursor position is where the probe
    // starts.
    if (takesSequences(info.dwCursorPosition)) {
        mode_ = LineMode::VirtualTerminal;
    } else if (restoreMode_) {
        SetConsoleMode(out_, savedMode_);
        restoreMode_ = false;
    }
}

// Writes the three characters ESC, [ and m and compares the cursor with `at`. If they are printed
// from column 10, one cell each, the cursor ends at 13; the three cells are then blanked and the
// cursor goes back to 10.
bool ConsoleLine::takesSequences(COORD at) {
    // Some consoles accept the mode and still print the sequences (Wine's
    // does): a reset of the colours must leave the cursor where it was.
    static constexpr wchar_t kProbe[] = L"\x1b[m";
    constexpr DWORD kLength = 3;
    DWORD written = 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!WriteConsoleW(out_, kProbe, kLength, &written, nullptr) || !GetConsoleScreenBufferInfo(out_, &info))
        return false;
    if (info.dwCursorPosition.X == at.X && info.dwCursorPosition.Y == at.Y) return true;
    DWORD done = 0;
    FillConsoleOutputCharacterW(out_, L' ', kLength, at, &done);
    FillConsoleOutputAttribute(out_, info.wAttributes, kLength, at, &done);
    // The fill calls don't move the cursor, so it is put back separately.
    SetConsoleCursorPosition(out_, at);
    return false;
}

ConsoleLine::~ConsoleLine() {
    if (out_ == INVALID_HANDLE_VALUE) return;
    // Sequences in the report that follows (a name may hold an escape
    // character) must show as they would have without the line.
    if (restoreMode_) SetConsoleMode(out_, savedMode_);
    CloseHandle(out_);
}

int ConsoleLine::columns() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out_, &info)) return 80;
    // Right is inclusive: a window from column 0 to 119 gives 120.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

Status ConsoleLine::write(std::wstring_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        // A call may take only part of the text, and the loop goes on with the rest. Zero
        // characters written counts as failure, or the loop would never end.
        if (!WriteConsoleW(out_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0)
            return consoleFailure("write");
        text.remove_prefix(written);
    }
    return {};
}

Status ConsoleLine::blankRestOfLine() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out_, &info)) return consoleFailure("console size");
    const COORD at = info.dwCursorPosition;
    // Counts to the edge of the buffer, not of the window: a width of 120 with the cursor at 45
    // gives 75 cells.
    const DWORD cells = static_cast<DWORD>(info.dwSize.X > at.X ? info.dwSize.X - at.X : 0);
    DWORD done = 0;
    if (!FillConsoleOutputCharacterW(out_, L' ', cells, at, &done) ||
        !FillConsoleOutputAttribute(out_, info.wAttributes, cells, at, &done))
        return consoleFailure("blank line");
    return {};
}

// Overwrites the cursor's row from column 0 and then blanks what a longer earlier text left
// behind. Only that row is touched, so text that wraps would leave its first row in place at the
// next call.
Status ConsoleLine::show(std::string_view text) {
    if (mode_ == LineMode::VirtualTerminal) {
        std::wstring line = L"\r";
        appendWide(line, text);
        line += L"\x1b[K";
        return write(line);
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out_, &info)) return consoleFailure("console size");
    if (!SetConsoleCursorPosition(out_, COORD{0, info.dwCursorPosition.Y})) return consoleFailure("cursor");
    if (auto written = write(toWide(text)); !written) return written;
    return blankRestOfLine();
}

// Leaves the cursor at column 0, so the next output starts on the emptied row.
Status ConsoleLine::clear() {
    if (mode_ == LineMode::VirtualTerminal) return write(L"\r\x1b[K");
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out_, &info)) return consoleFailure("console size");
    if (!SetConsoleCursorPosition(out_, COORD{0, info.dwCursorPosition.Y})) return consoleFailure("cursor");
    return blankRestOfLine();
}

}  // namespace win

// A null console means there is no status line; show() and clear() then succeed without doing
// anything.
struct StatusLine::Impl {
    std::unique_ptr<win::ConsoleLine> console;
};

namespace {

bool termSaysDumb() {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") == 0;
}

}  // namespace

StatusLine::StatusLine() : impl_(new Impl) {
    if (!win::errIsConsole() || termSaysDumb()) return;
    auto line = std::make_unique<win::ConsoleLine>();
    // A line that didn't open is destroyed here, and usable() stays false.
    if (line->isOpen()) impl_->console = std::move(line);
}

// Deleting impl_ also destroys the ConsoleLine, which restores a console mode it changed.
StatusLine::~StatusLine() { delete impl_; }

bool StatusLine::usable() const { return impl_->console != nullptr; }

int StatusLine::columns() const { return impl_->console ? impl_->console->columns() : 80; }

bool StatusLine::foreground() const { return true; }

Status StatusLine::show(std::string_view text) {
    if (!impl_->console) return {};
    return impl_->console->show(text);
}

Status StatusLine::clear() {
    if (!impl_->console) return {};
    return impl_->console->clear();
}

}  // namespace dh::platform
