// The desktop face on Linux: a module carried inside the executable and
// loaded from memory when the window opens, so the program stays one file
// while the command line starts without GTK and WebKit.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/system_error.h"
#include "platform/linux/window_help.h"
#include "platform/platform.h"

extern "C" const char dirhound_desktop_module_start[];
extern "C" const char dirhound_desktop_module_end[];

namespace dh::platform {

Expected<DesktopMain> desktopMain() {
    const size_t size = static_cast<size_t>(dirhound_desktop_module_end - dirhound_desktop_module_start);
    int fd = memfd_create("dirhound-desktop", MFD_CLOEXEC);
    if (fd < 0) return fail("desktop module: memfd_create: " + systemMessage(errno));
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, dirhound_desktop_module_start + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string text = "desktop module: write: " + systemMessage(errno);
            close(fd);
            return fail(std::move(text));
        }
        done += static_cast<size_t>(n);
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    close(fd);
    // Most often GTK or WebKitGTK is not installed: the package only
    // recommends them, so that the command line runs on a server.
    if (!module)
        return fail(std::string("cannot open the window: ") + dlerror() + ": " + std::string(kUseTheCommandLine));
    auto entry = reinterpret_cast<DesktopMain>(dlsym(module, "dirhound_desktop_main"));
    if (!entry) return fail(std::string("desktop module: ") + dlerror());
    return entry;
}

}  // namespace dh::platform
