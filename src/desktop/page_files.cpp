// The page files compiled in from frontend/dist.
#include <vector>

#include "desktop/page.h"
#include "embedded/dirhound_page.h"

namespace dh {

std::span<const EmbeddedFile> pageFiles() {
    static const std::vector<EmbeddedFile> files = [] {
        std::vector<EmbeddedFile> out;
        for (const embedded::File& f : embedded::dirhound_page) out.push_back({f.path, f.bytes});
        return out;
    }();
    return files;
}

}  // namespace dh
