/*
 * Manages the storage behind the list of matches. Room comes from realloc while the list is below
 * kLargeBytes and from one platform block after that; block_.data tells release() which of the two
 * to free. append() gets its room through reserve(), then copies the items in as raw bytes.
 */
#include "search/result_list.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dh {

ResultList& ResultList::operator=(const ResultList& o) {
    if (this != &o) {
        clear();
        append(o.begin(), o.end());
    }
    return *this;
}

ResultList& ResultList::operator=(ResultList&& o) noexcept {
    if (this != &o) {
        release();
        data_ = o.data_;
        size_ = o.size_;
        capacity_ = o.capacity_;
        block_ = o.block_;
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
        o.block_ = {};
    }
    return *this;
}

ResultList::~ResultList() { release(); }

// Leaves size_, capacity_ and block_ untouched, so a caller that keeps using the list must
// overwrite them.
void ResultList::release() {
    if (block_.data) platform::freeLarge(block_);
    else std::free(data_);
    data_ = nullptr;
}

void ResultList::reserve(size_t n) {
    if (n <= capacity_) return;
    // Checked before multiplying, so the byte count cannot wrap to a small value.
    if (n > SIZE_MAX / sizeof(Result)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(Result);
    if (bytes < kLargeBytes) {
        // Kept apart from data_ because a failed realloc leaves the old items allocated and still
        // owned here.
        void* grown = std::realloc(data_, bytes);
        if (!grown) throw std::bad_alloc();
        data_ = static_cast<Result*>(grown);
        capacity_ = n;
        return;
    }
    if (!block_.data) {
        platform::LargeBlock block = platform::allocateLarge(bytes);
        if (!block.data) throw std::bad_alloc();
        if (size_) std::memcpy(block.data, static_cast<const void*>(data_), size_ * sizeof(Result));
        std::free(data_);
        block_ = block;
    } else if (!platform::growLarge(block_, bytes)) {
        throw std::bad_alloc();
    }
    data_ = static_cast<Result*>(block_.data);
    capacity_ = block_.size / sizeof(Result);
}

void ResultList::append(const Result* first, const Result* last) {
    const auto n = static_cast<size_t>(last - first);
    if (n == 0) return;
    if (size_ + n > capacity_) {
        // Appending 600 items to an empty list tries 256, then 512, and reserves 1024.
        size_t grown = capacity_ ? capacity_ * 2 : 256;
        while (grown < size_ + n) grown *= 2;
        reserve(grown);
    }
    std::memcpy(static_cast<void*>(data_ + size_), first, n * sizeof(Result));
    size_ += n;
}

}  // namespace dh
