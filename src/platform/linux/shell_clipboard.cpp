// The clipboard: GTK's CLIPBOARD selection, set on the main loop, which owns
// every GTK object, while the calling worker waits. The application then
// answers other programs' requests for the text until one of them takes the
// clipboard over.
#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "platform/shell.h"

namespace dh::shell {

namespace {

using namespace std::chrono_literals;

// Long enough for a busy main loop; a wait that ends means the loop is gone.
constexpr auto kMainLoopWait = 10s;

struct ClipboardJob {
    std::string text;
    std::promise<Status> done;
};

Status setText(const std::string& text) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return fail("copy to the clipboard: no display");
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return fail("copy to the clipboard: the display has no clipboard");
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    return {};
}

gboolean runJob(gpointer data) {
    std::unique_ptr<ClipboardJob> job(static_cast<ClipboardJob*>(data));
    job->done.set_value(setText(job->text));
    return G_SOURCE_REMOVE;
}

}  // namespace

Status copyToClipboard(std::string_view text) {
    if (text.size() > static_cast<size_t>(G_MAXINT)) return fail("copy to the clipboard: the text is too long");
    if (g_main_context_is_owner(g_main_context_default())) return setText(std::string(text));
    auto* job = new ClipboardJob{std::string(text), {}};
    std::future<Status> done = job->done.get_future();
    g_idle_add_full(G_PRIORITY_DEFAULT, runJob, job, nullptr);
    if (done.wait_for(kMainLoopWait) != std::future_status::ready)
        return fail("copy to the clipboard: the window did not answer");
    return done.get();
}

}  // namespace dh::shell
