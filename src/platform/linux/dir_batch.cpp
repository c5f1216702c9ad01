// Directory calls in batches on Linux: an io_uring per thread, through
// which opens (IORING_OP_OPENAT) and closes (IORING_OP_CLOSE) go to the
// kernel several at a time. Entering the kernel costs about as much as a
// small call itself, several times more in a virtual machine, and a walk
// makes two of these per directory. (Look-ups are not batched: the ring
// hands every statx to a kernel worker thread, which costs more than the
// call it saves.) Without a ring (a kernel before 5.6, io_uring switched
// off, a seccomp profile that refuses it, a ring that cannot be mapped)
// every call is made on its own.
#include <fcntl.h>
#include <liburing.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/fs.h"
#include "platform/linux/fs_linux.h"

namespace dh::platform {

namespace {

// Room for this many calls at a time: a batch of closes and a directory's
// subdirectories fit, and a longer list goes in parts.
constexpr unsigned kEntries = 64;
// The completion of a close carries this instead of an index.
constexpr uint64_t kCloseTag = ~uint64_t{0};
// How many times in a row the ring may take nothing (short of memory in
// the kernel) before it is given up.
constexpr int kMostRefusals = 1000;

}  // namespace

struct DirBatch::Ring {
    io_uring ring;
    unsigned inflight = 0;                  // submitted, completion not yet reaped
    std::vector<char> names;                // the names of the calls being made, each ended by a NUL
};

namespace {

// A ring that takes opens and closes, or none.
bool setUp(io_uring& ring) {
    io_uring_params params{};
    // Every call of a batch is made even when one before it fails (Linux
    // 5.18); earlier kernels stop at a failure, and the rest is submitted again.
    params.flags = IORING_SETUP_SUBMIT_ALL;
    if (io_uring_queue_init_params(kEntries, &ring, &params) < 0) {
        params = {};
        if (io_uring_queue_init_params(kEntries, &ring, &params) < 0) return false;
    }
    io_uring_probe* probe = io_uring_get_probe_ring(&ring);
    const bool takes = probe && io_uring_opcode_supported(probe, IORING_OP_OPENAT) &&
                       io_uring_opcode_supported(probe, IORING_OP_CLOSE);
    if (probe) io_uring_free_probe(probe);
    if (!takes) io_uring_queue_exit(&ring);
    return takes;
}

// Submits what waits in the ring and reaps every completion. Closes are
// counted; any other call's result goes to `done(index, result)`. Should
// the ring itself fail (nothing the walk does makes it fail), the calls
// still in it are left there and false is returned.
template <class Done>
bool drain(DirBatch::Ring& r, size_t& closed, Done&& done) {
    int refusals = 0;
    while (io_uring_sq_ready(&r.ring) > 0 || r.inflight > 0) {
        const unsigned ready = io_uring_sq_ready(&r.ring);
        if (ready > 0) {
            // One entry into the kernel: submit, and wait for all of it
            // (most calls complete before the submission returns).
            const int n = io_uring_submit_and_wait(&r.ring, r.inflight + ready);
            if (n > 0) {
                r.inflight += static_cast<unsigned>(n);
                refusals = 0;
            } else if (n == 0 || n == -EINTR || n == -EAGAIN || n == -EBUSY || n == -ENOMEM) {
                if (++refusals > kMostRefusals) return false;
            } else {
                return false;
            }
        } else {
            io_uring_cqe* cqe = nullptr;
            const int e = io_uring_wait_cqe(&r.ring, &cqe);
            if (e < 0 && e != -EINTR && e != -EAGAIN) return false;
        }
        unsigned head;
        unsigned seen = 0;
        io_uring_cqe* cqe;
        io_uring_for_each_cqe(&r.ring, head, cqe) {
            ++seen;
            if (cqe->user_data == kCloseTag)
                ++closed;
            else
                done(static_cast<size_t>(cqe->user_data), cqe->res);
        }
        io_uring_cq_advance(&r.ring, seen);
        r.inflight -= seen;
    }
    return true;
}

}  // namespace

DirBatch::DirBatch(Mode mode) {
    if (mode == Mode::OneAtATime) return;
    auto* r = new (std::nothrow) Ring;
    if (!r) return;
    if (!setUp(r->ring)) {
        delete r;
        return;
    }
    ring_ = r;
    batched_ = true;
}

DirBatch::~DirBatch() {
    if (!ring_) return;
    flush();
    // A ring that failed keeps what waited in it: the descriptors it was to
    // close stay open rather than risk closing one twice.
    io_uring_queue_exit(&ring_->ring);
    delete ring_;
}

size_t DirBatch::flush() {
    if (!batched_ || waiting_ == 0) return 0;
    size_t closed = 0;
    // Should the ring itself fail, what waits in it is abandoned, and from
    // now on each call is made on its own.
    if (!drain(*ring_, closed, [](size_t, int) {})) batched_ = false;
    waiting_ -= std::min(waiting_, closed);
    return closed;
}

size_t DirBatch::close(Dir&& dir) {
    if (!dir.isOpen()) return 0;
    if (!batched_ || closeRoom_ == 0) {
        dir.close();
        return 1;
    }
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_->ring);
    size_t closed = 0;
    if (!sqe) {
        closed = flush();
        if (!batched_ || !(sqe = io_uring_get_sqe(&ring_->ring))) {
            dir.close();
            return closed + 1;
        }
    }
    io_uring_prep_close(sqe, static_cast<int>(dir.release()));
    io_uring_sqe_set_data64(sqe, kCloseTag);
    ++waiting_;
    if (waiting_ >= closeRoom_) closed += flush();
    return closed;
}

