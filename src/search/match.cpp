// Match criteria. Everything that can be prepared is prepared once in
// NewMatcher; Match runs for every entry of the walk, from every worker at
// once, so it allocates nothing on its common paths.
#include "search/match.h"

#include <re2/re2.h>

#include <array>
#include <string>

#include "base/text.h"
#include "base/thread_scratch.h"
#include "platform/platform.h"
#include "search/pattern.h"
#include "search/regex.h"

namespace dh {
namespace {

// Which bytes end a base name or an extension scan, looked up once.
const std::array<bool, 256>& separatorTable() {
    // Built on the first call; the language makes that initialisation safe when several workers
    // arrive at once, and afterwards the table is only read.
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = platform::isSeparator(static_cast<char>(c));
        return t;
    }();
    return table;
}

inline bool isSep(const std::array<bool, 256>& seps, char c) {
    // The cast matters where char is signed: byte 0xC3 would otherwise index at -61 instead of
    // 195.
    return seps[static_cast<unsigned char>(c)];
}

// The last element of `path`, trailing separators ignored.
std::string_view baseName(std::string_view path, const std::array<bool, 256>& seps) {
    if (path.empty()) return ".";
    while (!path.empty() && isSep(seps, path.back())) path.remove_suffix(1);
    // A path made of separators alone, such as the root, is named by one separator. The character
    // is static because the returned view outlives this call.
    if (path.empty()) {
        static const char sep = platform::separator();
        return std::string_view(&sep, 1);
    }
    // With '/' as separator, "/a/b.txt/" has lost its last byte by now, and i stops at 3, just
    // after the second '/', giving "b.txt".
    size_t i = path.size();
    while (i > 0 && !isSep(seps, path[i - 1])) --i;
    return path.substr(i);
}

// Lower-cases `s` into `out` (reused storage).
std::string_view lowerInto(std::string& out, std::string_view s) {
    // Clearing keeps the string's capacity, so a warm scratch string is refilled without
    // allocating. The returned view lasts only until `out` is next changed.
    out.clear();
    text::appendLower(out, s);
    return out;
}

// The extension of a base name: from its last dot to the end, or empty.
std::string_view extensionOf(std::string_view base, const std::array<bool, 256>& seps) {
    // Scanning from the end finds the last dot first: "a.tar.gz" gives ".gz", ".profile" gives the
    // whole name, and "a." gives just ".".
    for (size_t i = base.size(); i > 0; --i) {
        char c = base[i - 1];
        if (c == '.') return base.substr(i - 1);
        if (isSep(seps, c)) break;
    }
    return {};
}

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// `lower` (already lower-case) equals the ASCII text `s` ignoring case.
bool equalsAsciiFolded(std::string_view lower, std::string_view s) {
    if (lower.size() != s.size()) return false;
    // Only `s` needs folding here. ASCII folding never changes the length, which is why the sizes
    // can be compared first.
    for (size_t i = 0; i < s.size(); ++i)
        if (text::asciiLower(s[i]) != lower[i]) return false;
    return true;
}

}  // namespace

// These are defaulted here, not in the header, because destroying the unique_ptr needs the
// complete re2::RE2, which the header only declares.
Matcher::Matcher() = default;
Matcher::~Matcher() = default;
Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;

bool Matcher::Match(std::string_view path, bool isDir) const {
    if (isDir ? !dirs : !files) return false;
    // Extensions are left out: matchName takes them from the name as it stands, so a search by
    // extension alone skips lower-casing the whole name.
    const bool needLower = !name.empty() || !nameGlob.empty() || !globs.empty();
    if (needLower || !exts.empty()) {
        if (!matchName(path, needLower)) return false;
    }
    // The expression sees the full path in its original case, unlike the name tests, and runs only
    // for entries that passed them.
    if (regex && !dh::regex::find(*regex, path)) return false;
    return true;
}

