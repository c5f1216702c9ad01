// The three events of a desktop search and their payloads, and emitEvent,
// which hands one event to the shell's emitter.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "search/result.h"

namespace dh {

inline constexpr std::string_view kResultsEvent = "search-results";
inline constexpr std::string_view kProgressEvent = "search-progress";
inline constexpr std::string_view kDoneEvent = "search-done";

// The results of one "search-results" event as they travel to the page:
// {"id":..., "dirs":[directory parts], "entries":[dir index, name, is_dir
// 0/1, size, mod_time, ...]}, five values per result, each directory part
// written once. The page's bridge hands its handlers the record
// {"id", "results":[{"path","is_dir","size","mod_time"}, ...]}, path being
// the directory part followed by the name (docs/desktop-bridge.md).
std::string resultsPayload(std::string_view id, std::span<const Result> results);
// {"id","dirs","files","matches","skipped","errors","elapsed"}
std::string progressPayload(std::string_view id, const Stats& stats, std::string_view elapsed);
// {"id","elapsed"} and "error" only when `error` is not empty.
std::string donePayload(std::string_view id, std::string_view elapsed, std::string_view error);

// Sends the event of search `id` with `payload` (JSON text) as its data
// through the stored emitter; nothing happens when none is stored.
void emitEvent(std::string_view name, std::string_view id, std::string payload);

}  // namespace dh
