#include "desktop/events.h"

#include "base/json.h"
#include "desktop/appref.h"
#include "search/result_json.h"

namespace dh {

std::string resultsPayload(std::string_view id, std::span<const Result> results) {
    std::string out;
    out.reserve(32 + results.size() * 128);
    out += "{\"id\":";
    json::appendString(out, id);
    out += ",\"results\":[";
    for (size_t i = 0; i < results.size(); ++i) {
        if (i > 0) out.push_back(',');
        appendResultJson(out, results[i]);
    }
    out += "]}";
    return out;
}

std::string progressPayload(std::string_view id, const Stats& stats, std::string_view elapsed) {
    std::string out = "{\"id\":";
    json::appendString(out, id);
    auto field = [&out](std::string_view key, int64_t v) {
        out += ",\"";
        out += key;
        out += "\":";
        json::appendInt(out, v);
    };
    field("dirs", stats.Dirs);
    field("files", stats.Files);
    field("matches", stats.Matches);
    field("skipped", stats.Skipped);
    field("errors", stats.Errors);
    out += ",\"elapsed\":";
    json::appendString(out, elapsed);
    out += "}";
    return out;
}

std::string donePayload(std::string_view id, std::string_view elapsed, std::string_view error) {
    std::string out = "{\"id\":";
    json::appendString(out, id);
    out += ",\"elapsed\":";
    json::appendString(out, elapsed);
    if (!error.empty()) {
        out += ",\"error\":";
        json::appendString(out, error);
    }
    out += "}";
    return out;
}

void emitEvent(std::string_view name, std::string payload) {
    std::shared_ptr<shell::EventEmitter> emitter = shellEmitter();  // registry lock released here
    if (!emitter) return;
    std::vector<std::string> data;
    data.push_back(std::move(payload));
    (void)emitter->Emit(name, std::move(data));
}

}  // namespace dh
