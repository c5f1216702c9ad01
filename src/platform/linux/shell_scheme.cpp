// The page's origin: dirhound://app/ served from memory, with the media type
// of each file, a security policy on documents and a real 404.
#include <libsoup/soup.h>

#include "platform/linux/shell_gtk.h"

namespace dh::shell::gtk {

namespace {

// The bytes move into a heap string that the GBytes owns and deletes, so they are not copied. From
// then on file.bytes must not be relied on; the type and the headers are worked out from the rest
// of the file's fields.
void respond(WebKitURISchemeRequest* request, int status, const char* reason, PageFile file) {
    auto* owned = new std::string(std::move(file.bytes));
    GBytes* data = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response, file.mime.c_str());

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : responseHeaders(file))
        soup_message_headers_append(headers, std::string(name).c_str(), std::string(value).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers

    webkit_uri_scheme_request_finish_with_response(request, response);
    // The response holds the stream and the stream holds the bytes, so dropping these references
    // leaves the data alive until WebKit has read it.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const FileHandler& files = *static_cast<FileHandler*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);

    std::optional<PageFile> file;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (parsed && g_strcmp0(g_uri_get_host(parsed), "app") == 0) {
        // g_uri_get_path keeps the percent-encoding; the page's files have
        // plain names.
        char* path = g_uri_unescape_string(g_uri_get_path(parsed), "/");
        // Unescaping turns "/a%20b" into "/a b" but gives null for "/a%2Fb", because an encoded
        // slash is refused; that request then gets the 404 too.
        if (path) file = files(path);
        g_free(path);
    }
    if (parsed) g_uri_unref(parsed);

    if (!file) {
        respond(request, 404, "Not Found", PageFile{"text/html; charset=utf-8", std::string(kNotFoundPage), true});
        return;
    }
    respond(request, 200, "OK", std::move(*file));
}

}  // namespace

// Must run before the view loads the page, as createView does. The context keeps the heap copy of
// the handler and deletes it when the registration ends.
void registerPageScheme(WebKitWebContext* context, FileHandler files) {
    webkit_web_context_register_uri_scheme(context, kScheme, serve, new FileHandler(std::move(files)),
                                           [](gpointer p) { delete static_cast<FileHandler*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // WebKit then does not count the scheme as mixed content, and the next call lets CORS requests
    // be made to it.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace dh::shell::gtk
