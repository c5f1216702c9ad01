// Directories on Linux: opened with O_DIRECTORY, relative to an open parent
// where there is one (with O_NOFOLLOW or openat2's RESOLVE_NO_SYMLINKS when
// links are refused), listed with getdents64 into one growing buffer per
// reader, kinds from d_type; an entry is stat'ed only when the walk asks for
// its size and time or d_type cannot tell its kind.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string.h>

#include "platform/fs.h"
#include "platform/linux/fs_linux.h"
#include "platform/posix/system_error.h"

namespace dh::platform {

namespace {

// Room asked of each getdents64 call.
constexpr size_t kReadChunk = 64 * 1024;
// Longest relative path handed to one openat when a path is opened in steps;
// well below PATH_MAX, and every name is at most NAME_MAX bytes.
constexpr size_t kStepLimit = 3000;

// The record getdents64 fills; glibc declares no wrapper for it.
struct LinuxDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// The position ext4 gives the last entry of a directory, for the read after
// it: hashes that would take this value are moved off it, so no other entry
// ends with it, and a read from there returns nothing. (Other file systems
// mark the end otherwise, or not at all: their listings end at an empty read.)
constexpr int64_t kEndOfDirectory = INT64_MAX;

// The position for the next read of the last record in [from, to).
int64_t lastPosition(const char* from, const char* to) {
    const LinuxDirent64* last = nullptr;
    for (const char* p = from; p < to; p += reinterpret_cast<const LinuxDirent64*>(p)->d_reclen)
        last = reinterpret_cast<const LinuxDirent64*>(p);
    return last ? last->d_off : 0;
}

// `name` as a C string; names are at most NAME_MAX bytes.
struct CName {
    char buf[NAME_MAX + 1];
    bool ok;
    explicit CName(std::string_view name) : ok(name.size() <= NAME_MAX) {
        if (!ok) return;
        std::memcpy(buf, name.data(), name.size());
        buf[name.size()] = '\0';
    }
};

bool isHiddenName(std::string_view name) { return !name.empty() && name[0] == '.'; }

uint8_t flagsOfMode(mode_t mode) {
    if (S_ISDIR(mode)) return kind::Directory;
    if (S_ISLNK(mode)) return kind::Link;
    return 0;
}

Info infoOf(const struct stat& st, std::string_view name) {
    Info info;
    info.flags = flagsOfMode(st.st_mode);
    if (isHiddenName(name)) info.flags |= kind::Hidden;
    info.size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    info.mtime = FileTime{static_cast<int64_t>(st.st_mtim.tv_sec),
                          static_cast<int32_t>(st.st_mtim.tv_nsec), true};
    return info;
}

std::string_view baseName(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Opening a link as a directory without following it fails with ENOTDIR
// (O_DIRECTORY wins over O_NOFOLLOW): tell it by ELOOP, as openat2 does.
int refusedErrno(int at, const char* rel, int err) {
    struct stat st;
    if (err == ENOTDIR && ::fstatat(at, rel, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
    return err;
}

// Cleared once the kernel has said it has no openat2 (before Linux 5.6).
std::atomic<bool> haveOpenat2{true};

// Opens the relative path `rel` below `base` in one call. Refusing links,
// every element is checked: openat2 with RESOLVE_NO_SYMLINKS, or without
// openat2 one openat with O_NOFOLLOW per element.
int openRelative(int base, const char* rel, bool refuse) {
    if (!refuse) return ::openat(base, rel, kDirOpenFlags);
    if (haveOpenat2.load(std::memory_order_relaxed)) {
        struct open_how how {};
        how.flags = static_cast<uint64_t>(kDirOpenFlags);
        how.resolve = RESOLVE_NO_SYMLINKS;
        long fd = ::syscall(SYS_openat2, base, rel, &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno != ENOSYS) {
            errno = refusedErrno(base, rel, errno);
            return -1;
        }
        haveOpenat2.store(false, std::memory_order_relaxed);
    }
    if (!std::strchr(rel, '/')) {
        int fd = ::openat(base, rel, kDirOpenFlags | O_NOFOLLOW);
        if (fd < 0) errno = refusedErrno(base, rel, errno);
        return fd;
    }
    std::string element;
    int fd = base;
    for (const char* p = rel; fd >= 0 && *p;) {
        const char* end = std::strchr(p, '/');
        if (!end) end = p + std::strlen(p);
        element.assign(p, end);
        p = *end ? end + 1 : end;
        if (element.empty()) continue;
        int next = ::openat(fd, element.c_str(), kDirOpenFlags | O_NOFOLLOW);
        if (next < 0) errno = refusedErrno(fd, element.c_str(), errno);
        if (fd != base) {
            int err = errno;
            ::close(fd);
            errno = err;
        }
        fd = next;
    }
    return fd == base ? ::openat(base, ".", kDirOpenFlags) : fd;
}

// Opens the relative path `rel` below `base`, a few thousand bytes at a
// time so that each call stays within PATH_MAX, each step relative to the
// one before.
int openInSteps(int base, std::string_view rel, bool refuse) {
    std::string chunk;
    int fd = base;
    size_t i = 0;
    for (;;) {
        while (i < rel.size() && rel[i] == '/') ++i;
        if (i >= rel.size()) break;
        chunk.clear();
        while (i < rel.size()) {
            size_t end = rel.find('/', i);
            if (end == std::string_view::npos) end = rel.size();
            size_t len = end - i;
            if (!chunk.empty() && chunk.size() + 1 + len > kStepLimit) break;
            if (!chunk.empty()) chunk.push_back('/');
            chunk.append(rel, i, len);
            i = end;
            while (i < rel.size() && rel[i] == '/') ++i;
        }
        int next = openRelative(fd, chunk.c_str(), refuse);
        if (fd != base) {
            int err = errno;
            ::close(fd);
            errno = err;
        }
        fd = next;
        if (fd < 0) return fd;
    }
    return fd == base ? ::openat(base, ".", kDirOpenFlags) : fd;
}

int openPath(const std::string& path) {
    if (path.size() < PATH_MAX) {
        int fd = ::open(path.c_str(), kDirOpenFlags);
        if (fd >= 0 || errno != ENAMETOOLONG) return fd;
    }
    int root = ::open("/", kDirOpenFlags);
    if (root < 0) return root;
    int fd = openInSteps(root, path, false);
    int err = errno;
    ::close(root);
    errno = err;
    return fd;
}

// The failure of an open that refused links: a link met is its own kind.
Error openError(std::string_view path, int err, bool refuse) {
    Error e = sysError("open", path, err);
    if (refuse && err == ELOOP) return Error(e.text(), ErrorKind::Link);
    return e;
}

}  // namespace

void Dir::close() {
    if (handle_ != -1) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

Expected<Dir> openDir(const std::string& path) {
    int fd = openPath(path);
    if (fd < 0) return fail(sysError("open", path, errno));
    return Dir(fd);
}

Expected<Dir> openDirAt(const Dir& parent, std::string_view name, Links links) {
    const bool refuse = links == Links::Refuse;
    CName c(name);
    if (!c.ok) return fail(sysError("open", name, ENAMETOOLONG));
    const int at = static_cast<int>(parent.handle());
    int fd = ::openat(at, c.buf, kDirOpenFlags | (refuse ? O_NOFOLLOW : 0));
    if (fd < 0) return fail(openError(name, refuse ? refusedErrno(at, c.buf, errno) : errno, refuse));
    return Dir(fd);
}

Expected<Dir> openDirBelow(const Dir& base, std::string_view path, Links links) {
    const bool refuse = links == Links::Refuse;
    const int at = static_cast<int>(base.handle());
    int fd;
    if (path.size() < PATH_MAX) {
        std::string rel(path);
        fd = openRelative(at, rel.c_str(), refuse);
        if (fd < 0 && errno == ENAMETOOLONG) fd = openInSteps(at, path, refuse);
    } else {
        fd = openInSteps(at, path, refuse);
    }
    if (fd < 0) return fail(openError(path, errno, refuse));
    return Dir(fd);
}

bool pathWithinLimit(std::string_view) { return true; }

// getdents64 gives names and kinds only.
bool listingsCarryInfo() { return false; }

std::optional<PlainTree> plainTree(const Dir& dir) {
    // File systems that neither follow links for their reader nor show a
    // directory under two names (no network share, FUSE or overlay).
    constexpr __fsword_t kExt = 0xEF53, kXfs = 0x58465342, kTmpfs = 0x01021994;
    const int fd = static_cast<int>(dir.handle());
    struct statfs fs;
    struct stat st;
    if (::fstatfs(fd, &fs) != 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    if (fs.f_type != kExt && fs.f_type != kXfs && fs.f_type != kTmpfs) return std::nullopt;
    return PlainTree{static_cast<uint64_t>(st.st_dev)};
}

std::optional<int64_t> handlesLeft() {
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return std::nullopt;
    // Descriptors open now: the entries of /proc/self/fd, less the one
    // that lists them. Without /proc, assume the three standard streams.
    int64_t open = 3;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        open = -1;
        while (const struct dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++open;
        ::closedir(d);
        if (open < 0) open = 3;
    }
    return static_cast<int64_t>(rl.rlim_cur) - open;
}

Status readDir(const Dir& dir, const std::string& path, Listing& out) {
    const int fd = static_cast<int>(dir.handle());
    std::vector<char>& buf = out.storage;
    out.entries.clear();
    out.infos.clear();
    out.selfId = 0;

    // Read every record first: names are pointed into the buffer, which may
    // still move while it grows. A short read does not end the listing: a
    // pending signal (a stop, a debugger) can cut any read short. What ends
    // it is a read that returns nothing, or a last record whose position
    // for the next read is the end mark (kEndOfDirectory), which saves the
    // empty read on most directories. A read that fails keeps the records
    // read before it (a network file system or a damaged disk can fail
    // partway).
    size_t used = 0;
    int failed = 0;
    for (;;) {
        if (buf.size() - used < kReadChunk) buf.resize(used + kReadChunk);
        long n = ::syscall(SYS_getdents64, fd, buf.data() + used, buf.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed = errno;
            break;
        }
        if (n == 0) break;
        const size_t from = used;
        used += static_cast<size_t>(n);
        if (lastPosition(buf.data() + from, buf.data() + used) == kEndOfDirectory) break;
    }

    for (size_t off = 0; off < used;) {
        auto* d = reinterpret_cast<LinuxDirent64*>(buf.data() + off);
        off += d->d_reclen;
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            if (name[1] == '\0') out.selfId = d->d_ino;
            continue;
        }
        Entry e;
        e.name = std::string_view(name, std::strlen(name));
        e.id = d->d_ino;
        switch (d->d_type) {
        case DT_DIR:
            e.flags = kind::Directory;
            break;
        case DT_LNK:
            e.flags = kind::Link;
            break;
        case DT_UNKNOWN: {
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) e.flags = flagsOfMode(st.st_mode);
            break;
        }
        default:
            break;
        }
        if (name[0] == '.') e.flags |= kind::Hidden;
        out.entries.push_back(e);
    }
    if (failed) return fail(sysError("readdirent", path, failed));
    return {};
}

Expected<Info> entryInfo(const Dir& dir, const Listing& listing, size_t index, std::string_view path) {
    const Entry& e = listing.entries[index];
    CName c(e.name);
    struct stat st;
    if (!c.ok) return fail(sysError("lstat", path, ENAMETOOLONG));
    if (::fstatat(static_cast<int>(dir.handle()), c.buf, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(sysError("lstat", path, errno));
    return infoOf(st, e.name);
}

Expected<Info> lookupAt(const Dir& dir, std::string_view name, std::string_view path) {
    CName c(name);
    struct stat st;
    if (!c.ok) return fail(sysError("stat", path, ENAMETOOLONG));
    if (::fstatat(static_cast<int>(dir.handle()), c.buf, &st, 0) != 0)
        return fail(sysError("stat", path, errno));
    return infoOf(st, name);
}

Expected<Info> lookupPath(const std::string& path) {
    struct stat st;
    if (path.size() < PATH_MAX) {
        if (::stat(path.c_str(), &st) == 0) return infoOf(st, baseName(path));
        if (errno != ENAMETOOLONG) return fail(sysError("stat", path, errno));
    }
    // Too long for one call: open the parent in steps, then look the last
    // element up inside it.
    size_t slash = path.rfind('/');
    std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    int fd = openPath(parent);
    if (fd < 0) return fail(sysError("stat", path, errno));
    std::string last = path.substr(slash + 1);
    int rc = ::fstatat(fd, last.empty() ? "." : last.c_str(), &st, 0);
    int err = errno;
    ::close(fd);
    if (rc != 0) return fail(sysError("stat", path, err));
    return infoOf(st, last);
}

}  // namespace dh::platform
