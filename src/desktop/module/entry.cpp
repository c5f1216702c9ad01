// The desktop face as a loadable module: the command line never loads GTK
// and WebKit (whose start-up alone costs a quarter of a second and starts
// threads of their own); the executable loads this module only when it
// opens its window.
#include "desktop/gui.h"

extern "C" __attribute__((visibility("default"))) void dirhound_desktop_main() { dh::runGUI(); }
