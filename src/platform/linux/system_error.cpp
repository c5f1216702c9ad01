/*
 * Turns errno values into lower-cased failure text. sysError puts the call and the path before
 * that text and gives descriptor exhaustion its own kind, so that callers can tell it from other
 * failures.
 */
#include "platform/linux/system_error.h"

#include <string.h>

#include <cerrno>

namespace dh::platform {

std::string systemMessage(int err) {
    // strerrordesc_np: the same text as strerror, and safe on any thread.
    const char* msg = strerrordesc_np(err);
    // strerrordesc_np returns null for a number it does not know.
    if (!msg) msg = "unknown error";
    std::string text;
    for (const char* p = msg; *p; ++p)
        text.push_back(*p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p);
    return text;
}

Error sysError(std::string_view op, std::string_view path, int err) {
    std::string text(op);
    text.push_back(' ');
    text.append(path);
    text.append(": ");
    text.append(systemMessage(err));
    return Error(std::move(text), err == EMFILE || err == ENFILE ? ErrorKind::NoHandles : ErrorKind::Generic);
}

}  // namespace dh::platform
