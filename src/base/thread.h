// Starting a thread as a failure value: std::thread reports a thread that
// the system would not create (a process or thread limit, no memory for a
// stack) by throwing std::system_error. The thread's scratch objects are
// released when its function returns (base/thread_scratch.h).
#pragma once

#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "base/thread_scratch.h"

namespace dh {

template <class F, class... Args>
Expected<std::thread> startThread(F&& f, Args&&... args) {
    try {
        return std::thread(
            [](auto function, auto... arguments) {
                ThreadScratchScope scratch;
                std::invoke(std::move(function), std::move(arguments)...);
            },
            std::forward<F>(f), std::forward<Args>(args)...);
    } catch (const std::system_error& e) {
        return fail("create thread: " + text::toLower(e.code().message()));
    }
}

}  // namespace dh
