// Shell-style whole-name patterns: `*` (any run, never the separator),
// `?` (one code point, not the separator), `[...]` / `[^...]` classes with
// ranges, no escape character. Shared by the name criterion, the pattern
// list and the excluded directories.
#pragma once

#include <string_view>

#include "base/error.h"

namespace dh::pattern {

enum class Outcome { NoMatch, Match, Bad };

// Matches `name` as a whole against `pat`. Bad when the pattern is
// malformed in a part that the match had to look at.
Outcome match(std::string_view pat, std::string_view name);

// A pattern is accepted when matching it against its own text does not
// report Bad. Failure text: "syntax error in pattern".
Status validate(std::string_view pat);

}  // namespace dh::pattern
