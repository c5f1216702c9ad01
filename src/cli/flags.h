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

class FlagSet {
public:
    explicit FlagSet(std::string program) : program_(std::move(program)) {}

    void text(std::string name, std::string* target, std::string usage);
    void boolean(std::string name, bool* target, std::string usage);
    void integer(std::string name, int64_t* target, std::string usage);

    // Parses options from the front of `args` and returns how many
    // arguments it consumed; the rest are unparsed. A help request (-h,
    // -help) fails with ErrorKind::HelpRequested.
    Expected<size_t> parse(std::span<const std::string> args);

    const std::string& program() const { return program_; }

private:
    struct Flag {
        std::variant<std::string*, bool*, int64_t*> target;
        std::string usage;  // registered, never displayed: the manual is the help
    };
    Status parseOne(std::span<const std::string> args, size_t& pos, bool& stop);

    std::string program_;
    std::map<std::string, Flag, std::less<>> flags_;
};

// Reads an integer the way the options take it: sign, 0x/0o/0b/0 prefixes,
// single underscores between digits. Errors: "parse error", "value out of range".
Expected<int64_t> parseInteger(std::string_view s);

// The twelve spellings of true and false; error "parse error".
Expected<bool> parseBoolean(std::string_view s);

}  // namespace dh::flags
