// The window icon compiled in from resources/.
#include "desktop/page.h"
#include "embedded/dirhound_window_icon.h"

namespace dh {

std::string_view windowIconPNG() {
    return embedded::dirhound_window_icon.empty() ? std::string_view() : embedded::dirhound_window_icon[0].bytes;
}

}  // namespace dh
