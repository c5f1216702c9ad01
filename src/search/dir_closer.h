// Closes the directories a walk is done with. Closing costs the system
// about as much as opening, so when a processor is spare the thread that
// called Walk closes them (run), a batch at a time, instead of the workers,
// and between batches does the other work it is given. Otherwise a worker
// closes them through its own batch of directory calls (platform::DirBatch),
// a few at a time where the system takes several in one call.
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
    // At most `room` directories wait for the closer thread, or in all in
    // the batches of `threads` threads; each closed directory's handle goes
    // back to `budget`.
    DirCloser(HandleBudget& budget, size_t room, size_t threads = 1);
    // Closes whatever still waits.
    ~DirCloser();
    DirCloser(const DirCloser&) = delete;
    DirCloser& operator=(const DirCloser&) = delete;

    // Closes `dir` and gives its handle back: on the closer thread when one
    // runs and has room, otherwise through the calling thread's batch, if
    // it has one, otherwise now.
    void retire(platform::Dir dir);
    // Closes now what waits, the batch being closed and what the calling
    // thread's batch holds back, before returning.
    void closeWaiting();

    // The calling thread closes through `batch` from now on (none: no
    // more), holding back a few closes for the next batch. Whatever it held
    // back is closed first.
    void useBatch(platform::DirBatch* batch);
    // The calling thread's batch, if it uses one for this closer.
    platform::DirBatch* batchOfThread() const;
    // Closes now what the calling thread's batch holds back.
    void flushMine();
    // How many closes one thread's batch holds back (0: none; then a batch
    // of its own would take a descriptor for nothing).
    size_t threadRoom() const { return threadRoom_; }
    // Gives back the handles of `n` directories closed through a batch.
    void closed(size_t n) { budget_.give(static_cast<int64_t>(n)); }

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

    // At most this many closes held back by one thread's batch.
    static constexpr size_t kThreadBatch = 32;

    HandleBudget& budget_;
    const size_t room_;
    const size_t batchSize_;
    const size_t threadRoom_;  // closes one thread's batch holds back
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
