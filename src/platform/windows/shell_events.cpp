// Events to the page: a queue filled from any thread without waiting,
// drained on the window thread into one message at a time; the next one
// goes when the page has acknowledged the last.
#include <nlohmann/json.hpp>

#include "platform/windows/shell_win.h"
#include "platform/windows/win_text.h"

namespace dh::shell::win {

namespace {

constexpr size_t kBatchLimit = 256 * 1024;  // bytes of events per message

}  // namespace

EventQueue::EventQueue(std::shared_ptr<Dispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {}

bool EventQueue::Emit(std::string_view name, std::vector<std::string> data) {
    std::string pair = "[\"";
    pair.append(name);  // event names are plain words
    pair += "\",";
    if (data.size() == 1) {
        pair += data[0];
    } else if (data.empty()) {
        pair += "null";
    } else {
        pair.push_back('[');
        for (size_t i = 0; i < data.size(); ++i) {
            if (i > 0) pair.push_back(',');
            pair += data[i];
        }
        pair.push_back(']');
    }
    pair.push_back(']');
    std::lock_guard lock(mu_);
    if (closed_) return false;
    pending_.push_back(std::move(pair));
    scheduleDrain();
    return false;
}

void EventQueue::scheduleDrain() {
    if (drainScheduled_) return;
    drainScheduled_ = dispatcher_->post([self = shared_from_this()] {
        {
            std::lock_guard lock(self->mu_);
            self->drainScheduled_ = false;
        }
        self->drain();
    });
}

void EventQueue::drain() {
    if (!view_ || !pageReady_ || inFlight_) return;
    std::string message;
    {
        std::lock_guard lock(mu_);
        if (pending_.empty()) return;
        message = "{\"seq\":" + std::to_string(++seq_) + ",\"events\":[";
        bool first = true;
        while (!pending_.empty() && (first || message.size() + pending_.front().size() < kBatchLimit)) {
            if (!first) message.push_back(',');
            message += pending_.front();
            pending_.pop_front();
            first = false;
        }
    }
    message += "]}";
    inFlight_ = true;
    view_->PostWebMessageAsJson(platform::win::toWide(message).c_str());
}

void EventQueue::attach(webview2::ICoreWebView2* view) {
    view_ = view;
    pageReady_ = false;
    inFlight_ = false;
}

void EventQueue::setPageReady(bool ready) {
    pageReady_ = ready;
    inFlight_ = false;
    if (ready) drain();
}

bool EventQueue::received(std::string_view message) {
    nlohmann::json parsed = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return false;
    if (parsed.contains("ready")) {
        setPageReady(true);
        return true;
    }
    if (auto ack = parsed.find("ack"); ack != parsed.end()) {
        if (ack->is_number_integer() && ack->get<int64_t>() == seq_ && inFlight_) {
            inFlight_ = false;
            drain();
        }
        return true;
    }
    return false;
}

void EventQueue::close() {
    {
        std::lock_guard lock(mu_);
        closed_ = true;
        pending_.clear();
    }
    view_.Reset();
}

}  // namespace dh::shell::win
