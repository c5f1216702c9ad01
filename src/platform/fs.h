// The platform layer's file-system part (see platform.h): what the
// directory walk needs. Open a directory (relative to an open one, refusing
// links when asked), read its whole listing at once, look entries up, tell
// directories apart by identity, and say how many more handles the process
// may open. One implementation per platform; each answers "directory",
// "link" and "hidden" by its own rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace dh::platform {

// Kind flags of a listed or looked-up entry.
namespace kind {
inline constexpr uint8_t Directory = 0x01;  // a directory by itself; a link to one is not
inline constexpr uint8_t Link = 0x02;       // a link, to be followed or skipped (Windows: junctions too)
inline constexpr uint8_t Hidden = 0x04;     // hidden (Linux: the name begins with '.'; Windows: hidden or system)
}  // namespace kind

// Kind, size and last-write time of one entry. A directory's size is 0.
struct Info {
    uint8_t flags = 0;
    int64_t size = 0;
    FileTime mtime;
};

// An open directory; closed when destroyed or by close().
class Dir {
public:
    Dir() = default;
    explicit Dir(intptr_t handle) : handle_(handle) {}
    ~Dir() { close(); }
    Dir(Dir&& o) noexcept : handle_(o.handle_) { o.handle_ = -1; }
    Dir& operator=(Dir&& o) noexcept {
        if (this != &o) {
            close();
            handle_ = o.handle_;
            o.handle_ = -1;
        }
        return *this;
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;

    bool isOpen() const { return handle_ != -1; }
    intptr_t handle() const { return handle_; }
    void close();
    // Gives up the handle without closing it: someone else closes it.
    intptr_t release() { return std::exchange(handle_, -1); }

private:
    intptr_t handle_ = -1;  // a descriptor on Linux, a HANDLE on Windows
};

// One entry of a listing. `name` points into the Listing's own storage and
// stays valid until the Listing is read into again.
struct Entry {
    std::string_view name;
    uint8_t flags = 0;
    uint64_t id = 0;  // the entry's file id as the listing gives it (Linux: d_ino); 0: none
};

// The whole listing of one directory, without "." and "..". Meant to be
// reused for directory after directory, so its storage is allocated once.
struct Listing {
    std::vector<Entry> entries;
    std::vector<char> storage;  // names and raw records, owned by the platform
    std::vector<Info> infos;    // per entry, where the listing carries sizes and times
    uint64_t selfId = 0;        // the directory's own file id, from its entry "."; 0: none
};

// Whether opening a directory may pass through links.
enum class Links : bool { Refuse, Follow };

// Opens the directory at an absolute path, following links (the root of a
// walk). Works for paths longer than the system's path limit.
Expected<Dir> openDir(const std::string& path);
// Opens the directory `name` (one element) inside the open directory
// `parent`, in one call. With Links::Refuse a link is never entered: the
// open fails with ErrorKind::Link.
Expected<Dir> openDirAt(const Dir& parent, std::string_view name, Links links);
// Opens the relative path `path` (elements joined by the separator) below
// the open directory `base`, every element treated as openDirAt treats it.
// Any length.
Expected<Dir> openDirBelow(const Dir& base, std::string_view path, Links links);

// The directory calls of one thread, handed to the system several at a
// time where it takes several in one call (Linux: an io_uring of the
// thread's own), so that a walk pays the price of entering the system once
// per batch instead of once per directory. Where the system offers no such
// call, or refuses it (an old kernel, io_uring switched off, a container's
// seccomp profile), every call is made on its own, with the same results.
// Used by the thread that made it, and by no other.
class DirBatch {
public:
    // How the calls are made: several at a time where the system can, or
    // one at a time (tests compare the two).
    enum class Mode { Best, OneAtATime };
    explicit DirBatch(Mode mode = Mode::Best);
    // Closes what is still queued.
    ~DirBatch();
    DirBatch(const DirBatch&) = delete;
    DirBatch& operator=(const DirBatch&) = delete;

