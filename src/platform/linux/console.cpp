// Standard streams and process set-up on Linux: the streams are the ones
// the process was started with, so attaching and releasing do nothing.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <errno.h>
#include <cstring>
#include <thread>

#include "platform/platform.h"

namespace dh::platform {

namespace {

// A search that lists a million paths allocates a few hundred megabytes in
// small pieces; faulting that memory in 4 KiB pages costs more than the
// walk itself on virtual machines. glibc backs the heap with huge pages and
// grows it in large steps when asked through its tunables, which it reads
// only at start-up: so the command line starts itself once more with them.
void restartWithLargeHeapSteps(const std::vector<std::string>& args) {
    static const char kTunables[] = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864";
    const char* current = getenv("GLIBC_TUNABLES");
    if (current && std::strstr(current, "glibc.malloc.hugetlb")) return;  // already done, or the user's choice
    if (args.empty()) return;                                            // the desktop face
    for (const std::string& a : args)
        if (a == "--identify") return;
    std::string value = current && *current ? std::string(current) + ":" + kTunables : kTunables;
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    static std::string program;
    program = program_invocation_name;
    argv.push_back(program.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(self.c_str(), argv.data());
    // The restart failed: carry on as we are, with the environment as it was.
    if (current) setenv("GLIBC_TUNABLES", current, 1);
    else unsetenv("GLIBC_TUNABLES");
}

}  // namespace

void initProcess(std::vector<std::string>& args) {
    restartWithLargeHeapSteps(args);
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
            return fail(std::string("write ") + what + ": " + std::strerror(errno));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

}  // namespace dh::platform
