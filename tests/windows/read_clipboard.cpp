// Plays a program the user pastes into: prints the clipboard's text
// (CF_UNICODETEXT) as the hexadecimal digits of its UTF-8 bytes on standard
// output, so no console code page stands in the way. Exit status 1 when the
// clipboard holds no text, 2 when it cannot be opened.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
    bool open = false;
    for (int i = 0; i < 50 && !(open = OpenClipboard(nullptr) != 0); ++i) Sleep(20);
    if (!open) return 2;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const auto* text = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
    if (!text) {
        CloseClipboard();
        return 1;
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? n : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), n, nullptr, nullptr);
    GlobalUnlock(data);
    CloseClipboard();
    utf8.resize(n > 0 ? n - 1 : 0);
    for (unsigned char c : utf8) std::printf("%02x", c);
    std::printf("\n");
    return 0;
}
