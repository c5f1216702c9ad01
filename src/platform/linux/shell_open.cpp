// Handing things to the desktop: showing a file in the file manager and
// opening web addresses, through D-Bus and GIO's default handlers; no shell
// is involved.
#include <gio/gio.h>
#include <sys/stat.h>

#include <string>

#include "base/text.h"
#include "platform/shell.h"

namespace dh::shell {

namespace {

// Takes ownership of the error and frees it, so callers must not use it afterwards. A null error
// gives a general text.
std::string takeError(GError* err) {
    std::string text = err ? err->message : "unknown failure";
    if (err) g_error_free(err);
    return text;
}

// The session bus, but only when it can be found without starting one.
GDBusConnection* sessionBus(std::string& why) {
    // Without the variable, the usual socket in the user's runtime directory is tried, such as
    // /run/user/1000/bus. If that is no socket either, the function gives up here, because
    // g_bus_get_sync could otherwise try to launch a bus.
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
        struct stat st {};
        if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
            why = "no session bus";
            return nullptr;
        }
    }
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) why = takeError(err);
    return bus;
}

// Asks the file manager to show the item selected in its folder. The call blocks for up to 10000
// milliseconds, so it can hold up the calling thread for ten seconds.
Status showItem(const char* uri) {
    std::string why;
    GDBusConnection* bus = sessionBus(why);
    if (!bus) return fail(why);
    const char* uris[] = {uri, nullptr};
    GError* err = nullptr;
    // "(^ass)" builds the two arguments from a null-terminated array of addresses and one string.
    // The call consumes the new variant, so it is not released here.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &err);
    g_object_unref(bus);
    if (!reply) return fail(takeError(err));
    g_variant_unref(reply);
    return {};
}

Status launchDefault(const char* uri) {
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &err)) return fail(takeError(err));
    return {};
}

}  // namespace

Status revealInFileManager(std::string_view path) {
    std::string p(path);
    GFile* file = g_file_new_for_path(p.c_str());  // nothing checks that it exists
    // The address is percent-encoded, so a space in the path becomes %20.
    char* uri = g_file_get_uri(file);
    Status shown = showItem(uri);
    g_free(uri);
    if (shown) {
        g_object_unref(file);
        return {};
    }

    GFile* parent = g_file_get_parent(file);  // none for "/": open the root itself
    GFile* holder = parent ? parent : file;
    char* folder = g_file_get_uri(holder);
    // The folder's address is a separate string, so both file objects can be released before it is
    // used.
    if (parent) g_object_unref(parent);
    g_object_unref(file);
    Status opened = launchDefault(folder);
    g_free(folder);
    if (opened) return {};
    return fail("cannot show " + text::quote(path) + ": no file manager answered (" + shown.error().text() +
                ") and the folder cannot be opened (" + opened.error().text() + ")");
}

Status openURL(std::string_view url) {
    // GIO needs a zero-terminated string, which a string_view does not promise.
    std::string u(url);
    if (Status st = launchDefault(u.c_str()); !st)
        return fail("cannot open " + text::quote(url) + ": " + st.error().text());
    return {};
}

std::string homeFolder() { return g_get_home_dir(); }

}  // namespace dh::shell
