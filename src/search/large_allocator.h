// An allocator for arrays that can grow large (the indexes of a million
// results): from a large block of the platform once an array takes 2 MiB,
// so that filling it costs one page fault per 2 MiB; from the heap below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/platform.h"

namespace dh {

template <class T>
struct LargeAllocator {
    using value_type = T;

    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) {}

    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        if (bytes < platform::kLargePage) return static_cast<T*>(::operator new(bytes));
        platform::LargeBlock b = platform::allocateLarge(bytes);
        if (!b.data) throw std::bad_alloc();
        return static_cast<T*>(b.data);
    }

    void deallocate(T* p, size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes < platform::kLargePage) {
            ::operator delete(p);
            return;
        }
        const size_t size = (bytes + platform::kLargePage - 1) / platform::kLargePage * platform::kLargePage;
        platform::LargeBlock b{p, size};
        platform::freeLarge(b);
    }

    // An element made without a value is left uninitialised, as every
    // array here is filled before it is read: zeroing it first would
    // touch megabytes for nothing.
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const LargeAllocator<U>&) const {
        return true;
    }
};

}  // namespace dh
