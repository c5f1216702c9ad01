// Append-only storage for the text of many paths, in large blocks, so a
// million matches cost a few dozen allocations instead of a million. Text
// once added never moves.
#pragma once

#include <cstring>
#include <new>
#include <memory>
#include <string_view>
#include <vector>

namespace dh {

class PathStore {
public:
    PathStore() = default;
    PathStore(PathStore&&) noexcept = default;
    PathStore& operator=(PathStore&&) noexcept = default;

    // A lasting copy of `s`.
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
        for (auto& b : other.blocks_) {
            try {
                blocks_.push_back(std::move(b));
            } catch (const std::bad_alloc&) {
                (void)b.release();
            }
        }
        other.blocks_.clear();
        other.next_ = nullptr;
        other.room_ = 0;
    }

private:
    static constexpr size_t kBlock = size_t{4} << 20;
    static constexpr size_t kAlign = size_t{2} << 20;
    struct Free {
        void operator()(char* p) const { ::operator delete(p, std::align_val_t{kAlign}); }
    };
    using Block = std::unique_ptr<char, Free>;

    void grow(size_t need) {
        size_t size = need > kBlock ? need : kBlock;
        // Aligned to the size of a huge page, so that the system can back
        // whole blocks with them; not cleared: pages are touched when written.
        size = (size + kAlign - 1) / kAlign * kAlign;
        blocks_.push_back(Block(static_cast<char*>(::operator new(size, std::align_val_t{kAlign}))));
        next_ = blocks_.back().get();
        room_ = size;
    }

    std::vector<Block> blocks_;
    char* next_ = nullptr;
    size_t room_ = 0;
};

}  // namespace dh
