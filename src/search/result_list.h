// The list of a walk's matches. Contiguous like a vector; a small list
// grows with realloc, a large one lives in a large block of the platform
// (whole large pages, moved by the system rather than copied as it grows),
// so growing a list of a million results neither copies it nor holds it
// twice, and fills it with one page fault per 2 MiB. Whole results
// (ResultList), or only their paths where nothing else is wanted of them
// (PathList: half the memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

#include "platform/platform.h"
#include "search/result.h"

namespace dh {

template <class T>
class LargeList {
public:
    using value_type = T;
    using size_type = size_t;
    using iterator = T*;
    using const_iterator = const T*;

    LargeList() = default;
    LargeList(std::initializer_list<T> items) { append(items.begin(), items.end()); }
    LargeList(const LargeList& o) { append(o.begin(), o.end()); }
    LargeList(LargeList&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_), block_(o.block_) {
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
        o.block_ = {};
    }
    LargeList& operator=(const LargeList& o) {
        if (this != &o) {
            clear();
            append(o.begin(), o.end());
        }
        return *this;
    }
    LargeList& operator=(LargeList&& o) noexcept {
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
    ~LargeList() { release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

    void push_back(const T& r) { append(&r, &r + 1); }
    // Appends [first, last), which must not lie in this list. Throws
    // std::bad_alloc when out of memory.
    void append(const T* first, const T* last) {
        const auto n = static_cast<size_t>(last - first);
        if (n == 0) return;
        std::memcpy(static_cast<void*>(extend(n)), first, n * sizeof(T));
    }
    // Adds `n` items at the end, for the caller to fill, and returns the
    // first of them. Throws std::bad_alloc when out of memory.
    T* extend(size_t n) {
        if (size_ + n > capacity_) {
            size_t grown = capacity_ ? capacity_ * 2 : 256;
            while (grown < size_ + n) grown *= 2;
            reserve(grown);
        }
        T* at = data_ + size_;
        size_ += n;
        return at;
    }
    void reserve(size_t n) {
        if (n <= capacity_) return;
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        if (bytes < kLargeBytes) {
            void* grown = std::realloc(data_, bytes);
            if (!grown) throw std::bad_alloc();
            data_ = static_cast<T*>(grown);
            capacity_ = n;
            return;
        }
        if (!block_.data) {
            platform::LargeBlock block = platform::allocateLarge(bytes);
            if (!block.data) throw std::bad_alloc();
            if (size_) std::memcpy(block.data, static_cast<const void*>(data_), size_ * sizeof(T));
            std::free(data_);
            block_ = block;
        } else if (!platform::growLarge(block_, bytes)) {
            throw std::bad_alloc();
        }
        data_ = static_cast<T*>(block_.data);
        capacity_ = block_.size / sizeof(T);
    }
    void clear() { size_ = 0; }

private:
    static_assert(std::is_trivially_copyable_v<T>, "list items are moved as bytes");

    // From this size on, the list lives in a large block.
    static constexpr size_t kLargeBytes = size_t{2} << 20;

    void release() {
        if (block_.data)
            platform::freeLarge(block_);
        else
            std::free(data_);
        data_ = nullptr;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    platform::LargeBlock block_;  // data_'s block once the list is large
};

using ResultList = LargeList<Result>;
using PathList = LargeList<ResultPath>;

}  // namespace dh
