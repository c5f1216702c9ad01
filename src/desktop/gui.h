// The desktop face: opens the window and runs until it is closed.
#pragma once

namespace dh {

// Returns when the window has been closed; on a failure of the shell it
// writes one log line to standard error and ends the process with status 1.
void runGUI();

}  // namespace dh
