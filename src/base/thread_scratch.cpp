/*
 * Keeps a fixed-size stack of release callbacks for each thread, filled by atThreadEnd and emptied
 * by releaseThreadScratch.
 */
#include "base/thread_scratch.h"

#include <cstddef>

namespace dh {

namespace {

constexpr size_t kRoom = 32;
// Plain values only: see the header.
thread_local void (*releases[kRoom])(void*);
thread_local void* slots[kRoom];
thread_local size_t registered = 0;

}  // namespace

bool atThreadEnd(void (*release)(void*), void* slot) {
    if (registered == kRoom) return false;
    releases[registered] = release;
    slots[registered] = slot;
    ++registered;
    return true;
}

void releaseThreadScratch() {
    while (registered > 0) {
        // Lowered before the call, so an object registered during a release is also released by
        // this loop.
        --registered;
        releases[registered](slots[registered]);
    }
}

}  // namespace dh
