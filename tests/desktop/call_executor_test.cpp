// The executor of the page's calls: its bound on threads and queued calls,
// its count of live threads, and what happens when no thread can be made.
#include "desktop/call_executor.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "recorder.h"

namespace dh {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// Jobs that hold their thread until opened, and count how many run at once.
class Gate {
public:
    std::function<void()> job() {
        return [this] {
            std::unique_lock lock(mu_);
            ++inside_;
            peak_ = std::max(peak_, inside_);
            cv_.notify_all();
            // Bounded: a gate never opened fails the test instead of hanging it.
            cv_.wait_for(lock, 10s, [this] { return open_; });
            --inside_;
            ++ran_;
            cv_.notify_all();
        };
    }
    void open() {
        std::lock_guard lock(mu_);
        open_ = true;
        cv_.notify_all();
    }
    bool waitInside(int n) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 5s, [&] { return inside_ == n; });
    }
    bool waitRan(int n) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 5s, [&] { return ran_ == n; });
    }
    int peak() {
        std::lock_guard lock(mu_);
        return peak_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    int inside_ = 0, peak_ = 0, ran_ = 0;
    bool open_ = false;
};

TEST(CallExecutor, RunsEveryCallOnAtMostItsThreadsAndCountsThemWhileTheyLive) {
    struct Case {
        size_t threads;
        int calls;
    };
    for (Case c : {Case{1, 5}, Case{3, 12}, Case{4, 2}}) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.calls) + " calls");
        TaskCount tasks;
        CallExecutor calls(tasks, c.threads, 64);
        Gate gate;
        for (int i = 0; i < c.calls; ++i) ASSERT_TRUE(calls.submit(gate.job()));
        const int busy = std::min<int>(c.calls, static_cast<int>(c.threads));
        EXPECT_TRUE(gate.waitInside(busy));
        EXPECT_EQ(tasks.live(), static_cast<size_t>(busy));
        gate.open();
        EXPECT_TRUE(gate.waitRan(c.calls));
        EXPECT_EQ(gate.peak(), busy);
        EXPECT_TRUE(eventually([&] { return tasks.live() == 0; }));
    }
}

TEST(CallExecutor, RefusesCallsBeyondItsQueueAndRunsTheOthers) {
    TaskCount tasks;
    CallExecutor calls(tasks, 1, 2);
    Gate gate;
    ASSERT_TRUE(calls.submit(gate.job()));
    ASSERT_TRUE(gate.waitInside(1));  // off the queue, on the one thread
    ASSERT_TRUE(calls.submit(gate.job()));
    ASSERT_TRUE(calls.submit(gate.job()));
    std::atomic<bool> ran{false};
    auto refused = calls.submit([&] { ran = true; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "too many calls at once: 2 are waiting");
    gate.open();
    EXPECT_TRUE(gate.waitRan(3));
    EXPECT_TRUE(eventually([&] { return tasks.live() == 0; }));
    EXPECT_FALSE(ran);
    // The queue has room again.
    ASSERT_TRUE(calls.submit([&] { ran = true; }));
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

// In a process of its own, as an unprivileged user allowed no more
// processes (the limit does not bind root): with one thread alive a call
// still runs on it; with none, the call fails with the reason and never
// runs; once threads can be made again calls run. Exits 0 with the
// failure's text when all holds.
[[noreturn]] void callsWithoutThreads() {
    auto fault = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::_Exit(1);
    };
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) fault("cannot become an unprivileged user");
    rlimit old{};
    if (getrlimit(RLIMIT_NPROC, &old) != 0) fault("getrlimit");
    rlimit none{0, old.rlim_max};

    TaskCount& tasks = *new TaskCount;
    CallExecutor& calls = *new CallExecutor(tasks, 2, 8);
    auto* gate = new Gate;
    if (!calls.submit(gate->job()) || !gate->waitInside(1)) fault("no first call");
    if (setrlimit(RLIMIT_NPROC, &none) != 0) fault("setrlimit");
    if (!calls.submit(gate->job())) fault("refused although a thread was alive to run it");
    gate->open();
    if (!gate->waitRan(2)) fault("the call queued without a thread of its own never ran");
    if (!eventually([&] { return tasks.live() == 0; })) fault("threads still counted");

    std::atomic<bool> ran{false};
    auto refused = calls.submit([&] { ran = true; });
    if (refused) fault("accepted without any thread to run it");
    std::this_thread::sleep_for(50ms);
    if (ran) fault("a refused call ran");
    if (tasks.live() != 0) fault("a thread counted that never started");

    if (setrlimit(RLIMIT_NPROC, &old) != 0) fault("setrlimit back");
    if (!calls.submit([&] { ran = true; })) fault("refused once threads can be made");
    if (!eventually([&] { return ran.load() && tasks.live() == 0; })) fault("the call never ran");
    std::fprintf(stderr, "refused: %s\n", refused.error().text().c_str());
    std::_Exit(0);
}

TEST(CallExecutor, WithoutThreadsACallFailsWithTheReasonAndTheProgramGoesOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(callsWithoutThreads(), ::testing::ExitedWithCode(0),
                "refused: run call: create thread: resource temporarily unavailable");
}

}  // namespace
}  // namespace dh
