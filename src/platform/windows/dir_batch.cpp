// Directory calls on Windows go to the system one at a time: nothing here
// takes several opens or closes in one call.
#include "platform/fs.h"

namespace dh::platform {

struct DirBatch::Ring {};

DirBatch::DirBatch(Mode) {}

DirBatch::~DirBatch() = default;

size_t DirBatch::flush() { return 0; }

size_t DirBatch::close(Dir&& dir) {
    if (!dir.isOpen()) return 0;
    dir.close();
    return 1;
}

size_t DirBatch::openEach(const Dir& parent, std::span<const std::string_view> names, Links links,
                          std::vector<Dir>& out) {
    out.clear();
    out.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        if (auto d = openDirAt(parent, names[i], links)) out[i] = std::move(*d);
    return 0;
}

}  // namespace dh::platform

