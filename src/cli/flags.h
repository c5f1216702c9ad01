// The command-line option parser: one or two dashes, "name=value" or
// "name value", boolean options without a value, "--" ends the options.
// Failures are values with the program's messages; nothing is printed.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace dh::flags {

// The options of one parse: names and where their values go. The manual is
// the help, so an option carries no text of its own.
class FlagSet {
public:
    void text(std::string name, std::string* target);
    void boolean(std::string name, bool* target);
    void integer(std::string name, int64_t* target);

    // Parses options from the front of `args` and returns how many
    // arguments it consumed; the rest are unparsed. A help request (-h,
    // -help) fails with ErrorKind::HelpRequested.
    Expected<size_t> parse(std::span<const std::string> args);

private:
    using Target = std::variant<std::string*, bool*, int64_t*>;
    Status parseOne(std::span<const std::string> args, size_t& pos, bool& stop);

    std::map<std::string, Target, std::less<>> flags_;
};

// Reads an integer the way the options take it: sign, 0x/0o/0b/0 prefixes,
// single underscores between digits. Errors: "parse error", "value out of range".
Expected<int64_t> parseInteger(std::string_view s);

// The twelve spellings of true and false; error "parse error".
Expected<bool> parseBoolean(std::string_view s);

}  // namespace dh::flags
