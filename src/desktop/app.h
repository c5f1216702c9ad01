// The desktop face proper: the search service, the shell application with
// the embedded page, the registry and the window.
#pragma once

#include "base/error.h"

namespace dh {

// Runs the window on the calling thread until it has been closed; fails
// when the shell cannot run. Searches still running when the window closes
// end with the process: this then ends the process itself, with status 0.
Status runDesktopApp();

}  // namespace dh
