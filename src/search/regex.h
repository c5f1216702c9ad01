// Compiles the regular-expression criterion with RE2 and words its parse
// failures as "error parsing regexp: CODE: `FRAGMENT`".
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"

namespace re2 {
class RE2;
}

namespace dh::regex {

// Unanchored, leftmost-first, case-sensitive; `^` and `$` at the ends of
// the text unless (?m); Perl classes and Unicode groups. The result may be
// matched from many threads at once.
Expected<std::unique_ptr<re2::RE2>> compile(std::string_view expr);

// Whether `re` matches somewhere in `text`. A byte of `text` that is not
// valid UTF-8 is seen as U+FFFD, so `.`, `[^...]` and `\W` match it.
bool find(const re2::RE2& re, std::string_view text);

}  // namespace dh::regex
