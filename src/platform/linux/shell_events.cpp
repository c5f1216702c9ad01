// Events to the page: a queue filled from any thread and drained on the GTK
// main loop into window.__dirhoundDispatch(batch) scripts. Flow control keeps
// the page responsive under a flood of results: one script in flight at a
// time, each carrying as many events as the page handles in about 20 ms
// (between 16 and 256 KB, adjusted from how long the previous script took),
// so timers, input and call answers get their turn between scripts.
#include "platform/linux/shell_gtk.h"

#include <algorithm>

#include "base/json.h"

namespace dh::shell::gtk {

namespace {

constexpr size_t kMinScript = 16 * 1024;
constexpr size_t kMaxScript = 256 * 1024;
constexpr int kMaxInFlight = 1;
constexpr gint64 kSlowScript = 40000;  // microseconds: shrink the next scripts
constexpr gint64 kFastScript = 15000;  // microseconds: let them grow

constexpr std::string_view kScriptHead = "window.__dirhoundDispatch&&window.__dirhoundDispatch([";
constexpr std::string_view kScriptTail = "]);void 0";

using Holder = std::shared_ptr<EventQueue>;

// One script on its way to the page.
struct Flight {
    Holder queue;
    gint64 started;
    size_t bytes;
};

void dropHolder(gpointer p) { delete static_cast<Holder*>(p); }

}  // namespace

bool EventQueue::Emit(std::string_view name, std::vector<std::string> data) {
    std::string pair = "[";
    json::appendString(pair, name);
    pair.push_back(',');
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

    std::lock_guard lock(mu);
    if (closed) return false;
    pending.push_back(std::move(pair));
    scheduleDrain();
    return false;
}

void EventQueue::scheduleDrain() {
    if (drainScheduled) return;
    drainScheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drainSource, new Holder(shared_from_this()), dropHolder);
}

gboolean EventQueue::drainSource(gpointer p) {
    EventQueue& self = **static_cast<Holder*>(p);
    {
        std::lock_guard lock(self.mu);
        self.drainScheduled = false;
    }
    self.drain();
    return G_SOURCE_REMOVE;
}

void EventQueue::drain() {
    while (view && pageReady && inFlight < kMaxInFlight) {
        std::string script;
        {
            std::lock_guard lock(mu);
            if (pending.empty()) return;
            script.reserve(scriptLimit + 1024);
            script += kScriptHead;
            bool first = true;
            while (!pending.empty() &&
                   (first || script.size() + pending.front().size() + kScriptTail.size() < scriptLimit)) {
                if (!first) script.push_back(',');
                script += pending.front();
                pending.pop_front();
                first = false;
            }
        }
        script += kScriptTail;
        ++inFlight;
        auto* flight = new Flight{shared_from_this(), g_get_monotonic_time(), script.size()};
        webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, evaluated, flight);
    }
}

void EventQueue::evaluated(GObject* source, GAsyncResult* res, gpointer p) {
    std::unique_ptr<Flight> flight(static_cast<Flight*>(p));
    EventQueue& self = *flight->queue;
    GError* err = nullptr;
    if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &err))
        g_object_unref(v);
    if (err) g_error_free(err);  // a page without the dispatcher, or one that went away
    --self.inFlight;
    // Only scripts that filled the limit say something about it.
    const gint64 took = g_get_monotonic_time() - flight->started;
    if (took > kSlowScript)
        self.scriptLimit = std::max(kMinScript, self.scriptLimit / 2);
    else if (took < kFastScript && flight->bytes + 4096 >= self.scriptLimit)
        self.scriptLimit = std::min(kMaxScript, self.scriptLimit + self.scriptLimit / 4);
    self.drain();
}

void EventQueue::attach(WebKitWebView* v) { view = v; }

void EventQueue::setPageReady(bool ready) {
    pageReady = ready;
    if (ready) drain();
}

void EventQueue::close() {
    {
        std::lock_guard lock(mu);
        closed = true;
        pending.clear();
    }
    view = nullptr;
}

}  // namespace dh::shell::gtk
