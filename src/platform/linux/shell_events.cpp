// Events to the page: the hooks that the shared event stream needs on GTK.
// A batch goes to the page as a string argument of one call of
// window.__dirhoundReceive(batch), which parses it; no script is compiled
// per delivery. The call completes when the page has handled the batch (the
// promise it returns has settled): that is the acknowledgement.
#include "platform/linux/shell_gtk.h"

namespace dh::shell::gtk {

namespace {

constexpr std::string_view kReceive = "return window.__dirhoundReceive(batch);";

// One batch on its way to the page.
struct Flight {
    std::shared_ptr<GtkEventPort> port;
    uint64_t seq;
};

gboolean runTask(gpointer p) {
    (*static_cast<std::function<void()>*>(p))();
    return G_SOURCE_REMOVE;
}

void dropTask(gpointer p) { delete static_cast<std::function<void()>*>(p); }

void dropText(gpointer p) { delete static_cast<std::string*>(p); }

}  // namespace

void GtkEventPort::connect(std::weak_ptr<EventSink> sink) { sink_ = std::move(sink); }

std::shared_ptr<EventSink> GtkEventPort::sink() { return sink_.lock(); }

void GtkEventPort::post(std::function<void()> task) {
    // g_idle_add is safe from any thread and does not wait.
    g_idle_add_full(G_PRIORITY_DEFAULT, runTask, new std::function<void()>(std::move(task)), dropTask);
}

void GtkEventPort::deliver(uint64_t seq, std::string batch) {
    if (!view_) return;
    // A GVariant string must be UTF-8; the stream writes nothing else, so a
    // fault here is ours, and the page still gets a text it can read.
    if (!g_utf8_validate_len(batch.data(), batch.size(), nullptr)) {
        char* valid = g_utf8_make_valid(batch.data(), static_cast<gssize>(batch.size()));
        batch = valid;
        g_free(valid);
    }
    // The string's own bytes and its terminating zero are the GVariant's
    // serialised form: no copy.
    auto* text = new std::string(std::move(batch));
    GVariant* value = g_variant_new_from_data(G_VARIANT_TYPE_STRING, text->c_str(), text->size() + 1, TRUE,
                                              dropText, text);
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "batch", value);
    // The call does not take the arguments' floating reference: they are
    // sunk here and released once the call has copied them, or every batch
    // (and the text it holds) would stay for the life of the window.
    GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
    webkit_web_view_call_async_javascript_function(view_, kReceive.data(), static_cast<gssize>(kReceive.size()),
                                                   arguments, nullptr, nullptr, nullptr, delivered,
                                                   new Flight{shared_from_this(), seq});
    g_variant_unref(arguments);
}

void GtkEventPort::delivered(GObject* source, GAsyncResult* res, gpointer p) {
    std::unique_ptr<Flight> flight(static_cast<Flight*>(p));
    GError* err = nullptr;
    if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &err))
        g_object_unref(v);
    // A page that failed to take the batch (no receiver, or one that threw)
    // cannot take it later either: it counts as handled, so that the events
    // after it still go out.
    if (err) g_error_free(err);
    if (auto s = flight->port->sink()) s->acknowledged(flight->seq);
}

void GtkEventPort::attach(WebKitWebView* view) { view_ = view; }

void GtkEventPort::pageReady(bool ready) {
    if (auto s = sink()) s->pageReady(ready);
}

void GtkEventPort::close() {
    view_ = nullptr;
    if (auto s = sink()) s->closed();
}

}  // namespace dh::shell::gtk
