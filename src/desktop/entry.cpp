// The desktop face's entry, by the name the platform looks for
// (platform::desktopMain). On Linux it is the one symbol the desktop module
// exports (entry.map), so the command line never loads GTK and WebKit
// (whose start-up alone costs a quarter of a second and starts threads of
// their own); on Windows it is linked into the executable.
#include "desktop/app.h"

extern "C" dh::Status dirhound_desktop_main() {
    return dh::runDesktopApp();
}
