// Fuzzes the command-line parser: any list of arguments must give options or
// one of the parser's messages, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Arguments are separated by NUL bytes; a few well-known words are
    // reachable through single bytes so the fuzzer finds the options fast.
    static const char* const words[] = {"-name", "-ext", "-glob", "-regex", "-type", "-size", "-json",
                                        "-max-results", "-workers", "-follow", "-skip-hidden", "-exclude",
                                        "-quiet", "-version", "--", "-h", "--help", "-workers=0x10"};
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == '\0') {
            args.emplace_back();
        } else if (static_cast<unsigned char>(c) >= 0xF0 && static_cast<unsigned char>(c) - 0xF0 < 16) {
            args.back() += words[static_cast<unsigned char>(c) - 0xF0];
        } else {
            args.back().push_back(c);
        }
    }
    auto parsed = dh::parseOptions(args);
    if (parsed) {
        // A parsed command line always satisfies the checks.
        if (!parsed->showVersion && (parsed->workers < 1 || parsed->maxResults < 0)) __builtin_trap();
    } else if (parsed.error().text().empty()) {
        __builtin_trap();
    }
    return 0;
}
