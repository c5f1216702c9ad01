// The platform layer: the interface between the shared code and the
// operating system, in three headers. This one holds paths, memory, console
// and process, the local zone and the desktop entry; fs.h what the walk
// needs from the file system; shell.h the desktop window. Everything above
// (options, matcher, walk, output, service, page) is platform-free; linux/
// and windows/ each implement all three. Beside these headers live the
// layer's shared part, built on them (local_time.h: local times and their
// texts), and no_desktop.cpp, the desktop entry of a build without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace dh::platform {

// ---- paths ---------------------------------------------------------------

// The separator that joins path elements ('/' on Linux, '\\' on Windows).
char separator();
// Characters at which an extension scan stops ('/' on Linux; '\\' and '/'
// on Windows).
bool isSeparator(char c);
// Absolute, lexically cleaned form of `path` (empty: the current directory).
Expected<std::string> absolutePath(std::string_view path);
// `dir` joined with `name` by one separator, none doubled after a root.
void joinPath(std::string& out, std::string_view dir, std::string_view name);

// ---- memory --------------------------------------------------------------

// Memory for large arrays that grow (a walk's matches and their text):
// mapped for them alone in whole large pages (2 MiB), backed by large pages
// where the system can, so that filling it costs one page fault per 2 MiB
// instead of one per 4 KiB, and grown by the system without copying where
// it can. Sizes are rounded up to what is mapped.
inline constexpr size_t kLargePage = size_t{2} << 20;
struct LargeBlock {
    void* data = nullptr;
    size_t size = 0;  // a multiple of kLargePage
};
// Whether a block is backed by large pages, or by small ones that are
// touched only as they are used: for a block that may stay nearly empty.
enum class Backing { LargePages, SmallPages };
// A block of `bytes` rounded up to a multiple of kLargePage; empty when the
// system has no memory to give.
LargeBlock allocateLarge(size_t bytes, Backing backing = Backing::LargePages);
// Grows `block` to at least `bytes`, keeping its contents; false, with
// `block` unchanged, when the system has no memory to give.
bool growLarge(LargeBlock& block, size_t bytes);
void freeLarge(LargeBlock& block);
// Has the system back [p, p + bytes), inside a large block, with memory
// now, without changing what it holds, so that the thread that fills it
// later takes no page faults there. Safe while other threads write there.
// Does nothing where the system has no such request.
void prefaultLarge(void* p, size_t bytes);
// Has every thread allocate from one heap. A heap of its own per thread
// reserves tens of megabytes of address space each; under an address-space
// limit (ulimit -v) making one can fail, and the C library then maps small
// allocations one by one until the limit ends the search. Call before any
// thread starts.
void shareOneHeap();

// ---- console and process -------------------------------------------------

// Process-wide set-up before anything else runs (on Windows: the arguments
// are replaced by their UTF-8 form). `args` excludes the program path.
void initProcess(std::vector<std::string>& args);

// Prepares the standard streams for command-line output (attaches to the
// parent's console on Windows; nothing on Linux).
void attachConsole();
// Releases any console before the desktop window opens.
void releaseConsole();
// The number of logical processors available to the process.
int processorCount();

// The local time zone's offset from UTC in seconds east at the instant
// `unixSeconds`, by the zone's rules for that date.
int32_t utcOffsetAt(int64_t unixSeconds);

// Writes bytes to standard output or standard error. Text going to a
// console is converted as the console needs it.
enum class Stream { Out, Err };
Status writeStream(Stream s, std::string_view bytes);

// Watches for the console interrupt (SIGINT, Ctrl+C): `onFirst` runs once on
// a watcher task at the first interrupt; later ones are absorbed until
// stop(), after which the default action is back. A process started with
// the interrupt ignored keeps ignoring it: `onFirst` never runs then.
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> onFirst);
    ~InterruptWatch();  // stops the watch
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    void stop();

private:
    struct Impl;
    Impl* impl_;
};

// The line of standard error that a terminal user sees being rewritten in
// place while a search runs. It is usable only when standard error is a
// terminal that can rewrite a line: not a file, a pipe or a null device,
// and not a terminal that says it cannot (TERM=dumb). On Windows it is a
// console, driven by virtual-terminal sequences where the console takes
// them and by the console's own calls otherwise. Calls come from one task
// at a time.
class StatusLine {
public:
    StatusLine();
    ~StatusLine();  // leaves the console's mode as it was found
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    bool usable() const;
    // The width of the terminal in character cells, as it is now.
    int columns() const;
    // Whether the program may draw now: the terminal's foreground job is
    // this process's (always so on Windows).
    bool foreground() const;
    // Replaces the line the cursor is on by `text`, which must fit in
    // columns() - 1 cells, and leaves the cursor after it.
    Status show(std::string_view text);
    // Blanks the line the cursor is on and leaves the cursor at its start.
    Status clear();

private:
    struct Impl;
    Impl* impl_;
};

// ---- desktop -------------------------------------------------------------

// The desktop face's entry: runs the window until it has been closed; fails
// when the shell cannot run.
using DesktopMain = Status (*)();
// The desktop face as this build carries it: on Linux a module inside the
// executable, loaded now (fails when GTK or WebKitGTK cannot be loaded); on
// Windows linked in. A build without the window fails with
// ErrorKind::Unsupported.
Expected<DesktopMain> desktopMain();

}  // namespace dh::platform
