/*
 * Moves events from any thread to the page through a cycle of three steps. Emit queues an entry
 * and, when the page is ready and idle, posts a drain to the port; drain builds one numbered batch
 * and marks it in flight; acknowledged clears that mark and drains again. pageReady starts the
 * cycle, and closed ends it by emptying the queue. All changing state is guarded by mu_, and the
 * port is called only after the lock is released.
 */
#include "desktop/event_stream.h"

#include <algorithm>

#include "base/json.h"

namespace dh {

std::shared_ptr<EventStream> EventStream::create(std::shared_ptr<shell::EventPort> port, Options options) {
    auto stream = std::make_shared<EventStream>(port, std::move(options));
    // Connecting waits until make_shared has returned, since weak_from_this needs an owning
    // shared_ptr, which does not exist yet inside the constructor.
    port->connect(stream);
    return stream;
}

EventStream::EventStream(std::shared_ptr<shell::EventPort> port, Options options)
    : port_(std::move(port)), options_(std::move(options)) {}

bool EventStream::Emit(std::string_view name, std::string_view search, std::string payload) {
    Entry e;
    json::appendString(e.name, name);
    // An empty payload is how a replaced entry looks; an event carries null instead.
    e.payload = payload.empty() ? std::string("null") : std::move(payload);
    if (!search.empty() && std::find(options_.coalesced.begin(), options_.coalesced.end(), name) !=
                               options_.coalesced.end()) {
        // The zero byte keeps pairs apart that would join to the same text, such as "ab" with "c"
        // and "a" with "bc".
        e.key.assign(name);
        e.key.push_back('\0');
        e.key.append(search);
    }

    bool post = false;
    {
        std::lock_guard lock(mu_);
        if (closed_) return true;
        // Positions count from the first entry ever queued, so they survive pops at the front:
        // with front_ at 5 and 3 entries waiting, the new one gets 8 and is found later at
        // queue_[8 - front_].
        const uint64_t at = front_ + queue_.size();
        if (!e.key.empty()) {
            auto [it, inserted] = latest_.try_emplace(e.key, at);
            if (!inserted) {
                // The older one has not gone out: this one takes its place at the end.
                Entry& old = queue_[it->second - front_];
                bytes_ -= old.size();
                // The swap gives the memory back, which clear() need not do. The emptied entry
                // stays in the queue, as removing it would shift the positions held in latest_.
                std::string().swap(old.payload);
                --live_;
                it->second = at;
            }
        }
        bytes_ += e.size();
        queue_.push_back(std::move(e));
        ++live_;
        if (ready_ && inFlight_ == 0 && !drainPosted_) post = drainPosted_ = true;
    }
    if (post) {
        port_->post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->drain();
        });
    }
    return false;
}

void EventStream::takeBatch(std::string& batch) {
    bool first = true;
    while (!queue_.empty()) {
        Entry& e = queue_.front();
        if (!e.payload.empty()) {
            // The first event is exempt from the limit; otherwise one larger than batchBytes would
            // block the queue for good.
            if (!first && batch.size() + e.size() + 2 > options_.batchBytes) break;
            if (!first) batch.push_back(',');
            batch.push_back('[');
            batch += e.name;
            batch.push_back(',');
            batch += e.payload;
            batch.push_back(']');
            first = false;
            --live_;
            bytes_ -= e.size();
            if (!e.key.empty()) {
                auto it = latest_.find(e.key);
                // A position left behind would fall below front_, and the subtraction in Emit
                // would wrap around.
                if (it != latest_.end() && it->second == front_) latest_.erase(it);
            }
        }
        queue_.pop_front();
        ++front_;
    }
}

void EventStream::drain() {
    std::string batch;
    uint64_t seq;
    {
        std::lock_guard lock(mu_);
        // Cleared before the early return, so that a later Emit can post again.
        drainPosted_ = false;
        if (closed_ || !ready_ || inFlight_ != 0 || live_ == 0) return;
        // Numbers start at 1, which leaves 0 free to mean that nothing is in flight.
        seq = inFlight_ = ++lastSeq_;
        batch.reserve(std::min(bytes_, options_.batchBytes) + 64);
        batch += "{\"seq\":";
        json::appendInt(batch, static_cast<int64_t>(seq));
        batch += ",\"events\":[";
        takeBatch(batch);
        batch += "]}";
    }
    port_->deliver(seq, std::move(batch));
}

void EventStream::pageReady(bool ready) {
    {
        std::lock_guard lock(mu_);
        ready_ = ready;
        inFlight_ = 0;  // a batch to a page that is going away is not answered
    }
    if (ready) drain();
}

void EventStream::acknowledged(uint64_t seq) {
    {
        std::lock_guard lock(mu_);
        if (seq == 0 || seq != inFlight_) return;  // stale: from a page that has gone
        inFlight_ = 0;
    }
    drain();
}

void EventStream::closed() {
    std::lock_guard lock(mu_);
    closed_ = true;
    queue_.clear();
    latest_.clear();
    live_ = 0;
    bytes_ = 0;
}

size_t EventStream::pendingEvents() const {
    std::lock_guard lock(mu_);
    return live_;
}

}  // namespace dh
