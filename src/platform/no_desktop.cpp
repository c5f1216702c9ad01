// The desktop face of a build made without the window (DIRHOUND_DESKTOP=OFF).
#include "platform/platform.h"

namespace dh::platform {

Expected<DesktopMain> desktopMain() {
    return fail("this build of dirhound has no desktop window; run 'dirhound --help' for the command line",
                ErrorKind::Unsupported);
}

}  // namespace dh::platform