    // Whether calls go to the system several at a time. When they do not,
    // opening directories ahead of their turn saves nothing.
    bool batched() const { return batched_; }

    // How many closes may wait for the next batch (0: each is made at
    // once). Directories waiting to be closed are still open: the caller
    // counts them as such until a call says they have closed.
    void setCloseRoom(size_t room) { closeRoom_ = room; }

    // Opens each of `names` inside `parent`, as openDirAt would, into the
    // matching element of `out` (resized to fit). A directory that does
    // not open is left closed there, for the caller to open on its own and
    // learn why. Makes the waiting closes too. Returns how many directories
    // were closed meanwhile.
    size_t openEach(const Dir& parent, std::span<const std::string_view> names, Links links,
                    std::vector<Dir>& out);
    // Closes `dir`, now or with the next batch. Returns how many
    // directories were closed by this call (`dir` and those before it), 0
    // while it waits.
    size_t close(Dir&& dir);
    // Makes the waiting closes now. Returns how many directories closed.
    size_t flush();
    // Closes waiting for the next batch.
    size_t waiting() const { return waiting_; }

    struct Ring;  // the system's side, where there is one

private:
    // One call per name, made together with the waiting closes.
    template <class Prep, class Done>
    size_t eachName(std::span<const std::string_view> names, Prep&& prep, Done&& done);

    Ring* ring_ = nullptr;  // none: one call at a time
    bool batched_ = false;  // ring_ is there and has not failed
    size_t closeRoom_ = 0;
    size_t waiting_ = 0;
};

// Whether a directory at the absolute `path` is to be opened at all. A
// directory can be reached below an open parent at any depth, but Windows
// names nothing longer than 32,767 UTF-16 units, even in the \\?\ form: a
// directory deeper than that is not read under a path that no program can
// use, and counts as unreadable. Linux sets no such limit.
bool pathWithinLimit(std::string_view path);

// How many more files the process may have open at once now, or none when
// the platform sets no such limit.
std::optional<int64_t> handlesLeft();

// Reads the whole listing of `dir` (at `path`) into `out`, replacing what it
// held. Entries whose kind the listing cannot tell are looked up (links not
// followed); when even that fails they carry only the flags of their name.
// A listing that fails partway fails, with `out` holding the entries read
// before the failure.
Status readDir(const Dir& dir, const std::string& path, Listing& out);
// Whether listings carry every entry's size and time (Listing::infos), so
// that asking for them costs nothing more than the listing.
bool listingsCarryInfo();

// The information of listed entry `index` (links not followed): from the
// listing where it carries it, otherwise looked up in `dir`. `path` is the
// entry's full path.
Expected<Info> entryInfo(const Dir& dir, const Listing& listing, size_t index,
                         std::string_view path);

// A fresh look-up of entry `name` of `dir` (full path `path`), following links.
Expected<Info> lookupAt(const Dir& dir, std::string_view name, std::string_view path);
// A fresh look-up of an absolute path, following links. Failure text names
// the call and the path: "stat /x/y: no such file or directory".
Expected<Info> lookupPath(const std::string& path);

// The identity key of an open directory: equal for every path that reaches
// the same directory.
Expected<std::string> dirKey(const Dir& dir);

// A file system that shows each directory once, under its one name: a
// local disk's (Linux: ext2/3/4, XFS, tmpfs), never a network share, a FUSE
// or an overlay mount, which may show a link as a directory. Within it, and
// away from mount points, no directory is its own ancestor, and the key of
// a directory follows from the id of its own entry: keyOf(selfId) is what
// dirKey says of it. A subdirectory whose own id differs from its id in its
// parent's listing is a mount point: another file system, or a directory
// mounted a second time.
struct PlainTree {
    uint64_t device = 0;
    std::string keyOf(uint64_t id) const;
};
// The plain tree that the open directory `dir` lies in, or none when its
// file system is not one (or cannot be told).
std::optional<PlainTree> plainTree(const Dir& dir);

}  // namespace dh::platform
