// Starting a thread as a failure value: std::thread reports a thread that
// the system would not create (a process or thread limit, no memory for a
// stack) by throwing std::system_error.
#pragma once

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/error.h"
#include "base/text.h"

namespace dh {

template <class F, class... Args>
Expected<std::thread> startThread(F&& f, Args&&... args) {
    try {
        return std::thread(std::forward<F>(f), std::forward<Args>(args)...);
    } catch (const std::system_error& e) {
        return fail("create thread: " + text::toLower(e.code().message()));
    }
}

}  // namespace dh
