#include "search/result_json.h"

#include "base/json.h"
#include "platform/local_time.h"

namespace dh {

void appendResultJson(std::string& out, const Result& r) {
    out += "{\"path\":";
    // The directory part ends with a separator, so the two meet at a
    // character boundary.
    json::appendJoined(out, r.Path.dir(), r.Path.name());
    out += r.IsDir ? ",\"is_dir\":true,\"size\":" : ",\"is_dir\":false,\"size\":";
    json::appendInt(out, r.Size);
    out += ",\"mod_time\":\"";
    appendRfc3339(out, r.ModTime);
    out += "\"}";
}

}  // namespace dh
