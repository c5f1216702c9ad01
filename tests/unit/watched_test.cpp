// A value one thread sets and another waits on: no wake-up is lost, and a
// value already there needs no wait.
#include "base/watched.h"

#include <gtest/gtest.h>

#include <chrono>

#include "watched_ping_pong.h"
#include "watchdog.h"

namespace dh {
namespace {

TEST(Watched, EveryMoveOfAPingPongWakesTheOtherThread) {
    test::Watchdog watchdog(std::chrono::seconds(60), "a Watched wake-up was lost");
    EXPECT_EQ(test::watchedPingPong(50000), 100000);
}

TEST(Watched, AValueAlreadyThereIsReturnedAtOnce) {
    Watched<int> v{7};
    EXPECT_EQ(v.waitUntil([](int x) { return x >= 5; }), 7);
    v.store(3);
    EXPECT_EQ(v.load(), 3);
}

}  // namespace
}  // namespace dh