bool Matcher::matchName(std::string_view path, bool needLower) const {
    const auto& seps = separatorTable();
    const std::string_view base = baseName(path, seps);

    // Working copies per thread, so that no call allocates once warm.
    struct LowerName {};
    // The two tags keep the scratch strings apart. `lower` still points into lowerName when the
    // pattern list is tested, after lowerExt may have been overwritten.
    struct LowerExt {};
    std::string& lowerName = threadScratch<std::string, LowerName>();
    std::string& lowerExt = threadScratch<std::string, LowerExt>();

    std::string_view lower;
    if (needLower) lower = lowerInto(lowerName, base);

    if (!name.empty() && lower.find(name) == std::string_view::npos) return false;
    if (!nameGlob.empty() && pattern::match(nameGlob, lower) != pattern::Outcome::Match) return false;

    if (!exts.empty()) {
        std::string_view ext = extensionOf(base, seps);
        // Once extensions are asked for, a name without a dot is rejected.
        if (ext.empty()) return false;
        bool hit = false;
        // An ASCII extension is compared in place; any other goes through the same lower-casing
        // that the list entries had.
        if (isAscii(ext)) {
            for (const auto& e : exts)
                if (equalsAsciiFolded(e, ext)) {
                    hit = true;
                    break;
                }
        } else {
            std::string_view lowered = lowerInto(lowerExt, ext);
            for (const auto& e : exts)
                if (e == lowered) {
                    hit = true;
                    break;
                }
        }
        if (!hit) return false;
    }

    // One fitting pattern is enough, but the tests above must have passed too: different criteria
    // narrow the result, entries within a list widen it.
    if (!globs.empty()) {
        bool hit = false;
        for (const auto& g : globs)
            if (pattern::match(g, lower) == pattern::Outcome::Match) {
                hit = true;
                break;
            }
        if (!hit) return false;
    }
    return true;
}

namespace {

// The lower-cased extension list: ".txt" for "txt", ".TXT" or " .txt ".
std::vector<std::string> parseExtensions(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string& piece : text::splitComma(text)) {
        std::string_view p = piece;
        // The dot is dropped if given and always put back, so that entries start with one just as
        // the results of extensionOf do.
        if (!p.empty() && p[0] == '.') p.remove_prefix(1);
        std::string ext = ".";
        text::appendLower(ext, p);
        out.push_back(std::move(ext));
    }
    return out;
}

}  // namespace

Expected<Matcher> NewMatcher(std::string_view name, std::string_view ext, std::string_view glob,
                             std::string_view regex, std::string_view kind) {
    Matcher m;

    const std::string k = text::toLower(text::trimSpace(kind));
    if (k.empty() || k == "file") {
        m.files = true;
        m.dirs = false;
    } else if (k == "dir" || k == "directory") {
        m.files = false;
        m.dirs = true;
    } else if (k == "all" || k == "any") {
        m.files = true;
        m.dirs = true;
    } else {
        return fail("-type must be file, dir or all, got " + text::quote(kind));
    }

    const std::string_view n = text::trimSpace(name);
    if (!n.empty()) {
        // Without '*' or '?' the text is looked for anywhere in the name, so "[1]" is plain text
        // here; "*.txt" has to fit the whole name.
        if (n.find_first_of("*?") == std::string_view::npos) {
            m.name = text::toLower(n);
        } else {
            if (auto ok = pattern::validate(n); !ok)
                return fail(Error::wrap("invalid name pattern " + text::quote(n) + ": " + ok.error().text(),
                                        ok.error()));
            m.nameGlob = text::toLower(n);
        }
    }

    m.exts = parseExtensions(ext);

    // One malformed pattern fails the whole call, and the message quotes it as typed, before
    // lower-casing.
    for (const std::string& piece : text::splitComma(glob)) {
        if (auto ok = pattern::validate(piece); !ok)
            return fail(Error::wrap("invalid glob " + text::quote(piece) + ": " + ok.error().text(), ok.error()));
        m.globs.push_back(text::toLower(piece));
    }

    const std::string_view r = text::trimSpace(regex);
    // When the text is blank the pointer stays null, which Match takes as no test on the path.
    if (!r.empty()) {
        auto re = dh::regex::compile(r);
        if (!re) return fail(Error::wrap("invalid regex: " + re.error().text(), re.error()));
        m.regex = std::move(*re);
    }
    return m;
}

}  // namespace dh
