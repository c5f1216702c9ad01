/*
 * Splits a whole path into directory and name views, and prints the two rejoined.
 */
#include "search/result.h"

#include <ostream>

#include "platform/platform.h"

namespace dh {

ResultPath::ResultPath(std::string_view path) {
    size_t cut = path.rfind(platform::separator());
    // Without a separator the directory part is empty and the whole text is the name.
    cut = cut == std::string_view::npos ? 0 : cut + 1;
    *this = fromParts(path.substr(0, cut), path.substr(cut));
}

std::ostream& operator<<(std::ostream& os, const ResultPath& p) { return os << p.dir() << p.name(); }

}  // namespace dh
