// The console interrupt on Windows: a console control handler takes Ctrl+C
// and Ctrl+Break while the watch is on and hands the first one to a watcher
// thread; the handler itself only signals an event.
//
// A process started with Ctrl+C ignored (CREATE_NEW_PROCESS_GROUP, or an
// ignore flag inherited from its parent) keeps ignoring it with no test
// here: the system calls no handler for Ctrl+C while that flag is set, and
// registering a handler leaves the flag alone (only
// SetConsoleCtrlHandler(nullptr, FALSE) would clear it). Ctrl+Break cannot
// be ignored that way; it stops the search, as it would otherwise end the
// process.
#include <windows.h>

#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace dh::platform {

namespace {

// The handler runs on a thread the system creates, possibly while the watch
// is being stopped: it finds the live watch's event under this mutex.
std::mutex handlerMutex;
HANDLE activeInterruptEvent = nullptr;

BOOL WINAPI onConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    std::lock_guard lock(handlerMutex);
    if (!activeInterruptEvent) return FALSE;  // watch stopped: the default ends the process
    SetEvent(activeInterruptEvent);
    return TRUE;  // absorbed
}

}  // namespace

struct InterruptWatch::Impl {
    HANDLE interrupted = nullptr;
    HANDLE stopRequested = nullptr;
    std::thread watcher;
    bool registered = false;
    bool stopped = false;
};

InterruptWatch::InterruptWatch(std::function<void()> onFirst) : impl_(new Impl) {
    impl_->interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    impl_->stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!impl_->interrupted || !impl_->stopRequested) return;  // no watch: the default stays
    {
        std::lock_guard lock(handlerMutex);
        activeInterruptEvent = impl_->interrupted;
    }
    impl_->registered = SetConsoleCtrlHandler(onConsoleControl, TRUE) != 0;
    if (!impl_->registered) {
        std::lock_guard lock(handlerMutex);
        activeInterruptEvent = nullptr;
        return;
    }
    impl_->watcher = std::thread([this, onFirst = std::move(onFirst)] {
        HANDLE events[2] = {impl_->stopRequested, impl_->interrupted};
        // The event stays set after the first interrupt, and later ones only
        // set it again: onFirst runs once.
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) onFirst();
    });
}

void InterruptWatch::stop() {
    if (impl_->stopped) return;
    impl_->stopped = true;
    if (impl_->watcher.joinable()) {
        SetEvent(impl_->stopRequested);
        impl_->watcher.join();
    }
    {
        std::lock_guard lock(handlerMutex);
        if (activeInterruptEvent == impl_->interrupted) activeInterruptEvent = nullptr;
    }
    if (impl_->registered) SetConsoleCtrlHandler(onConsoleControl, FALSE);
    if (impl_->interrupted) CloseHandle(impl_->interrupted);
    if (impl_->stopRequested) CloseHandle(impl_->stopRequested);
}

InterruptWatch::~InterruptWatch() {
    stop();
    delete impl_;
}

}  // namespace dh::platform
