// Directories on Linux: opened with O_DIRECTORY, listed with getdents64 into
// one growing buffer per reader, kinds from d_type; an entry is stat'ed only
// when the walk asks for its size and time or d_type cannot tell its kind.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string.h>

#include "platform/fs.h"

namespace dh::platform {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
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

// "open /x: permission denied": the call, the path and the lower-cased
// system message.
Error sysError(const char* op, std::string_view path, int err) {
    std::string text(op);
    text.push_back(' ');
    text.append(path);
    text.append(": ");
    // strerrordesc_np: the same text as strerror, and safe on any thread.
    const char* msg = strerrordesc_np(err);
    if (!msg) msg = "unknown error";
    for (const char* p = msg; *p; ++p)
        text.push_back(*p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p);
    return Error(std::move(text), err == EMFILE || err == ENFILE ? ErrorKind::NoHandles : ErrorKind::Generic);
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
    if (S_ISDIR(mode)) return kind::Directory | kind::DirAttr;
    if (S_ISLNK(mode)) return kind::Symlink;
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

// Opens an absolute path too long for one open(): from "/" downwards, a
// few components at a time, each step relative to the previous one.
int openInSteps(const std::string& path) {
    int fd = ::open("/", kOpenFlags);
    std::string chunk;
    size_t i = 0;
    while (fd >= 0) {
        while (i < path.size() && path[i] == '/') ++i;
        if (i >= path.size()) break;
        chunk.clear();
        while (i < path.size()) {
            size_t end = path.find('/', i);
            if (end == std::string::npos) end = path.size();
            size_t len = end - i;
            if (!chunk.empty() && chunk.size() + 1 + len > kStepLimit) break;
            if (!chunk.empty()) chunk.push_back('/');
            chunk.append(path, i, len);
            i = end;
            while (i < path.size() && path[i] == '/') ++i;
        }
        int next = ::openat(fd, chunk.c_str(), kOpenFlags);
        int err = errno;
        ::close(fd);
        errno = err;
        fd = next;
    }
    return fd;
}

int openPath(const std::string& path) {
    if (path.size() < PATH_MAX) {
        int fd = ::open(path.c_str(), kOpenFlags);
        if (fd >= 0 || errno != ENAMETOOLONG) return fd;
    }
    return openInSteps(path);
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

Expected<Dir> openDirAt(const Dir& parent, std::string_view name) {
    CName c(name);
    if (!c.ok) return fail(sysError("open", name, ENAMETOOLONG));
    int fd = ::openat(static_cast<int>(parent.handle()), c.buf, kOpenFlags);
    if (fd < 0) return fail(sysError("open", name, errno));
    return Dir(fd);
}

Status readDir(const Dir& dir, const std::string& path, Listing& out) {
    const int fd = static_cast<int>(dir.handle());
    std::vector<char>& buf = out.storage;
    out.entries.clear();
    out.infos.clear();

    // Read every record first: names are pointed into the buffer, which may
    // still move while it grows. Only a read that returns nothing ends the
    // listing: a pending signal (a stop, a debugger) can cut any read short.
    size_t used = 0;
    for (;;) {
        if (buf.size() - used < kReadChunk) buf.resize(used + kReadChunk);
        long n = ::syscall(SYS_getdents64, fd, buf.data() + used, buf.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(sysError("readdirent", path, errno));
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }

    for (size_t off = 0; off < used;) {
        auto* d = reinterpret_cast<LinuxDirent64*>(buf.data() + off);
        off += d->d_reclen;
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        Entry e;
        e.name = std::string_view(name, std::strlen(name));
        switch (d->d_type) {
        case DT_DIR:
            e.flags = kind::Directory | kind::DirAttr;
            break;
        case DT_LNK:
            e.flags = kind::Symlink;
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

Expected<std::string> dirKey(const Dir& dir) {
    struct stat st;
    if (::fstat(static_cast<int>(dir.handle()), &st) != 0) return fail(sysError("fstat", "", errno));
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%llu:%llu", static_cast<unsigned long long>(st.st_dev),
                          static_cast<unsigned long long>(st.st_ino));
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace dh::platform
