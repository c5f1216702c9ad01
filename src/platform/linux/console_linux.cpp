// Standard streams and process set-up on Linux: the streams are the ones
// the process was started with, so attaching and releasing do nothing.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/posix/system_error.h"
#include "platform/platform.h"

namespace dh::platform {

namespace {

// The command line may keep a directory open for every level of a deep
// tree: let it have the descriptors the system allows, not just the
// customary soft limit (only descriptors it opens count; the walk's budget
// still leaves room for the rest of the process).
void raiseOpenFileLimit() {
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= rl.rlim_max) return;
    rl.rlim_cur = rl.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &rl);
}

// A standard stream closed at start would give its number to the next
// descriptor the program opens (a directory, the interrupt watcher), and
// output meant for the stream would go there. Each closed one is taken by
// a placeholder on /dev/null opened with O_PATH, which refuses reads and
// writes: the stream stays unusable ("bad file descriptor") and its number
// stays taken. Open returns the lowest free number, so they are taken in
// order.
void holdClosedStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = ::open("/dev/null", O_PATH);
        if (held >= 0 && held != fd) {
            ::close(held);  // a lower number was freed meanwhile: leave it be
            return;
        }
        if (held < 0) return;
    }
}

}  // namespace

void initProcess(std::vector<std::string>& args) {
    holdClosedStreams();
    if (!args.empty()) raiseOpenFileLimit();
    // A closed pipe must surface as a failed write that we report, not as a
    // silent death by signal.
    signal(SIGPIPE, SIG_IGN);
}

void attachConsole() {}

void releaseConsole() {}

int processorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

Status writeStream(Stream s, std::string_view bytes) {
    int fd = s == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            const char* what = s == Stream::Out ? "/dev/stdout" : "/dev/stderr";
            return fail(std::string("write ") + what + ": " + systemMessage(errno));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

}  // namespace dh::platform
