// The status line on a POSIX terminal: a carriage return goes back to the
// line's start and "erase in line" (ESC [ K) blanks what an earlier, longer
// text left after the new one. Every terminal that does not call itself
// "dumb" takes both.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace dh::platform {

namespace {

constexpr int kDefaultColumns = 80;  // a terminal that cannot tell its size

bool terminalCanRewrite() {
    if (!isatty(STDERR_FILENO)) return false;
    const char* term = std::getenv("TERM");
    return term == nullptr || std::strcmp(term, "dumb") != 0;
}

}  // namespace

struct StatusLine::Impl {
    bool usable = false;
};

StatusLine::StatusLine() : impl_(new Impl) { impl_->usable = terminalCanRewrite(); }

StatusLine::~StatusLine() { delete impl_; }

bool StatusLine::usable() const { return impl_->usable; }

int StatusLine::columns() const {
    winsize ws{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return kDefaultColumns;
    return ws.ws_col;
}

bool StatusLine::foreground() const {
    // A background job that wrote here would scribble over the shell's
    // prompt and whatever the user types after it. A terminal that is not
    // the process's controlling one has no job control to ask: draw.
    const pid_t owner = tcgetpgrp(STDERR_FILENO);
    return owner < 0 || owner == getpgrp();
}

Status StatusLine::show(std::string_view text) {
    std::string line = "\r";
    line.append(text).append("\x1b[K");
    return writeStream(Stream::Err, line);
}

Status StatusLine::clear() { return writeStream(Stream::Err, "\r\x1b[K"); }

}  // namespace dh::platform
