#include "platform/posix/system_error.h"

#include <string.h>

#include <cerrno>

namespace dh::platform {
namespace {

// The two strerror_r flavours: the XSI one fills the buffer and returns a
// status, the GNU one returns the text, which may live elsewhere.
[[maybe_unused]] const char* messageOf(int status, const char* buf) { return status == 0 ? buf : nullptr; }
[[maybe_unused]] const char* messageOf(const char* text, const char*) { return text; }

}  // namespace

std::string systemMessage(int err) {
#if defined(__GLIBC__)
    // The untranslated text, whatever locale the window's toolkit has set,
    // and safe on any thread.
    const char* msg = strerrordesc_np(err);
#else
    char buf[256] = {};
    const char* msg = messageOf(strerror_r(err, buf, sizeof buf), buf);
#endif
    if (!msg || !*msg) msg = "unknown error";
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
