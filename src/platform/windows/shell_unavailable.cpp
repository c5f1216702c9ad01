// The desktop face on Windows needs a web view that this build does not
// carry yet: without arguments the program says so in a message box.
#include <windows.h>

#include <cstdlib>

#include "desktop/gui.h"

namespace dh {

void runGUI() {
    MessageBoxW(nullptr,
                L"This build of dirhound cannot open its window yet: the desktop face on Windows "
                L"is not available.\n\nRun dirhound from a command prompt with arguments, "
                L"for example: dirhound --help",
                L"dirhound", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    std::exit(1);
}

}  // namespace dh
