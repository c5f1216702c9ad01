#include "search/walk_ahead.h"

#include <chrono>
#include <thread>
#include <utility>

#include "search/walk_state.h"

namespace dh::walk {

namespace {

// How far below the newest task the spare thread looks.
constexpr size_t kWindow = 16;
// With nothing to read, how long the spare thread watches for the worker
// to push more before it goes to sleep: waking it would cost the worker a
// system call.
constexpr std::chrono::microseconds kWatch{50};

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

void ReadAhead::turnOn(size_t slots) {
    if (slots < 2) return;
    slots_.reserve(slots);
    freeList_.reserve(slots);
    for (size_t i = 0; i < slots; ++i) {
        slots_.push_back(std::make_unique<AheadSlot>());
        freeList_.push_back(slots_.back().get());
    }
    free_.store(slots);
}

AheadSlot* ReadAhead::claimSlot() {
    std::lock_guard lock(mu_);
    if (freeList_.empty()) return nullptr;
    AheadSlot* slot = freeList_.back();
    freeList_.pop_back();
    free_.fetch_sub(1, std::memory_order_relaxed);
    return slot;
}

void ReadAhead::freeSlot(AheadSlot& slot) {
    slot.path.reset();
    slot.parent.reset();
    slot.opened.reset();
    slot.dir.reset();
    slot.state.store(AheadSlot::kFree);
    std::lock_guard lock(mu_);
    freeList_.push_back(&slot);
    free_.fetch_add(1, std::memory_order_relaxed);
}

uint32_t ReadAhead::awaitRead(AheadSlot& slot) {
    return slot.state.waitUntil([](uint32_t s) { return s != AheadSlot::kReading; });
}

bool ReadAhead::readOne(WalkState& w) {
    if (!on() || !room() || w.shouldStop()) return false;
    AheadSlot* slot = nullptr;
    const auto claim = [this, &slot](DirTask& t) {
        slot = claimSlot();
        if (!slot) return false;
        slot->path = t.path;
        slot->parent = std::move(t.parent);
        slot->opened = std::move(t.opened);
        slot->state.store(AheadSlot::kReading);
        t.ahead = slot;
        return true;
    };
    const auto tryClaim = [&] { return w.stack.claimAhead(kWindow, claim); };
    if (!tryClaim()) {
        const auto until = std::chrono::steady_clock::now() + kWatch;
        for (;;) {
            const uint64_t seen = w.stack.pushes();
            while (w.stack.pushes() == seen && std::chrono::steady_clock::now() < until) cpuRelax();
            if (w.stack.pushes() == seen) return false;
            if (tryClaim()) break;
        }
    }

    // However the read ends (out of memory included), the worker learns it.
    uint32_t outcome = AheadSlot::kFailed;
    struct Tell {
        AheadSlot& slot;
        const uint32_t& outcome;
        ~Tell() { slot.state.store(outcome); }
    } tell{*slot, outcome};
    const std::string& path = pathText_.build(slot->path);
    const size_t nameAt = slot->path->isRoot() ? 0 : path.size() - slot->path->name().size();
    // Opened ahead by the worker, unless released meanwhile; else opened here.
    if (slot->opened && w.handles.takeOpened(*slot->opened)) slot->dir = std::move(slot->opened);
    slot->opened.reset();
    if (!slot->dir)
        if (auto opened = w.handles.openIfFree(path, nameAt, slot->parent)) slot->dir = std::move(*opened);
    if (slot->dir) {
        if (platform::readDir(slot->dir->dir(), path, slot->listing)) {
            outcome = AheadSlot::kReady;
            slot->parent.reset();  // opened: the parent is not needed for it any more
        } else {
            slot->dir.reset();  // the worker reads it again, and counts what fails
        }
    }
    return true;
}

bool ReadAhead::takeOver(AheadSlot& slot, DirTask& task, std::shared_ptr<OpenDir>& dir, platform::Listing& listing) {
    const bool ready = awaitRead(slot) == AheadSlot::kReady;
    if (ready) {
        dir = std::move(slot.dir);
        std::swap(listing, slot.listing);
    } else {
        task.parent = std::move(slot.parent);
    }
    freeSlot(slot);
    return ready;
}

void ReadAhead::drop(AheadSlot& slot) {
    awaitRead(slot);
    freeSlot(slot);
}

}  // namespace dh::walk
