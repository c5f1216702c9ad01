// The page's calls: window.webkit.messageHandlers.dirhound.postMessage(msg)
// answers with a promise. The call handler carries each call out off the
// main loop, which never waits for an operation; the answer goes back on the
// main loop.
#include "platform/linux/shell_gtk.h"

namespace dh::shell::gtk {

namespace {

// The signal detail after "::" in attachCallChannel must be this same name, or messages would
// arrive without reaching onMessage.
constexpr const char* kHandlerName = "dirhound";

// One call waiting for its answer. It holds a reference to both the reply and the context, which
// deliver releases before the struct itself is deleted.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    Expected<std::string> result;
};

gboolean deliver(gpointer p) {
    std::unique_ptr<PendingReply> r(static_cast<PendingReply*>(p));
    if (r->result) {
        // The result is JSON text and reaches the page as a parsed value. Text that does not parse
        // leaves an exception on the context, which is cleared below before the promise is
        // rejected.
        JSCValue* value = jsc_value_new_from_json(r->context, r->result->c_str());
        if (value) {
            webkit_script_message_reply_return_value(r->reply, value);
            g_object_unref(value);
        } else {
            jsc_context_clear_exception(r->context);
            webkit_script_message_reply_return_error_message(r->reply, "malformed result");
        }
    } else {
        // The failure's text, unchanged; a message must be UTF-8.
        char* text = g_utf8_make_valid(r->result.error().text().c_str(), -1);
        webkit_script_message_reply_return_error_message(r->reply, text);
        g_free(text);
    }
    webkit_script_message_reply_unref(r->reply);
    g_object_unref(r->context);
    return G_SOURCE_REMOVE;
}

// Passes ownership of the reply to the main loop and may be called from any thread.
void replyLater(PendingReply* r) { g_idle_add_full(G_PRIORITY_DEFAULT, deliver, r, nullptr); }

gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    const CallHandler& calls = *static_cast<CallHandler*>(data);
    JSCContext* context = jsc_value_get_context(value);
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                     static_cast<JSCContext*>(g_object_ref(context)), std::string()};

    // Null when the value has no JSON form, such as an object that contains itself.
    char* json = jsc_value_to_json(value, 0);
    if (!json) {
        jsc_context_clear_exception(context);
        pending->result = fail("malformed call: the message cannot be read as JSON");
        replyLater(pending);
        return TRUE;
    }
    std::string message(json);
    g_free(json);

    // The callback must run exactly once: deliver frees pending, so a second run would touch freed
    // memory, and with none the page's promise would never settle.
    calls(std::move(message), [pending](Expected<std::string> result) {
        pending->result = std::move(result);
        replyLater(pending);
    });
    // TRUE tells WebKit that the reply is taken care of, even though it is sent later.
    return TRUE;
}

}  // namespace

void attachCallChannel(WebKitUserContentManager* manager, CallHandler calls) {
    // Connected before the name is registered, so no message can come in without a listener. The
    // heap copy of the handler lives as long as the signal connection, whose closure deletes it.
    g_signal_connect_data(manager, "script-message-with-reply-received::dirhound", G_CALLBACK(onMessage),
                          new CallHandler(std::move(calls)),
                          [](gpointer p, GClosure*) { delete static_cast<CallHandler*>(p); }, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
}

}  // namespace dh::shell::gtk
