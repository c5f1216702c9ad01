// Process entry: chooses the face from the arguments alone.
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cli/identify.h"
#include "desktop/gui.h"
#include "platform/platform.h"

namespace {

[[noreturn]] void failAndExit(const dh::Error& e) {
    std::string line = "error: " + e.text() + "\n";
    (void)dh::platform::writeStream(dh::platform::Stream::Err, line);
    std::exit(1);
}

// The last word when memory ran out where no failure value could be made.
[[noreturn]] void outOfMemoryExit() {
    (void)dh::platform::writeStream(dh::platform::Stream::Err, "error: out of memory\n");
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    dh::platform::initProcess(args);

    if (!args.empty()) dh::platform::attachConsole();

    for (const std::string& a : args) {
        if (a == "--identify") {
            if (auto r = dh::identify(dh::platform::Stream::Out); !r) failAndExit(r.error());
            return 0;
        }
    }

    if (args.empty()) {
        dh::platform::releaseConsole();
        dh::runGUI();
        return 0;
    }

    // The command line's threads are few and short-lived: one heap serves
    // them, and an address-space limit then holds the walk's memory alone.
    dh::platform::shareOneHeap();
    try {
        if (auto r = dh::run(args); !r) failAndExit(r.error());
    } catch (const std::bad_alloc&) {
        outOfMemoryExit();
    }
    return 0;
}
