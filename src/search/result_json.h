// The JSON form of one result, for the command line's JSON Lines. (The
// window's "search-results" travel in a form of their own: desktop/events.h.)
#pragma once

#include <string>

#include "search/result.h"

namespace dh {

// Appends {"path":...,"is_dir":...,"size":...,"mod_time":...}, keys in that
// order, "mod_time" in RFC 3339 with the local offset; no line end.
void appendResultJson(std::string& out, const Result& r);

}  // namespace dh
