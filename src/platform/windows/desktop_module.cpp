// The desktop face on Windows: linked into the executable (WebView2 itself
// is found at run time, so linking it costs the command line nothing).
#include "platform/platform.h"

extern "C" dh::Status dirhound_desktop_main();

namespace dh::platform {

Expected<DesktopMain> desktopMain() { return &dirhound_desktop_main; }

}  // namespace dh::platform
