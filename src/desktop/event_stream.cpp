#include "desktop/event_stream.h"

#include <algorithm>

#include "base/json.h"

namespace dh {

namespace {

// The escaped text of the "id" that an event's payload starts with
// ({"id":"..."), or empty. Payloads are written by events.cpp, which puts
// "id" first.
std::string_view leadingId(std::string_view payload) {
    constexpr std::string_view head = "{\"id\":\"";
    if (!payload.starts_with(head)) return {};
    for (size_t i = head.size(); i < payload.size(); ++i) {
        if (payload[i] == '\\') {
            ++i;
        } else if (payload[i] == '"') {
            return payload.substr(head.size(), i - head.size());
        }
    }
    return {};
}

}  // namespace

std::shared_ptr<EventStream> EventStream::create(std::shared_ptr<shell::EventPort> port, Options options) {
    auto stream = std::make_shared<EventStream>(port, std::move(options));
    port->connect(stream);
    return stream;
}

EventStream::EventStream(std::shared_ptr<shell::EventPort> port, Options options)
    : port_(std::move(port)), options_(std::move(options)) {}

bool EventStream::Emit(std::string_view name, std::vector<std::string> data) {
    Entry e;
    e.text.reserve(name.size() + 8 + (data.size() == 1 ? data[0].size() : 16));
    e.text.push_back('[');
    json::appendString(e.text, name);
    e.text.push_back(',');
    if (data.size() == 1) {
        e.text += data[0];
    } else if (data.empty()) {
        e.text += "null";
    } else {
        e.text.push_back('[');
        for (size_t i = 0; i < data.size(); ++i) {
            if (i > 0) e.text.push_back(',');
            e.text += data[i];
        }
        e.text.push_back(']');
    }
    e.text.push_back(']');
    if (data.size() == 1 && std::find(options_.coalesced.begin(), options_.coalesced.end(), name) !=
                                options_.coalesced.end()) {
        if (std::string_view id = leadingId(data[0]); !id.empty()) {
            e.key.assign(name);
            e.key.push_back('\0');
            e.key.append(id);
        }
    }

    bool post = false;
    {
        std::lock_guard lock(mu_);
        if (closed_) return true;
        const uint64_t at = front_ + queue_.size();
        if (!e.key.empty()) {
            auto [it, inserted] = latest_.try_emplace(e.key, at);
            if (!inserted) {
                // The older one has not gone out: this one takes its place at the end.
                std::string& old = queue_[it->second - front_].text;
                bytes_ -= old.size();
                std::string().swap(old);
                --live_;
                it->second = at;
            }
        }
        bytes_ += e.text.size();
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
        if (!e.text.empty()) {
            if (!first && batch.size() + e.text.size() + 2 > options_.batchBytes) break;
            if (!first) batch.push_back(',');
            batch += e.text;
            first = false;
            --live_;
            bytes_ -= e.text.size();
            if (!e.key.empty()) {
                auto it = latest_.find(e.key);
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
        drainPosted_ = false;
        if (closed_ || !ready_ || inFlight_ != 0 || live_ == 0) return;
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
