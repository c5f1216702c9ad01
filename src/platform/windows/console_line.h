// The console's current line rewritten in place, for the status line:
// with virtual-terminal sequences where the console acts on them (Windows
// 10 and later), with the console's own calls otherwise. Open to the tests.
#pragma once

#include <windows.h>

#include <string_view>

#include "base/error.h"

namespace dh::platform::win {

enum class LineMode { VirtualTerminal, ConsoleCalls };

class ConsoleLine {
public:
    // Opens the console's active screen buffer. `allowVirtualTerminal`
    // false keeps to the console calls even where sequences would work.
    explicit ConsoleLine(bool allowVirtualTerminal = true);
    ~ConsoleLine();  // gives the buffer its mode back
    ConsoleLine(const ConsoleLine&) = delete;
    ConsoleLine& operator=(const ConsoleLine&) = delete;

    bool isOpen() const { return out_ != INVALID_HANDLE_VALUE; }
    LineMode mode() const { return mode_; }
    // The width of the console's window in character cells.
    int columns() const;
    // Replaces the cursor's line by `text` and leaves the cursor after it.
    Status show(std::string_view text);
    // Blanks the cursor's line and leaves the cursor at its start.
    Status clear();

private:
    Status write(std::wstring_view text);
    // Whether the console acts on virtual-terminal sequences; the cursor
    // is at `at`, and is left there.
    bool takesSequences(COORD at);
    // Blanks the cursor's line from the cursor to its end (console calls).
    Status blankRestOfLine();

    HANDLE out_ = INVALID_HANDLE_VALUE;
    LineMode mode_ = LineMode::ConsoleCalls;
    DWORD savedMode_ = 0;
    bool restoreMode_ = false;
};

}  // namespace dh::platform::win
