// Closes the directories a walk is done with. Closing costs the system
// about as much as opening, so when a processor is spare the thread that
// called Walk closes them (run), a batch at a time, instead of the workers,
// and between batches does the other work it is given.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/fs.h"
#include "search/handle_budget.h"

namespace dh::walk {

class DirCloser {
public:
    // At most `room` directories wait for the closer thread; each closed
    // directory's handle goes back to `budget`.
    DirCloser(HandleBudget& budget, size_t room);
    // Closes whatever still waits.
    ~DirCloser();
    DirCloser(const DirCloser&) = delete;
    DirCloser& operator=(const DirCloser&) = delete;

    // Closes `dir` and gives its handle back: on the closer thread when one
    // runs and has room, otherwise now.
    void retire(platform::Dir dir);
    // Closes now what waits, and the batch being closed, before returning.
    void closeWaiting();

    // The closer thread: offThread before the workers start, then run
    // until finish. Between batches run calls `between`, other work for a
    // spare thread, as long as it says it found some.
    void offThread();
    void run(const std::function<bool()>& between = {});
    void finish();
    // Wakes run when it sleeps, for work `between` will find. Cheap when
    // it does not sleep.
    void poke();

private:
    // The closer wakes when batchSize_ directories wait (kBatch, or all
    // there is room for), and within kLinger of the first one otherwise.
    static constexpr size_t kBatch = 128;
    static constexpr std::chrono::milliseconds kLinger{10};

    HandleBudget& budget_;
    const size_t room_;
    const size_t batchSize_;
    std::mutex mu_;
    std::condition_variable work_;  // directories to close, or finished
    std::condition_variable idle_;  // run has closed its batch
    // Room for both reserved at the start, so retiring never allocates.
    std::vector<platform::Dir> waiting_;
    std::vector<platform::Dir> batch_;  // being closed by run
    bool offThread_ = false;
    bool closing_ = false;
    bool finished_ = false;
    bool poked_ = false;
    std::atomic<bool> asleep_{false};
    bool ended_ = false;  // run has returned
};

}  // namespace dh::walk
