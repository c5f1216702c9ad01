/*
 * Parses command-line flags into variables the caller registered by name. FlagSet::parse calls
 * parseOne repeatedly, which takes one flag, with its value if it needs one, and moves the shared
 * position forward until it meets something that is not a flag. Values are converted by
 * parseInteger and parseBoolean, whose failures are wrapped in a message naming the flag.
 * Registration has to come before parsing, and the targets must still exist then.
 */
#include "cli/flags.h"

#include "base/text.h"

namespace dh::flags {

namespace {


// Underscores may stand only between digits, or between a base prefix and
// a digit.
bool underscoreOK(std::string_view s) {
    // The kind of character last seen: '^' at the start, '0' for a digit or base prefix, '_' for
    // an underscore, '!' for anything else.
    char saw = '^';
    size_t i = 0;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    bool hex = false;
    if (s.size() >= 2 && s[0] == '0' && (text::asciiLower(s[1]) == 'b' || text::asciiLower(s[1]) == 'o' || text::asciiLower(s[1]) == 'x')) {
        i = 2;
        // The prefix counts as a digit, so "0x_1F" is accepted.
        saw = '0';
        hex = text::asciiLower(s[1]) == 'x';
    }
    for (; i < s.size(); ++i) {
        char c = s[i];
        if ((c >= '0' && c <= '9') || (hex && text::asciiLower(c) >= 'a' && text::asciiLower(c) <= 'f')) {
            saw = '0';
            continue;
        }
        if (c == '_') {
            if (saw != '0') return false;
            saw = '_';
            continue;
        }
        if (saw == '_') return false;
        saw = '!';
    }
    return saw != '_';
}

enum class NumErr { None, Syntax, Range };

// A leading zero selects the base: "0x1F" is 31 and "010" is 8. `out` is written only on success.
NumErr parseUnsigned(std::string_view s, uint64_t& out) {
    if (s.empty()) return NumErr::Syntax;
    std::string_view s0 = s;
    unsigned base = 10;
    if (s[0] == '0') {
        // Three characters are required, so a bare "0x" falls to the octal branch, where "x" is a
        // syntax error. A lone "0" also lands there and yields 0 from no remaining digits.
        if (s.size() >= 3 && text::asciiLower(s[1]) == 'b') { base = 2; s.remove_prefix(2); }
        else if (s.size() >= 3 && text::asciiLower(s[1]) == 'o') { base = 8; s.remove_prefix(2); }
        else if (s.size() >= 3 && text::asciiLower(s[1]) == 'x') { base = 16; s.remove_prefix(2); }
        else { base = 8; s.remove_prefix(1); }
    }
    // The smallest value that overflows when multiplied by the base: for base 16 it is 2^60, since
    // 2^60 * 16 = 2^64.
    const uint64_t cutoff = UINT64_MAX / base + 1;
    uint64_t n = 0;
    bool sawUnderscore = false;
    for (char c : s) {
        unsigned d;
        if (c == '_') { sawUnderscore = true; continue; }
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (text::asciiLower(c) >= 'a' && text::asciiLower(c) <= 'z') d = static_cast<unsigned>(text::asciiLower(c) - 'a' + 10);
        else return NumErr::Syntax;
        if (d >= base) return NumErr::Syntax;
        if (n >= cutoff) return NumErr::Range;
        n *= base;
        uint64_t n1 = n + d;
        // Unsigned addition wraps, so a sum smaller than `n` means overflow.
        if (n1 < n) return NumErr::Range;
        n = n1;
    }
    // Checks the text with its prefix, since an underscore may directly follow one.
    if (sawUnderscore && !underscoreOK(s0)) return NumErr::Syntax;
    out = n;
    return NumErr::None;
}

}  // namespace

// Takes one sign at most: in "+-5" the "-" reaches parseUnsigned and is a syntax error, as is a
// sign alone.
Expected<int64_t> parseInteger(std::string_view s) {
    if (s.empty()) return fail("parse error");
    std::string_view digits = s;
    bool neg = false;
    if (digits[0] == '+' || digits[0] == '-') {
        neg = digits[0] == '-';
        digits.remove_prefix(1);
    }
    uint64_t un = 0;
    switch (parseUnsigned(digits, un)) {
    case NumErr::Syntax: return fail("parse error");
    case NumErr::Range: return fail("value out of range");
    case NumErr::None: break;
    }
    const uint64_t cutoff = uint64_t{1} << 63;
    if (!neg && un >= cutoff) return fail("value out of range");
    if (neg && un > cutoff) return fail("value out of range");
    // The magnitude 2^63 is valid only when negative and has no positive int64_t to negate, so it
    // is returned directly.
    if (neg) return un == cutoff ? INT64_MIN : -static_cast<int64_t>(un);
    return static_cast<int64_t>(un);
}

Expected<bool> parseBoolean(std::string_view s) {
    if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
    if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
    return fail("parse error");
}

// Stores the pointer; parsing later writes through it.
void FlagSet::text(std::string name, std::string* target) { flags_[std::move(name)] = target; }

void FlagSet::boolean(std::string name, bool* target) { flags_[std::move(name)] = target; }

void FlagSet::integer(std::string name, int64_t* target) { flags_[std::move(name)] = target; }

Status FlagSet::parseOne(std::span<const std::string> args, size_t& pos, bool& stop) {
    // Stays true on each early return, including errors; it is cleared once a flag has been
    // stored.
    stop = true;
    if (pos >= args.size()) return {};
    const std::string& s = args[pos];
    // A lone "-" is an ordinary argument and, like any other, is left unconsumed.
    if (s.size() < 2 || s[0] != '-') return {};
    size_t dashes = 1;
    if (s[1] == '-') {
        dashes = 2;
        if (s.size() == 2) {  // "--" ends the options and is consumed
            ++pos;
            return {};
        }
    }
    std::string_view name = std::string_view(s).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + s);
    ++pos;
    bool hasValue = false;
    std::string_view value;
    for (size_t i = 1; i < name.size(); ++i) {
        if (name[i] == '=') {
            value = name.substr(i + 1);
            hasValue = true;
            name = name.substr(0, i);
            break;
        }
    }
    // Looked up before the help check, so a registered "h" or "help" takes precedence.
    auto it = flags_.find(name);
    if (it == flags_.end()) {
        if (name == "help" || name == "h") return fail("flag: help requested", ErrorKind::HelpRequested);
        return fail("flag provided but not defined: -" + std::string(name));
    }
    Target& target = it->second;
    // A boolean takes a value only after "=": in "-x false" the flag becomes true and "false"
    // remains as the next argument.
    if (auto* b = std::get_if<bool*>(&target)) {
        if (hasValue) {
            auto v = parseBoolean(value);
            if (!v)
                return fail("invalid boolean value " + text::quote(value) + " for -" + std::string(name) +
                            ": " + v.error().text());
            **b = *v;
        } else {
            **b = true;
        }
    } else {
        // The next argument is taken even if it starts with "-". With "-x=" the value is present
        // but empty, so nothing further is consumed.
        if (!hasValue && pos < args.size()) {
            hasValue = true;
            value = args[pos];
            ++pos;
        }
        if (!hasValue) return fail("flag needs an argument: -" + std::string(name));
        if (auto* t = std::get_if<std::string*>(&target)) {
            **t = std::string(value);
        } else {
            auto v = parseInteger(value);
            if (!v)
                return fail("invalid value " + text::quote(value) + " for flag -" + std::string(name) + ": " +
                            v.error().text());
            *std::get<int64_t*>(target) = *v;
        }
    }
    stop = false;
    return {};
}

// Returns the index of the first argument not consumed, or args.size() if none is left; after "--"
// it is the one following. On an error, flags stored earlier keep their new values.
Expected<size_t> FlagSet::parse(std::span<const std::string> args) {
    size_t pos = 0;
    for (;;) {
        bool stop = false;
        if (auto st = parseOne(args, pos, stop); !st) return std::unexpected(st.error());
        if (stop) return pos;
    }
}

}  // namespace dh::flags
