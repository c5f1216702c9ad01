// Events to the page: a queue filled from any thread and drained on the GTK
// main loop into window.__dirhoundDispatch(batch) scripts. Flow control keeps
// the page responsive under a flood of results: a script carries as many
// events as fit in about 256 KB, and at most two scripts are in flight.
#include "platform/linux/shell_gtk.h"

#include "desktop/json_write.h"

namespace dh::shell::gtk {

namespace {

constexpr size_t kMaxScript = 256 * 1024;
constexpr int kMaxInFlight = 2;

constexpr std::string_view kScriptHead = "window.__dirhoundDispatch&&window.__dirhoundDispatch([";
constexpr std::string_view kScriptTail = "]);void 0";

using Holder = std::shared_ptr<EventQueue>;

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
            script.reserve(kMaxScript + 1024);
            script += kScriptHead;
            bool first = true;
            while (!pending.empty() &&
                   (first || script.size() + pending.front().size() + kScriptTail.size() < kMaxScript)) {
                if (!first) script.push_back(',');
                script += pending.front();
                pending.pop_front();
                first = false;
            }
        }
        script += kScriptTail;
        ++inFlight;
        webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, evaluated, new Holder(shared_from_this()));
    }
}

void EventQueue::evaluated(GObject* source, GAsyncResult* res, gpointer p) {
    Holder* holder = static_cast<Holder*>(p);
    EventQueue& self = **holder;
    GError* err = nullptr;
    if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &err))
        g_object_unref(v);
    if (err) g_error_free(err);  // a page without the dispatcher, or one that went away
    --self.inFlight;
    self.drain();
    delete holder;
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
