// Opens the desktop face: the desktop module is carried inside the
// executable and loaded from memory, so the program stays one file while the
// command line starts without GTK and WebKit.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "desktop/gui.h"
#include "platform/linux/window_help.h"
#include "platform/platform.h"

extern "C" const char dirhound_desktop_module_start[];
extern "C" const char dirhound_desktop_module_end[];

namespace dh {

namespace {

[[noreturn]] void failStart(const std::string& what) {
    // The standard log form: local date and time, then the failure.
    char stamp[32] = "";
    time_t now = time(nullptr);
    struct tm tm {};
    if (localtime_r(&now, &tm)) strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
    (void)platform::writeStream(platform::Stream::Err, std::string(stamp) + what + "\n");
    std::exit(1);
}

}  // namespace

void runGUI() {
    const size_t size = static_cast<size_t>(dirhound_desktop_module_end - dirhound_desktop_module_start);
    int fd = memfd_create("dirhound-desktop", MFD_CLOEXEC);
    if (fd < 0) failStart(std::string("desktop module: memfd_create: ") + std::strerror(errno));
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, dirhound_desktop_module_start + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failStart(std::string("desktop module: write: ") + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Most often GTK or WebKitGTK is not installed: the package only
    // recommends them, so that the command line runs on a server.
    if (!module)
        failStart(std::string("cannot open the window: ") + dlerror() + ": " +
                  std::string(platform::kUseTheCommandLine));
    close(fd);
    auto entry = reinterpret_cast<void (*)()>(dlsym(module, "dirhound_desktop_main"));
    if (!entry) failStart(std::string("desktop module: ") + dlerror());
    entry();
}

}  // namespace dh
