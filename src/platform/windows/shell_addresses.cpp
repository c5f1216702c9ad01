// Which addresses belong to the page and which may go to the browser.
#include "platform/windows/shell_win.h"

namespace dh::shell::win {

bool isAppAddress(std::wstring_view uri) {
    if (!startsWithAsciiNoCase(uri, kOrigin)) return false;
    if (uri.size() == kOrigin.size()) return true;
    wchar_t next = uri[kOrigin.size()];
    return next == L'/' || next == L'?' || next == L'#';
}

}  // namespace dh::shell::win