// One call per name, `prep(sqe, index, name as a C string)`, made together
// with the waiting closes; `done(index, result)` for each answer.
template <class Prep, class Done>
size_t DirBatch::eachName(std::span<const std::string_view> names, Prep&& prep, Done&& done) {
    // The names with their NULs, in place before the first is submitted:
    // the kernel reads each when its call is submitted.
    Ring& r = *ring_;
    size_t total = 0;
    for (std::string_view n : names) total += n.size() + 1;
    r.names.resize(total);
    size_t closed = 0;
    bool failed = false;
    char* next = r.names.data();
    for (size_t i = 0; i < names.size() && !failed; ++i) {
        std::string_view n = names[i];
        if (n.empty() || n.size() > NAME_MAX) continue;  // no answer: the caller learns why on its own
        std::memcpy(next, n.data(), n.size());
        next[n.size()] = '\0';
        io_uring_sqe* sqe = io_uring_get_sqe(&r.ring);
        if (!sqe) {
            failed = !drain(r, closed, done);
            if (failed || !(sqe = io_uring_get_sqe(&r.ring))) break;
        }
        prep(sqe, i, next);
        io_uring_sqe_set_data64(sqe, i);
        next += n.size() + 1;
    }
    if (!failed) failed = !drain(r, closed, done);
    if (failed) batched_ = false;  // what waits in it is abandoned, as in flush
    waiting_ -= std::min(waiting_, closed);
    return closed;
}

size_t DirBatch::openEach(const Dir& parent, std::span<const std::string_view> names, Links links,
                          std::vector<Dir>& out) {
    out.clear();
    out.resize(names.size());
    if (!batched_) {
        for (size_t i = 0; i < names.size(); ++i)
            if (auto d = openDirAt(parent, names[i], links)) out[i] = std::move(*d);
        return 0;
    }
    const int at = static_cast<int>(parent.handle());
    const int flags = kDirOpenFlags | (links == Links::Refuse ? O_NOFOLLOW : 0);
    return eachName(
        names, [&](io_uring_sqe* sqe, size_t, const char* name) { io_uring_prep_openat(sqe, at, name, flags, 0); },
        [&out](size_t i, int res) {
            if (res >= 0 && i < out.size()) out[i] = Dir(res);
        });
}

}  // namespace dh::platform
