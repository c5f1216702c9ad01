// The stack of directories the walk's workers share: the directories still
// to be read, newest first, and how many are pushed and not yet finished,
// so that the walk is complete exactly when that count reaches 0.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "search/dir_handles.h"

namespace dh::walk {

// A directory waiting to be read.
struct DirTask {
    std::string path;                 // absolute
    std::shared_ptr<OpenDir> parent;  // kept open for it, or none
    size_t nameAt = 0;                // where the last element starts in `path`; 0 for the root
};

class DirStack {
public:
    // Starts with `root` alone, pending.
    explicit DirStack(DirTask root);

    // Adds a directory. True when no worker was waiting for one.
    bool push(DirTask task);
    // Takes the newest directory into `out`, waiting while the stack is
    // empty and directories are being read; false once the walk is complete.
    bool pop(DirTask& out);
    // A directory taken by pop is done with: read, or given up.
    void finish();

private:
    std::mutex mu_;
    std::condition_variable cv_;  // tasks_ or pending_ changed
    std::vector<DirTask> tasks_;
    int64_t pending_ = 0;  // in tasks_ or being read
    int64_t idle_ = 0;     // workers waiting in pop
};

}  // namespace dh::walk
