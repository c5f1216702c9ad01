// The list of a walk's matches. Contiguous like a vector; a small list
// grows with realloc, a large one lives in a large block of the platform
// (whole large pages, moved by the system rather than copied as it grows),
// so growing a list of a million results neither copies it nor holds it
// twice, and fills it with one page fault per 2 MiB.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <type_traits>

#include "platform/platform.h"
#include "search/result.h"

namespace dh {

class ResultList {
public:
    using value_type = Result;
    using size_type = size_t;
    using iterator = Result*;
    using const_iterator = const Result*;

    ResultList() = default;
    ResultList(std::initializer_list<Result> items) { append(items.begin(), items.end()); }
    ResultList(const ResultList& o) { append(o.begin(), o.end()); }
    ResultList(ResultList&& o) noexcept
        : data_(o.data_), size_(o.size_), capacity_(o.capacity_), block_(o.block_) {
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
        o.block_ = {};
    }
    ResultList& operator=(const ResultList& o);
    ResultList& operator=(ResultList&& o) noexcept;
    ~ResultList();

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    Result* data() { return data_; }
    const Result* data() const { return data_; }
    Result* begin() { return data_; }
    Result* end() { return data_ + size_; }
    const Result* begin() const { return data_; }
    const Result* end() const { return data_ + size_; }
    Result& operator[](size_t i) { return data_[i]; }
    const Result& operator[](size_t i) const { return data_[i]; }

    void push_back(const Result& r) { append(&r, &r + 1); }
    // Appends [first, last), which must not lie in this list. Throws
    // std::bad_alloc when out of memory.
    void append(const Result* first, const Result* last);
    void reserve(size_t n);
    void clear() { size_ = 0; }

private:
    static_assert(std::is_trivially_copyable_v<Result>, "results are moved as bytes");

    // From this size on, the list lives in a large block.
    static constexpr size_t kLargeBytes = size_t{2} << 20;

    void release();

    Result* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    platform::LargeBlock block_;  // data_'s block once the list is large
};

}  // namespace dh
