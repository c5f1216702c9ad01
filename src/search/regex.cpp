// RE2 accepts a little more than the syntax we promise (the \C escape and
// capture groups nested without limit), and it words and quotes its parse
// errors its own way. This unit closes both gaps: a light scan of the
// expression finds what RE2 would let through, and RE2's error codes are
// turned into our messages and fragments.
#include "search/regex.h"

#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/thread_scratch.h"

namespace dh::regex {
namespace {

constexpr size_t npos = std::string_view::npos;

// Capture groups nested this deep are refused.
constexpr int kMaxCaptureDepth = 1000;

enum class Extra { None, BadEscape, TooDeep };

struct Finding {
    Extra kind = Extra::None;
    size_t at = 0;  // where the refused construct begins (or, for nesting, ends)
};

// Index just past the class that opens at e[i], or e.size() if it stays open.
size_t skipClass(std::string_view e, size_t i) {
    size_t j = i + 1;
    if (j < e.size() && e[j] == '^') ++j;
    if (j < e.size() && e[j] == ']') ++j;  // a leading ']' is an ordinary item
    while (j < e.size()) {
        char c = e[j];
        if (c == '\\') {
            j += 2;
            continue;
        }
        if (c == '[' && j + 1 < e.size() && e[j + 1] == ':') {
            size_t close = e.find(":]", j + 2);
            if (close != npos) {
                j = close + 2;
                continue;
            }
        }
        if (c == ']') return j + 1;
        ++j;
    }
    return e.size();
}

bool isFlag(char c) { return c == 'i' || c == 'm' || c == 's' || c == 'U' || c == '-'; }

// Reads the expression as the parser would, closely enough to see escapes,
// \Q...\E, classes and groups. Finds the first construct that RE2 would let
// through, and sets `badEnd` to where the quoted fragment of an invalid UTF-8
// byte at `bad` ends (the end of a quoted span or of a capture name).
Finding scan(std::string_view e, size_t bad, size_t& badEnd) {
    struct Group {
        bool capture;
        int inner;  // deepest capture nesting inside
    };
    std::vector<Group> open;
    badEnd = e.size();
    size_t i = 0;
    while (i < e.size()) {
        char c = e[i];
        if (c == '\\') {
            char next = i + 1 < e.size() ? e[i + 1] : '\0';
            if (next == 'Q') {
                size_t end = e.find("\\E", i + 2);
                if (end == npos) end = e.size();
                if (bad >= i + 2 && bad < end) badEnd = end;
                i = end == e.size() ? end : end + 2;
                continue;
            }
            if (next == 'C') return {Extra::BadEscape, i};
            i += 2;
            continue;
        }
        if (c == '[') {
            i = skipClass(e, i);
            continue;
        }
        if (c == '(') {
            if (e.compare(i, 4, "(?P<") == 0) {
                size_t gt = e.find('>', i + 4);
                if (gt != npos && bad >= i + 4 && bad < gt) badEnd = gt;
                open.push_back({true, 0});
                i = gt == npos ? e.size() : gt + 1;
                continue;
            }
            if (e.compare(i, 2, "(?") == 0) {
                size_t j = i + 2;
                while (j < e.size() && isFlag(e[j])) ++j;
                if (j < e.size() && e[j] == ')') {  // flags only, no group
                    i = j + 1;
                    continue;
                }
                open.push_back({false, 0});
                i = j;
                continue;
            }
            open.push_back({true, 0});
            ++i;
            continue;
        }
        if (c == ')' && !open.empty()) {
            Group g = open.back();
            open.pop_back();
            int depth = g.inner + (g.capture ? 1 : 0);
            if (depth >= kMaxCaptureDepth) return {Extra::TooDeep, i};
            if (!open.empty()) open.back().inner = std::max(open.back().inner, depth);
        }
        ++i;
    }
    return {};
}

size_t firstInvalidUtf8(std::string_view s) {
    size_t valid = text::validUtf8Prefix(s);
    return valid == s.size() ? npos : valid;
}

const char* codeText(RE2::ErrorCode code) {
    switch (code) {
    case RE2::ErrorBadEscape: return "invalid escape sequence";
    case RE2::ErrorBadCharClass: return "invalid character class";
    case RE2::ErrorBadCharRange: return "invalid character class range";
    case RE2::ErrorMissingBracket: return "missing closing ]";
    case RE2::ErrorMissingParen: return "missing closing )";
    case RE2::ErrorUnexpectedParen: return "unexpected )";
    case RE2::ErrorTrailingBackslash: return "trailing backslash at end of expression";
    case RE2::ErrorRepeatArgument: return "missing argument to repetition operator";
    case RE2::ErrorRepeatSize: return "invalid repeat count";
    case RE2::ErrorRepeatOp: return "invalid nested repetition operator";
    case RE2::ErrorBadPerlOp: return "invalid or unsupported Perl syntax";
    case RE2::ErrorBadUTF8: return "invalid UTF-8";
    case RE2::ErrorBadNamedCapture: return "invalid named capture";
    case RE2::ErrorPatternTooLarge: return "expression too large";
    default: return "regexp/syntax: internal error";
    }
}

Error parseError(std::string_view code, std::string_view fragment) {
    std::string msg = "error parsing regexp: ";
    msg += code;
    msg += ": `";
    msg += fragment;
    msg += '`';
    return Error(std::move(msg));
}

// The failure of `re`, compiled from (a prefix of) `expr`.
Error describe(const RE2& re, std::string_view expr, size_t bad, size_t badEnd) {
    RE2::ErrorCode code = re.error_code();
    switch (code) {
    case RE2::ErrorMissingParen:
    case RE2::ErrorUnexpectedParen:
    case RE2::ErrorPatternTooLarge:
        // These quote the whole expression.
        return parseError(codeText(code), expr);
    case RE2::ErrorBadUTF8:
        // RE2 gives no fragment: quote from the bad byte on.
        if (bad != npos) return parseError(codeText(code), expr.substr(bad, badEnd - bad));
        return parseError(codeText(code), "");
    case RE2::ErrorTrailingBackslash:
        return parseError(codeText(code), "");
    default:
        return parseError(codeText(code), re.error_arg());
    }
}

// Failures that a parser reading left to right only notices at the end of
// the text; a refused construct before the end is reported instead.
bool endOnly(RE2::ErrorCode code) {
    return code == RE2::ErrorMissingParen || code == RE2::ErrorMissingBracket ||
           code == RE2::ErrorPatternTooLarge;
}

RE2::Options options() {
    RE2::Options o;
    o.set_log_errors(false);
    o.set_encoding(RE2::Options::EncodingUTF8);
    o.set_posix_syntax(false);
    o.set_longest_match(false);
    o.set_literal(false);
    o.set_never_nl(false);
    o.set_dot_nl(false);
    o.set_never_capture(false);
    o.set_case_sensitive(true);
    o.set_perl_classes(true);
    o.set_word_boundary(true);
    o.set_one_line(false);
    return o;
}

}  // namespace

Expected<std::unique_ptr<re2::RE2>> compile(std::string_view expr) {
    const RE2::Options opt = options();
    size_t bad = firstInvalidUtf8(expr);
    size_t badEnd;
    Finding found = scan(expr, bad, badEnd);
    if (found.kind != Extra::None) {
        // An error before the refused construct comes first.
        RE2 prefix(re2::StringPiece(expr.data(), found.at), opt);
        if (!prefix.ok() && !endOnly(prefix.error_code())) return fail(describe(prefix, expr, bad, badEnd));
        if (found.kind == Extra::BadEscape) return fail(parseError("invalid escape sequence", "\\C"));
        return fail(parseError("expression nests too deeply", expr));
    }
    auto re = std::make_unique<RE2>(re2::StringPiece(expr.data(), expr.size()), opt);
    if (!re->ok()) return fail(describe(*re, expr, bad, badEnd));
    // The reverse program is otherwise built on first use, where a failure
    // could only show as a silent mismatch.
    if (re->ReverseProgramSize() < 0) return fail(parseError("expression too large", expr));
    return re;
}

namespace {

// Whether there is a match, without the capture slots PartialMatch sets up.
bool matchesSomewhere(const RE2& re, std::string_view text) {
    return re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

}  // namespace

bool find(const RE2& re, std::string_view text) {
    const size_t valid = text::validUtf8Prefix(text);
    if (valid == text.size()) return matchesSomewhere(re, text);
    // RE2 matches no invalid byte at all; a copy with the replacement
    // character in their place, in storage each thread reuses.
    struct Replaced {};
    std::string& replaced = threadScratch<std::string, Replaced>();
    replaced.assign(text.data(), valid);
    text::appendReplacingInvalid(replaced, text.substr(valid));
    return matchesSomewhere(re, replaced);
}

}  // namespace dh::regex
