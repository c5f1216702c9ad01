// Append-only storage for the text of many paths, in large blocks, so a
// million matches cost a few dozen allocations instead of a million. Text
// once added never moves.
#pragma once

#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace dh {

class PathStore {
public:
    PathStore() = default;
    PathStore(PathStore&& o) noexcept : blocks_(std::move(o.blocks_)), next_(o.next_), room_(o.room_) {
        o.blocks_.clear();
        o.next_ = nullptr;
        o.room_ = 0;
    }
    PathStore& operator=(PathStore&& o) noexcept {
        if (this != &o) {
            freeAll();
            blocks_ = std::move(o.blocks_);
            next_ = o.next_;
            room_ = o.room_;
            o.blocks_.clear();
            o.next_ = nullptr;
            o.room_ = 0;
        }
        return *this;
    }
    PathStore(const PathStore&) = delete;
    PathStore& operator=(const PathStore&) = delete;
    ~PathStore() { freeAll(); }

    // A lasting copy of `s`. Throws std::bad_alloc when out of memory.
    std::string_view add(std::string_view s) {
        if (s.size() > room_) grow(s.size());
        char* at = next_;
        if (!s.empty()) std::memcpy(at, s.data(), s.size());
        next_ += s.size();
        room_ -= s.size();
        return {at, s.size()};
    }

    // Takes over the blocks of `other`; views into them stay valid. Should
    // there be no memory to take them, they are let go of but not freed, so
    // no view ever dangles.
    void absorb(PathStore&& other) noexcept {
        for (platform::LargeBlock& b : other.blocks_) {
            try {
                blocks_.push_back(b);
            } catch (const std::bad_alloc&) {
            }
        }
        other.blocks_.clear();
        other.next_ = nullptr;
        other.room_ = 0;
    }

private:
    static constexpr size_t kBlock = size_t{4} << 20;

    void grow(size_t need) {
        // Room in the list first, so a block is never lost.
        blocks_.reserve(blocks_.size() + 1);
        // Large pages, touched only as the text is written; the first block
        // in small pages, as each worker has a store and most workers of a
        // walk with many of them record only a few matches.
        const auto backing = blocks_.empty() ? platform::Backing::SmallPages : platform::Backing::LargePages;
        platform::LargeBlock b = platform::allocateLarge(need > kBlock ? need : kBlock, backing);
        if (!b.data) throw std::bad_alloc();
        blocks_.push_back(b);
        next_ = static_cast<char*>(b.data);
        room_ = b.size;
    }

    void freeAll() {
        for (platform::LargeBlock& b : blocks_) platform::freeLarge(b);
        blocks_.clear();
    }

    std::vector<platform::LargeBlock> blocks_;
    char* next_ = nullptr;
    size_t room_ = 0;
};

}  // namespace dh
