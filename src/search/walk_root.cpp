/*
 * Checks and normalises what a walk is given before it starts: exclusion patterns, worker count
 * and root folder. The first bad pattern or root ends its check with an error whose text says
 * which input failed.
 */
#include "search/walk_root.h"

#include "base/text.h"
#include "platform/fs.h"
#include "platform/platform.h"
#include "search/pattern.h"
#include "search/walk.h"

namespace dh {

Expected<std::vector<std::string>> compileExcludes(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const std::string& raw : list) {
        std::string_view trimmed = text::trimSpace(raw);
        if (trimmed.empty()) continue;
        // Lower-cased because excluded compares with lower-cased names: " Build " is kept as
        // "build", and an error quotes that form too. Blank entries are dropped, duplicates stay.
        std::string pat = text::toLower(trimmed);
        if (auto ok = pattern::validate(pat); !ok)
            return fail(Error::wrap("invalid exclude pattern " + text::quote(pat) + ": " + ok.error().text(),
                                    ok.error()));
        out.push_back(std::move(pat));
    }
    return out;
}

int64_t defaultWorkers() {
    int n = platform::processorCount();
    // Leaves one processor free from three up: 8 gives 7, 3 gives 2, while 2, 1 or 0 give 1.
    return n < 3 ? 1 : n - 1;
}

namespace walk {

Expected<std::string> resolveRoot(const std::string& root) {
    // The system would end the path at the NUL and search another folder.
    if (root.find('\0') != std::string::npos) return fail("search root must not contain a NUL character (U+0000)");
    auto abs = platform::absolutePath(root);
    if (!abs) return fail(Error::wrap("resolve search root: " + abs.error().text(), abs.error()));
    auto info = platform::lookupPath(*abs);
    if (!info) return fail(Error::wrap("search root: " + info.error().text(), info.error()));
    if (!(info->flags & platform::kind::Directory)) return fail("search root " + *abs + " is not a directory");
    return abs;
}

}  // namespace walk

}  // namespace dh
