// The command-line face: options, their checks, and the search driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/flags.h"

namespace dh {

struct options {
    std::string root;
    std::string name;
    std::string ext;
    std::string glob;
    std::string regex;
    std::string kind = "file";
    bool size = false;
    bool jsonOut = false;
    int64_t maxResults = 0;
    int64_t workers = 1;
    bool follow = false;
    bool skipHidden = false;
    std::string exclude;
    bool quiet = false;
    bool showVersion = false;
};

// Sets every field of `o` to its default and returns a parser bound to it.
flags::FlagSet newFlagSet(options& o);

// Parses options wherever they stand among the positional arguments and
// returns the positional arguments in order.
Expected<std::vector<std::string>> parseInterspersed(flags::FlagSet& fs, const std::vector<std::string>& args);

Expected<options> parseOptions(const std::vector<std::string>& args);

// One command-line run: parse, check, search, report. Writes to the
// process's standard output and error.
Status run(const std::vector<std::string>& args);

}  // namespace dh
