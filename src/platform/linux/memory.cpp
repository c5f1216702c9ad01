// Large blocks on Linux: anonymous mappings aligned to 2 MiB and advised
// for transparent huge pages (what they need when the system's setting is
// "madvise"), grown with mremap, which moves pages instead of copying them,
// and populated ahead of use on request.
#include <malloc.h>
#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

#include <cstdint>

#include "platform/platform.h"

namespace dh::platform {

namespace {

constexpr size_t kLarge = kLargePage;

size_t roundLarge(size_t n) { return (n + kLarge - 1) & ~(kLarge - 1); }

}  // namespace

LargeBlock allocateLarge(size_t bytes, Backing backing) {
    const size_t size = roundLarge(bytes == 0 ? 1 : bytes);
    if (size < bytes) return {};
    // One large page more than needed, then the ends cut off so that the
    // block starts on a large-page boundary.
    void* raw = mmap(nullptr, size + kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return {};
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kLarge - 1) & ~(kLarge - 1);
    if (aligned > start) munmap(raw, aligned - start);
    if (const uintptr_t tail = start + size + kLarge - (aligned + size)) munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* p = reinterpret_cast<void*>(aligned);
    if (backing == Backing::LargePages) (void)madvise(p, size, MADV_HUGEPAGE);
    return {p, size};
}

bool growLarge(LargeBlock& block, size_t bytes) {
    if (!block.data) {
        block = allocateLarge(bytes);
        return block.data != nullptr;
    }
    const size_t size = roundLarge(bytes);
    if (size <= block.size) return true;
    void* p = mremap(block.data, block.size, size, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return false;
    (void)madvise(p, size, MADV_HUGEPAGE);
    block = {p, size};
    return true;
}

void prefaultLarge(void* p, size_t bytes) {
    // Whole pages only; the block is whole large pages, so rounding stays in it.
    constexpr uintptr_t kPage = 4096;
    const uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(kPage - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes + kPage - 1) & ~(kPage - 1);
    // Linux 5.14 and later; older kernels refuse it, and the pages are
    // faulted in as they are written.
    if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

void shareOneHeap() {
#ifdef M_ARENA_MAX
    (void)mallopt(M_ARENA_MAX, 1);
#endif
}

void freeLarge(LargeBlock& block) {
    if (block.data) munmap(block.data, block.size);
    block = {};
}

}  // namespace dh::platform
