// Showing one entry selected in Explorer, so that Explorer receives the
// path exactly: never split at a comma, never taken for a switch, never cut
// at MAX_PATH.
#pragma once

#include <string>
#include <string_view>

namespace dh::platform::win {

// How Explorer is asked to show an entry.
struct RevealCall {
    enum class Kind {
        // explorer.exe from the Windows folder with /select,"PATH".
        Command,
        // The shell's own call (SHOpenFolderAndSelectItems) on an item id
        // list built one element at a time: for paths Explorer's command
        // line cannot carry.
        ShellSelect,
    };
    Kind kind = Kind::Command;
    std::wstring program;      // Command: the full path of explorer.exe
    std::wstring commandLine;  // Command: as CreateProcessW takes it
    std::wstring path;         // the entry's absolute path, without a \\?\ drive or UNC prefix
};

// The call for the absolute path `absolute` (any \\?\ form allowed), with
// `windowsDir` the Windows folder. The command line carries the path in
// quotes, which keeps commas and blanks inside it; paths of MAX_PATH
// characters or more, paths that only the \\?\ form names (an element
// ending in a dot or a blank, a volume name) and roots go to the shell call.
RevealCall planReveal(std::wstring_view windowsDir, std::wstring_view absolute);

// The path with a \\?\ drive or UNC prefix taken off ("\\?\C:\x" gives
// "C:\x", "\\?\UNC\srv\share\x" gives "\\srv\share\x"); other paths as
// they are.
std::wstring withoutExtendedPrefix(std::wstring_view path);

}  // namespace dh::platform::win
