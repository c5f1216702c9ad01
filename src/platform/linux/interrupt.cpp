// The console interrupt on Linux: SIGINT is blocked in every thread and read
// by one watcher thread through a signalfd, so no work runs in a handler.
// A program started with SIGINT ignored (nohup, a background job of a
// script) is not watched at all: blocking the signal and reading it would
// turn an interrupt meant to pass it by into one that stops the search.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <thread>

#include "base/thread.h"
#include "platform/platform.h"

namespace dh::platform {

struct InterruptWatch::Impl {
    sigset_t mask{};
    sigset_t previous{};
    int sigFd = -1;
    int stopFd = -1;
    std::thread watcher;
    bool unwatched = false;  // nothing set up, or all of it undone again
    bool stopped = false;

    // Without a watch SIGINT keeps what it had: ignored, or the default
    // that ends the process, so that it still stops the program.
    void giveUp() {
        if (sigFd >= 0) close(sigFd);
        if (stopFd >= 0) close(stopFd);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        unwatched = true;
    }
};

namespace {

bool interruptIgnored() {
    struct sigaction current {};
    return sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onFirst) : impl_(new Impl) {
    if (interruptIgnored()) {
        impl_->unwatched = true;
        return;
    }
    sigemptyset(&impl_->mask);
    sigaddset(&impl_->mask, SIGINT);
    // Blocked before any worker exists, so every later thread inherits it.
    pthread_sigmask(SIG_BLOCK, &impl_->mask, &impl_->previous);
    impl_->sigFd = signalfd(-1, &impl_->mask, SFD_CLOEXEC);
    impl_->stopFd = eventfd(0, EFD_CLOEXEC);
    if (impl_->sigFd < 0 || impl_->stopFd < 0) {
        impl_->giveUp();
        return;
    }
    auto watcher = startThread([this, onFirst = std::move(onFirst)] {
        bool fired = false;
        for (;;) {
            pollfd fds[2] = {{impl_->sigFd, POLLIN, 0}, {impl_->stopFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            if (fds[0].revents) {
                signalfd_siginfo info;
                while (read(impl_->sigFd, &info, sizeof info) < 0 && errno == EINTR) {
                }
                if (!fired) {
                    fired = true;
                    onFirst();
                }
            }
        }
    });
    if (!watcher) {
        impl_->giveUp();
        return;
    }
    impl_->watcher = std::move(*watcher);
}

void InterruptWatch::stop() {
    if (impl_->stopped) return;
    impl_->stopped = true;
    if (impl_->unwatched) return;
    uint64_t one = 1;
    (void)!write(impl_->stopFd, &one, sizeof one);
    impl_->watcher.join();
    // Interrupts that arrived after the watcher's last read are absorbed too.
    timespec zero{0, 0};
    while (sigtimedwait(&impl_->mask, nullptr, &zero) > 0) {
    }
    close(impl_->sigFd);
    close(impl_->stopFd);
    pthread_sigmask(SIG_SETMASK, &impl_->previous, nullptr);
}

InterruptWatch::~InterruptWatch() {
    stop();
    delete impl_;
}

}  // namespace dh::platform
