// Pieces of the GTK/WebKitGTK shell shared by its source files.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/shell.h"

namespace dh::shell::gtk {

// The scheme and origin the page is served from.
inline constexpr const char* kScheme = "dirhound";
inline constexpr std::string_view kOrigin = "dirhound://app";

// Serves `files` under dirhound://app/ from memory.
void registerPageScheme(WebKitWebContext* context, FileHandler files);

// Answers the page's calls (window.webkit.messageHandlers.dirhound) with
// `calls`, each on a worker thread, the reply on the main loop.
void attachCallChannel(WebKitUserContentManager* manager, CallHandler calls);

// Event delivery: Emit queues from any thread; the main loop drains the
// queue into a few scripts at a time.
class EventQueue : public EventEmitter, public std::enable_shared_from_this<EventQueue> {
public:
    bool Emit(std::string_view name, std::vector<std::string> data) override;

    // Main thread only. Events wait until the page is ready; after close
    // they are dropped.
    void attach(WebKitWebView* view);
    void setPageReady(bool ready);
    void close();

private:
    void scheduleDrain();                       // any thread, under mu
    static gboolean drainSource(gpointer self);  // main loop
    void drain();                               // main thread
    static void evaluated(GObject* view, GAsyncResult* res, gpointer self);

    std::mutex mu;
    std::deque<std::string> pending;  // encoded [name, data] pairs
    bool drainScheduled = false;
    bool closed = false;

    // Main thread only.
    WebKitWebView* view = nullptr;
    bool pageReady = false;
    int inFlight = 0;
    size_t scriptLimit = 64 * 1024;  // bytes per script, adapted to the page's pace
};

// Folder picker on the main thread for callers on other threads.
class GtkDialogs : public DialogService {
public:
    Expected<std::string> OpenFolder(const FolderPickerSettings& settings) override;
};

}  // namespace dh::shell::gtk
