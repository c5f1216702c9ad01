// Desktop mode: obtains the desktop face from the platform and runs it; a
// failure to start or run it ends the process with one log line.
#include "desktop/gui.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace dh {

namespace {

// "2026/03/05 14:07:09 text\n" in local time: the standard log form.
std::string logLine(const std::string& text) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (std::tm* lt = std::localtime(&now)) tm = *lt;
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
    return std::string(stamp) + " " + text + "\n";
}

}  // namespace

void runGUI() {
    Expected<platform::DesktopMain> desktop = platform::desktopMain();
    if (!desktop && desktop.error().is(ErrorKind::Unsupported)) {
        // A build without the window: a plain usage error, not a log line.
        (void)platform::writeStream(platform::Stream::Err, "error: " + desktop.error().text() + "\n");
        std::exit(1);
    }
    Status st = desktop ? (*desktop)() : Status(fail(desktop.error()));
    if (!st) {
        (void)platform::writeStream(platform::Stream::Err, logLine(st.error().text()));
        std::exit(1);
    }
}

}  // namespace dh
