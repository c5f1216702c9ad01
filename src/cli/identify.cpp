/*
 * Puts a JSON object together by hand in one string, so the stream gets the whole record in a
 * single write, whose status is the caller's result.
 */
#include "cli/identify.h"

#include <string>

#include "base/json.h"
#include "base/product.h"
#include "embedded/dirhound_identity_icon.h"

namespace dh {

Status identify(platform::Stream out) {
    std::string icon = json::base64(embedded::dirhound_identity_icon[0].bytes);
    std::string line = "{\"name\":";
    json::appendString(line, product::name, true);
    line += ",\"version\":";
    json::appendString(line, product::version, true);
    line += ",\"description\":";
    json::appendString(line, product::description, true);
    // An empty icon drops the key as well.
    if (!icon.empty()) {
        line += ",\"icon\":";
        json::appendString(line, icon, true);
    }
    line += "}\n";
    return platform::writeStream(out, line);
}

}  // namespace dh
