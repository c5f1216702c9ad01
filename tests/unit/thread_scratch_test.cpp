// A thread's scratch objects: one per thread and per tag, made on first use,
// and released by the thread itself when its function returns, while the
// object is still whole, never later by thread-exit machinery.
#include "base/thread_scratch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/thread.h"

namespace dh {
namespace {

using namespace std::chrono_literals;

std::atomic<int> made{0};
std::atomic<int> releasedWhole{0};
std::atomic<int> releasedBroken{0};
std::atomic<int> releasedOnOwnThread{0};

// Knows whether it is released whole and on the thread that made it.
struct Probe {
    static constexpr char kWhole[] = "whole scratch object";
    char text[sizeof kWhole];
    std::thread::id owner = std::this_thread::get_id();

    Probe() {
        std::copy(std::begin(kWhole), std::end(kWhole), text);
        ++made;
    }
    ~Probe() {
        (std::string(text) == kWhole ? releasedWhole : releasedBroken)++;
        if (owner == std::this_thread::get_id()) ++releasedOnOwnThread;
    }
};

struct OtherTag {};

void resetCounts() {
    made = 0;
    releasedWhole = 0;
    releasedBroken = 0;
    releasedOnOwnThread = 0;
}

TEST(ThreadScratch, EachThreadHasItsOwnAndTheThreadReleasesIt) {
    resetCounts();
    constexpr int kThreads = 8;
    std::mutex mu;
    std::condition_variable allThere;
    std::set<const Probe*> seen;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        auto t = startThread([&] {
            Probe& first = threadScratch<Probe>();
            Probe& again = threadScratch<Probe>();
            Probe& other = threadScratch<Probe, OtherTag>();
            std::unique_lock lock(mu);
            EXPECT_EQ(&first, &again) << "one object per thread and tag";
            EXPECT_NE(&first, &other) << "a tag of its own is an object of its own";
            seen.insert(&first);
            allThere.notify_all();
            // Every thread holds its object at once, so no address is reused.
            allThere.wait_for(lock, 10s, [&] { return seen.size() == size_t{kThreads}; });
        });
        ASSERT_TRUE(t.has_value()) << t.error().text();
        threads.push_back(std::move(*t));
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(seen.size(), size_t{kThreads});
    EXPECT_EQ(made.load(), 2 * kThreads);
    // Released before join returned: by the thread, as its function ended.
    EXPECT_EQ(releasedWhole.load(), 2 * kThreads);
    EXPECT_EQ(releasedOnOwnThread.load(), 2 * kThreads);
    EXPECT_EQ(releasedBroken.load(), 0);
}

TEST(ThreadScratch, AScopeReleasesNewestFirstAndTheNextUseMakesAFreshObject) {
    std::vector<int> order;
    auto t = startThread([&] {
        struct Tag {};
        {
            ThreadScratchScope scope;
            threadScratch<std::vector<int>, Tag>().push_back(7);
            atThreadEnd([](void* o) { static_cast<std::vector<int>*>(o)->push_back(1); }, &order);
            atThreadEnd([](void* o) { static_cast<std::vector<int>*>(o)->push_back(2); }, &order);
        }
        const bool fresh = threadScratch<std::vector<int>, Tag>().empty();
        EXPECT_TRUE(fresh) << "a released object is made afresh";
    });
    ASSERT_TRUE(t.has_value()) << t.error().text();
    t->join();
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(ThreadScratch, ARunOfThreadsLeavesNothingBehind) {
    // Many short threads, as searches start them: every object made is
    // released, whole.
    resetCounts();
    for (int round = 0; round < 50; ++round) {
        auto a = startThread([] { threadScratch<Probe>(); });
        auto b = startThread([] { threadScratch<Probe, OtherTag>(); });
        ASSERT_TRUE(a.has_value() && b.has_value());
        a->join();
        b->join();
    }
    EXPECT_EQ(made.load(), 100);
    EXPECT_EQ(releasedWhole.load(), 100);
    EXPECT_EQ(releasedBroken.load(), 0);
}

}  // namespace
}  // namespace dh
