// Match criteria: NewMatcher compiles the five criteria texts once per
// search; Matcher::Match decides for each entry whether it is reported.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace re2 {
class RE2;
}

namespace dh {

class Matcher {
public:
    // A matcher that accepts every non-directory (the walk's default).
    Matcher();
    ~Matcher();
    Matcher(Matcher&&) noexcept;
    Matcher& operator=(Matcher&&) noexcept;

    // `path` is the entry's full path; `isDir` after links are resolved.
    // Safe to call from many threads at once.
    bool Match(std::string_view path, bool isDir) const;

private:
    friend Expected<Matcher> NewMatcher(std::string_view, std::string_view, std::string_view,
                                        std::string_view, std::string_view);
    std::string name;       // lower-cased substring, or empty
    std::string nameGlob;   // lower-cased whole-name pattern, or empty
    std::vector<std::string> exts;   // ".txt", lower-cased
    std::vector<std::string> globs;  // lower-cased patterns
    std::unique_ptr<re2::RE2> regex;
    // The tests on the base name (name, name pattern, extensions, pattern list).
    bool matchName(std::string_view path, bool needLower) const;
    bool files = true;
    bool dirs = false;
};

Expected<Matcher> NewMatcher(std::string_view name, std::string_view ext, std::string_view glob,
                             std::string_view regex, std::string_view kind);

}  // namespace dh
