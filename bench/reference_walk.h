// The bare reference walk that the real walk is measured against: open each
// directory relative to its parent (kept open until its last subdirectory
// has opened), read it with getdents64 into 64 KiB until a read returns
// nothing, push its subdirectories, close it; nothing else, one system call
// each. It shares work as the real walk does (one stack, newest first, one
// mutex and condition variable), so the difference between the two is the
// walk's own work per entry and how it calls the system. Linux only.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dh::bench {

struct ReferenceCounts {
    long dirs = 0;    // directories read
    long others = 0;  // entries that are not directories
    long errors = 0;  // directories that failed to open
};

namespace detail {

struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// An open directory, closed when the last subdirectory opened relative to
// it lets go of it.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

struct Task {
    std::shared_ptr<Fd> parent;  // none: `name` is the root's whole path
    std::string name;
};

struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Task> stack;
    long pending = 0;
    std::atomic<long> dirs{0}, others{0}, errors{0};

    void push(Task t) {
        {
            std::lock_guard l(mu);
            stack.push_back(std::move(t));
            ++pending;
        }
        cv.notify_one();
    }
    bool pop(Task& out) {
        std::unique_lock l(mu);
        while (stack.empty() && pending > 0) cv.wait(l);
        if (stack.empty()) return false;
        out = std::move(stack.back());
        stack.pop_back();
        return true;
    }
    void finish() {
        std::lock_guard l(mu);
        if (--pending == 0) cv.notify_all();
    }
};

inline void worker(Shared& s) {
    std::vector<char> buf(64 * 1024);
    Task task;
    long dirs = 0, others = 0;
    while (s.pop(task)) {
        const int at = task.parent ? task.parent->fd : AT_FDCWD;
        auto self = std::make_shared<Fd>(openat(at, task.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        task.parent.reset();
        if (self->fd < 0) {
            s.errors.fetch_add(1);
            s.finish();
            continue;
        }
        ++dirs;
        for (;;) {
            long n = syscall(SYS_getdents64, self->fd, buf.data(), buf.size());
            if (n <= 0) break;
            for (long off = 0; off < n;) {
                auto* d = reinterpret_cast<Dirent64*>(buf.data() + off);
                off += d->d_reclen;
                const char* name = d->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                if (d->d_type == DT_DIR)
                    s.push(Task{self, name});
                else
                    ++others;
            }
        }
        self.reset();  // closed here unless a subdirectory waits for it
        s.finish();
    }
    s.dirs.fetch_add(dirs);
    s.others.fetch_add(others);
}

}  // namespace detail


// Walks the tree below the absolute `root` with `threads` threads.
inline ReferenceCounts referenceWalk(const std::string& root, int threads) {
    detail::Shared s;
    s.stack.push_back(detail::Task{nullptr, root});
    s.pending = 1;
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back(detail::worker, std::ref(s));
    for (auto& t : pool) t.join();
    return {s.dirs.load(), s.others.load(), s.errors.load()};
}

}  // namespace dh::bench
