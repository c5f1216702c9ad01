// Two threads hand a count back and forth through one Watched value, each
// waiting for the other's move: a wake-up lost between a look at the value
// and the going to sleep leaves one of them asleep for ever. Shared by the
// unit tests and the Windows checks, whose library builds waits otherwise.
#pragma once

#include <thread>

#include "base/watched.h"

namespace dh::test {

// Returns the count reached: 2 * rounds when no move was lost.
inline int watchedPingPong(int rounds) {
    Watched<int> ball{0};
    const int last = 2 * rounds;
    std::thread other([&] {
        for (int i = 1; i < last; i += 2) {
            ball.waitUntil([i](int v) { return v >= i; });
            ball.store(i + 1);
        }
    });
    for (int i = 0; i < last; i += 2) {
        ball.waitUntil([i](int v) { return v >= i; });
        ball.store(i + 1);
    }
    const int reached = ball.waitUntil([last](int v) { return v >= last; });
    other.join();
    return reached;
}

}  // namespace dh::test
