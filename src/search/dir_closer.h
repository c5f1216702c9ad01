// Closes directories on behalf of the walk's workers. Closing a directory
// costs the kernel nearly as much as opening it, and the thread that called
// Walk has nothing else to do while the workers read, so that thread does
// the closing and the workers go straight on to the next directory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/fs.h"

namespace dh::walk {

class DirCloser {
public:
    DirCloser() = default;
    DirCloser(const DirCloser&) = delete;
    DirCloser& operator=(const DirCloser&) = delete;
    ~DirCloser();

    // From now on add() closes at once and run() returns at once: for
    // walks whose workers keep every core busy.
    void closeInline();

    // Takes `dir` to be closed by run(); closes it at once when many wait
    // already, or when run() has ended.
    void add(std::unique_ptr<const platform::Dir> dir);

    // Closes what is added until finish() has been called and nothing is
    // left.
    void run();

    // Closes, on the calling thread, the directories waiting now: for a
    // worker that may open no more files.
    void closeWaiting();

    // No more directories will come; run() returns once it has closed the
    // ones waiting.
    void finish();

private:
    // Handed over in batches, so a worker wakes the closer once per batch.
    static constexpr size_t kBatch = 32;
    // Beyond this many waiting, a worker closes its own directory: the
    // number of descriptors open at once stays bounded.
    static constexpr size_t kMaxWaiting = 256;

    std::mutex mu_;
    std::condition_variable cv_;    // directories to close, or finish()
    std::condition_variable idle_;  // run() has closed its batch
    std::vector<std::unique_ptr<const platform::Dir>> waiting_;
    bool busy_ = false;  // run() is closing a batch
    bool finished_ = false;
    bool ended_ = false;  // run() has returned
};

}  // namespace dh::walk
