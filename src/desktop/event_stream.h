// The application's event emitter: a queue filled from any thread and
// delivered to the page in batches, one batch in flight at a time, the next
// one when the page has acknowledged the last. The same on every platform;
// a shell supplies only the hooks of shell::EventPort.
//
// Bound: no result and no "search-done" is ever dropped or merged, and Emit
// never waits, so results that a stalled page does not take stay queued;
// they are at most the matches of the running searches, which the walks
// hold anyway. What a stalled page could otherwise pile up without end, the
// ten progress events a second of a long search, is coalesced: an event
// whose name is in `coalesced` replaces an undelivered one of the same name
// and search, taking the newest position, so it never passes an event
// emitted before it. Wire format: docs/desktop-bridge.md.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/shell.h"

namespace dh {

class EventStream final : public shell::EventEmitter,
                          public shell::EventSink,
                          public std::enable_shared_from_this<EventStream> {
public:
    struct Options {
        std::vector<std::string> coalesced;  // event names of which only the newest undelivered one counts
        size_t batchBytes = 256 * 1024;      // text per batch; a larger single event goes alone
    };

    // Connects itself to `port` as its sink.
    static std::shared_ptr<EventStream> create(std::shared_ptr<shell::EventPort> port, Options options);

    // Any thread. True when the event was cancelled (the window has gone).
    bool Emit(std::string_view name, std::string_view search, std::string payload) override;

    // Window thread, from the shell.
    void pageReady(bool ready) override;
    void acknowledged(uint64_t seq) override;
    void closed() override;

    // Undelivered events, for tests and diagnostics.
    size_t pendingEvents() const;

    EventStream(std::shared_ptr<shell::EventPort> port, Options options);  // use create

private:
    struct Entry {
        std::string name;     // the name as JSON text, quoted
        std::string payload;  // as emitted; empty once a newer event replaced it
        std::string key;      // coalescing key, or empty

        // The length of the event's ["name",payload] text.
        size_t size() const { return name.size() + payload.size() + 3; }
    };

    void drain();  // window thread: delivers the next batch when it may
    void takeBatch(std::string& batch);

    const std::shared_ptr<shell::EventPort> port_;
    const Options options_;

    mutable std::mutex mu_;
    std::deque<Entry> queue_;
    uint64_t front_ = 0;  // number of entries ever taken off the queue's front
    std::unordered_map<std::string, uint64_t> latest_;  // key -> position of its undelivered event
    size_t live_ = 0;     // entries in queue_ not replaced
    size_t bytes_ = 0;    // their text, as size() counts it
    bool ready_ = false;
    bool closed_ = false;
    bool drainPosted_ = false;
    uint64_t inFlight_ = 0;  // seq of the batch the page has not acknowledged, 0 for none
    uint64_t lastSeq_ = 0;
};

}  // namespace dh
