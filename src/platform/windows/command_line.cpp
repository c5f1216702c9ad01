/*
 * Quotes one argument in a single pass, holding back each run of backslashes until what follows
 * decides their number.
 */
#include "platform/windows/command_line.h"

namespace dh::platform::win {

std::wstring quoteArgument(std::wstring_view arg) {
    // An empty argument goes on to become "", or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double only before a quote.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');  // before the closing quote
    out.push_back(L'"');
    return out;
}

}  // namespace dh::platform::win
