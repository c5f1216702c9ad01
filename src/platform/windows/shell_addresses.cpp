// Which addresses belong to the page and which may go to the browser.
#include <cwctype>

#include "platform/windows/shell_win.h"

namespace dh::shell::win {

namespace {

bool startsWithNoCase(std::wstring_view s, std::wstring_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::towlower(s[i]) != std::towlower(prefix[i])) return false;
    return true;
}

}  // namespace

bool isAppAddress(std::wstring_view uri) {
    if (!startsWithNoCase(uri, kOrigin)) return false;
    if (uri.size() == kOrigin.size()) return true;
    wchar_t next = uri[kOrigin.size()];
    return next == L'/' || next == L'?' || next == L'#';
}

bool isWebAddress(std::wstring_view uri) {
    return startsWithNoCase(uri, L"https://") || startsWithNoCase(uri, L"http://");
}

}  // namespace dh::shell::win
