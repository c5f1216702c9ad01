#include "search/handle_budget.h"

#include <algorithm>

namespace dh::walk {

namespace {

// More than this many directories open at once buys nothing: a tree needs
// one kept directory per level with subdirectories still waiting.
constexpr int64_t kMostOpen = 65536;
// At most this many finished directories wait for the closer.
constexpr int64_t kMostClosing = 256;
// How often a wait for a handle makes room again (kept directories pushed
// since may be released).
constexpr std::chrono::milliseconds kMakeRoomEvery{100};

}  // namespace

int64_t handleBudget(std::optional<int64_t> left, int64_t workers) {
    if (!left) return kMostOpen;
    const int64_t rest = std::min<int64_t>(16, *left / 4);
    const int64_t moments = std::min<int64_t>(2 * workers + 1, *left / 4);
    return std::clamp<int64_t>(*left - rest - moments, 2, kMostOpen);
}

BudgetShares divideBudget(int64_t budget, int64_t workers) {
    BudgetShares s;
    const int64_t afterRoot = std::max<int64_t>(budget - s.root, 0);
    s.reading = std::min({std::max<int64_t>(workers, 1), std::max<int64_t>(budget / 2, 1), afterRoot});
    s.closing = std::clamp<int64_t>(budget / 8, 0, kMostClosing);
    s.keeping = std::max<int64_t>(budget - s.root - s.reading - s.closing, 0);
    return s;
}

HandleBudget::HandleBudget(int64_t limit, std::chrono::milliseconds waitLimit)
    : limit_(limit), waitLimit_(waitLimit) {}

bool HandleBudget::tryTake() {
    if (used_.fetch_add(1) < limit_) return true;
    used_.fetch_sub(1);
    return false;
}

bool HandleBudget::take(const std::function<void()>& makeRoom) {
    if (tryTake()) return true;
    // The limit is waited in slices, so that a process stopped for a while
    // (a debugger, SIGSTOP) loses one slice, not the whole wait, and finds
    // the handles given back when it runs again.
    const int64_t slices = std::max<int64_t>(1, (waitLimit_ + kMakeRoomEvery - std::chrono::milliseconds(1)) / kMakeRoomEvery);
    for (int64_t i = 0; i < slices && !stopped_.load(); ++i) {
        makeRoom();
        const auto until = std::chrono::steady_clock::now() + std::min(waitLimit_, kMakeRoomEvery);
        bool got = false;
        {
            std::unique_lock lock(mu_);
            // Counted before trying, so that give() either sees this waiter
            // or leaves the handle for the try: no wake-up is lost.
            waiting_.fetch_add(1);
            freed_.wait_until(lock, until, [&] { return stopped_.load() || (got = tryTake()); });
            waiting_.fetch_sub(1);
        }
        if (got) return true;
    }
    return false;
}

void HandleBudget::give(int64_t n) {
    if (n <= 0) return;
    used_.fetch_sub(n);
    if (waiting_.load() > 0) {
        std::lock_guard lock(mu_);
        freed_.notify_all();
    }
}

bool HandleBudget::awaitGive(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    waiting_.fetch_add(1);
    const int64_t before = used_.load();
    const bool given = freed_.wait_for(lock, limit, [&] { return stopped_.load() || used_.load() < before; });
    waiting_.fetch_sub(1);
    return given && !stopped_.load();
}

void HandleBudget::stop() {
    stopped_.store(true);
    std::lock_guard lock(mu_);
    freed_.notify_all();
}

}  // namespace dh::walk
