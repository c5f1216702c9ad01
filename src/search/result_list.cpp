#include "search/result_list.h"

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
        std::free(data_);
        data_ = o.data_;
        size_ = o.size_;
        capacity_ = o.capacity_;
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
    }
    return *this;
}

ResultList::~ResultList() { std::free(data_); }

void ResultList::reserve(size_t n) {
    if (n <= capacity_) return;
    void* grown = std::realloc(data_, n * sizeof(Result));
    if (!grown) throw std::bad_alloc();
    data_ = static_cast<Result*>(grown);
    capacity_ = n;
}

void ResultList::append(const Result* first, const Result* last) {
    const auto n = static_cast<size_t>(last - first);
    if (n == 0) return;
    if (size_ + n > capacity_) {
        size_t grown = capacity_ ? capacity_ * 2 : 256;
        while (grown < size_ + n) grown *= 2;
        reserve(grown);
    }
    std::memcpy(static_cast<void*>(data_ + size_), first, n * sizeof(Result));
    size_ += n;
}

}  // namespace dh
