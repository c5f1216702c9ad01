/*
 * Builds the JSON payloads of the search events by appending to a single string, and passes
 * finished payloads to whichever emitter is stored. Text of unknown content goes through
 * json::appendString for escaping, while keys, numbers and timestamps are written directly.
 */
#include "desktop/events.h"

#include <vector>

#include "base/json.h"
#include "platform/local_time.h"
#include "desktop/appref.h"

namespace dh {

std::string resultsPayload(std::string_view id, std::span<const Result> results) {
    // Each distinct directory part once; a walk hands over the matches of a
    // directory together, and they share its text, so comparing where the
    // text lies finds nearly every repeat.
    std::vector<std::string_view> dirs;
    std::vector<uint32_t> dirOf(results.size());
    for (size_t i = 0; i < results.size(); ++i) {
        const std::string_view dir = results[i].Path.dir();
        // Searches from the newest directory back, so a run of matches from one directory stops at
        // the first comparison. k is the index plus one, and 0 means not found. Equal text stored
        // elsewhere merely gets a second slot, and the indices stay right.
        size_t k = dirs.size();
        while (k > 0 && (dirs[k - 1].data() != dir.data() || dirs[k - 1].size() != dir.size())) --k;
        if (k == 0) {
            dirs.push_back(dir);
            k = dirs.size();
        }
        dirOf[i] = static_cast<uint32_t>(k - 1);
    }

    std::string out;
    // An estimate to save reallocations, not a limit; longer names still fit because the string
    // grows.
    out.reserve(48 + dirs.size() * 64 + results.size() * 64);
    out += "{\"id\":";
    json::appendString(out, id);
    out += ",\"dirs\":[";
    for (size_t k = 0; k < dirs.size(); ++k) {
        if (k > 0) out.push_back(',');
        json::appendString(out, dirs[k]);
    }
    out += "],\"entries\":[";
    for (size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        if (i > 0) out.push_back(',');
        // Two files a.txt and b.txt of the first directory give 0,"a.txt",0,... and
        // 0,"b.txt",0,... in one flat list, so the reader must step by five.
        json::appendInt(out, dirOf[i]);
        out.push_back(',');
        json::appendString(out, r.Path.name());
        out += r.IsDir ? ",1," : ",0,";
        json::appendInt(out, r.Size);
        out += ",\"";
        // The quotes are added by hand because an RFC 3339 time has no character that needs
        // escaping.
        appendRfc3339(out, r.ModTime);
        out += "\"";
    }
    out += "]}";
    return out;
}

std::string progressPayload(std::string_view id, const Stats& stats, std::string_view elapsed) {
    std::string out = "{\"id\":";
    json::appendString(out, id);
    // `key` is written unescaped, so pass only plain literals.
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

void emitEvent(std::string_view name, std::string_view id, std::string payload) {
    // Holding the shared_ptr keeps the emitter alive through Emit, even if the stored one is
    // replaced meanwhile.
    std::shared_ptr<shell::EventEmitter> emitter = shellEmitter();  // registry lock released here
    if (!emitter) return;
    (void)emitter->Emit(name, id, std::move(payload));
}

}  // namespace dh
