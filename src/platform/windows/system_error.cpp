/*
 * Turns a Windows error code into UTF-8 text and wraps it, with the operation and path that
 * failed, into an Error. sysError gets its message from systemMessage, which falls back to the
 * bare number, so the text after the colon is never empty.
 */
#include "platform/windows/system_error.h"

#include "platform/windows/win_text.h"

namespace dh::platform::win {

std::string systemMessage(DWORD code) {
    wchar_t* buf = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call store the address of its own buffer through
    // this parameter, hence the cast of &buf; LocalFree below releases that buffer.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    if (n == 0) {
        // No English text installed: the system's default language.
        n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    }
    std::string text;
    if (n > 0 && buf) {
        while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
        text = toUtf8(std::wstring_view(buf, n));
    }
    if (buf) LocalFree(buf);
    if (text.empty()) text = "Windows error " + std::to_string(code);
    return text;
}

Error sysError(std::string_view op, std::string_view path, DWORD code) {
    std::string text(op);
    text.push_back(' ');
    text.append(path);
    text.append(": ");
    text.append(systemMessage(code));
    return Error(std::move(text), code == ERROR_TOO_MANY_OPEN_FILES ? ErrorKind::NoHandles : ErrorKind::Generic);
}

}  // namespace dh::platform::win
