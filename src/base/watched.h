// A value that one thread sets and others wait on, cheap when nobody waits.
// std::atomic::wait is not used for this: where the library has no futex
// to build it on (MinGW's libstdc++), it checks the value and then waits on
// a condition variable that notify signals without the lock, so a change
// made between the two is missed and the waiter sleeps for ever.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace dh {

template <class T>
class Watched {
public:
    explicit Watched(T v = T{}) : value_(v) {}
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    T load() const { return value_.load(std::memory_order_seq_cst); }

    // Sets the value and wakes whoever waits for it.
    void store(T v) {
        value_.store(v, std::memory_order_seq_cst);
        // A waiter counted itself before it last looked at the value: if it
        // is not counted yet, it will see this value. If it is, taking the
        // lock waits until it sleeps, so the wake-up reaches it.
        if (waiters_.load(std::memory_order_seq_cst) == 0) return;
        { std::lock_guard lock(mu_); }
        cv_.notify_all();
    }

    // Waits until `done(value)`, and returns that value.
    template <class Done>
    T waitUntil(Done done) {
        T v = load();
        if (done(v)) return v;
        std::unique_lock lock(mu_);
        waiters_.fetch_add(1, std::memory_order_seq_cst);
        cv_.wait(lock, [&] { return done(v = load()); });
        waiters_.fetch_sub(1, std::memory_order_relaxed);
        return v;
    }

private:
    std::atomic<T> value_;
    std::atomic<int> waiters_{0};
    std::mutex mu_;
    std::condition_variable cv_;
};

}  // namespace dh
