// The walk's worker pool: joined when its workers end, and, once stopped,
// left after its grace by a worker that cannot end, which keeps its share
// of the pool's owner until it does.
#include "search/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace dh::walk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the pool's owner holds: the pool, and a gate that holds workers back.
struct Owner {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> ran{0};
    WorkerPool pool;

    explicit Owner(int64_t most)
        : pool(most, [this] { work(); }, nullptr) {}

    void work() {
        ran.fetch_add(1);
        std::unique_lock lock(mu);
        // Bounded: a lost wake-up fails the test instead of hanging it.
        cv.wait_for(lock, 20s, [this] { return open; });
    }
    // Notifies under the lock: the last worker may destroy the owner as
    // soon as it sees the gate open.
    void release() {
        std::lock_guard lock(mu);
        open = true;
        cv.notify_all();
    }
};

bool eventually(const std::function<bool()>& f) {
    const auto end = Clock::now() + 10s;
    while (!f()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(WorkerPool, JoinOrLeaveWaitsForWorkersThatEnd) {
    auto owner = std::make_shared<Owner>(3);
    owner->pool.setOwner(owner);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(owner->pool.grow());
    EXPECT_FALSE(owner->pool.grow()) << "more than `most` started";
    ASSERT_TRUE(eventually([&] { return owner->ran.load() == 3; }));
    std::thread opener([&] {
        std::this_thread::sleep_for(100ms);
        owner->release();
    });
    // Not stopped: no grace applies, however long the workers take.
    EXPECT_TRUE(owner->pool.joinOrLeave(1ms));
    opener.join();
}

TEST(WorkerPool, AStoppedPoolLeavesAStuckWorkerAfterItsGraceAndTheOwnerLivesOn) {
    auto owner = std::make_shared<Owner>(2);
    owner->pool.setOwner(owner);
    ASSERT_TRUE(owner->pool.grow());
    ASSERT_TRUE(eventually([&] { return owner->ran.load() == 1; }));
    std::weak_ptr<Owner> alive = owner;

    const auto start = Clock::now();
    owner->pool.stop();
    EXPECT_FALSE(owner->pool.joinOrLeave(200ms));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 5s);
    EXPECT_FALSE(owner->pool.grow()) << "a worker started after the pool was left";

    // The caller lets go; the stuck worker still holds the owner.
    Owner* raw = owner.get();
    owner.reset();
    EXPECT_FALSE(alive.expired());
    raw->release();
    // The worker ends, lets go of its share, and the owner goes with it.
    EXPECT_TRUE(eventually([&] { return alive.expired(); }));
}

}  // namespace
}  // namespace dh::walk
