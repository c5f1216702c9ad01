// Stand-in for builds without the desktop shell.
#include <cstdlib>

#include "desktop/gui.h"
#include "platform/platform.h"

namespace dh {

void runGUI() {
    (void)platform::writeStream(platform::Stream::Err,
                                "error: this build of dirhound has no desktop window; "
                                "run 'dirhound --help' for the command line\n");
    std::exit(1);
}

}  // namespace dh
