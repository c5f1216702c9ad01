// The bare reference walk that the real walk is measured against: open each
// directory, read it with getdents64, push its subdirectories, close it;
// nothing else. Same sharing as the real walk (one stack, newest first, one
// mutex and condition variable), so the difference is the walk's own work.
//
//   walk_reference ROOT [THREADS] [RUNS]
//
// Prints per run the wall time, the directories read and the other entries
// seen, then the best and median time. Linux only.
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> stack;
    long pending = 0;
    std::atomic<long> dirs{0}, others{0}, errors{0};

    void push(std::string p) {
        {
            std::lock_guard l(mu);
            stack.push_back(std::move(p));
            ++pending;
        }
        cv.notify_one();
    }
    bool pop(std::string& out) {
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

void worker(Shared& s) {
    std::vector<char> buf(64 * 1024);
    std::string dir, child;
    long dirs = 0, others = 0;
    while (s.pop(dir)) {
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            s.errors.fetch_add(1);
            s.finish();
            continue;
        }
        ++dirs;
        for (;;) {
            long n = syscall(SYS_getdents64, fd, buf.data(), buf.size());
            if (n <= 0) break;
            for (long off = 0; off < n;) {
                auto* d = reinterpret_cast<Dirent64*>(buf.data() + off);
                off += d->d_reclen;
                const char* name = d->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                if (d->d_type == DT_DIR) {
                    child = dir;
                    if (child.back() != '/') child.push_back('/');
                    child.append(name);
                    s.push(child);
                } else {
                    ++others;
                }
            }
        }
        close(fd);
        s.finish();
    }
    s.dirs.fetch_add(dirs);
    s.others.fetch_add(others);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: walk_reference ROOT [THREADS] [RUNS]\n");
        return 2;
    }
    const std::string root = argv[1];
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        Shared s;
        s.stack.push_back(root);
        s.pending = 1;
        auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (int i = 0; i < threads; ++i) pool.emplace_back(worker, std::ref(s));
        for (auto& t : pool) t.join();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        times.push_back(ms);
        std::printf("run %d: %.1f ms  dirs=%ld others=%ld errors=%ld\n", r + 1, ms, s.dirs.load(),
                    s.others.load(), s.errors.load());
    }
    std::sort(times.begin(), times.end());
    std::printf("reference threads=%d best=%.1f ms median=%.1f ms\n", threads, times.front(),
                times[times.size() / 2]);
    return 0;
}
