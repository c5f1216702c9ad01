// Large blocks on Windows: committed virtual memory in whole 2 MiB steps.
// Large pages need a privilege a user rarely holds, so the blocks use the
// usual pages, and growing one moves its contents.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace dh::platform {

namespace {

constexpr size_t kLarge = kLargePage;

size_t roundLarge(size_t n) { return (n + kLarge - 1) & ~(kLarge - 1); }

}  // namespace

LargeBlock allocateLarge(size_t bytes, Backing) {
    const size_t size = roundLarge(bytes == 0 ? 1 : bytes);
    if (size < bytes) return {};
    void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p) return {};
    return {p, size};
}

bool growLarge(LargeBlock& block, size_t bytes) {
    if (roundLarge(bytes) <= block.size && block.data) return true;
    LargeBlock grown = allocateLarge(bytes);
    if (!grown.data) return false;
    if (block.data) {
        std::memcpy(grown.data, block.data, block.size);
        freeLarge(block);
    }
    block = grown;
    return true;
}

// Committed pages are zero-filled on first touch; nothing to ask ahead.
void prefaultLarge(void*, size_t) {}

// The process heap is one already.
void shareOneHeap() {}

void freeLarge(LargeBlock& block) {
    if (block.data) VirtualFree(block.data, 0, MEM_RELEASE);
    block = {};
}

}  // namespace dh::platform
