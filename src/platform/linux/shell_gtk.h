// Pieces of the GTK/WebKitGTK shell shared by its source files.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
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

// Event delivery's platform hooks: tasks on the GTK main loop, batches to the
// page through its function window.__dirhoundReceive(batch), the call's
// completion as the acknowledgement. The queue itself is the shared
// desktop event stream.
class GtkEventPort final : public EventPort, public std::enable_shared_from_this<GtkEventPort> {
public:
    void connect(std::weak_ptr<EventSink> sink) override;
    void post(std::function<void()> task) override;
    void deliver(uint64_t seq, std::string batch) override;

    // Main thread, from the application.
    void attach(WebKitWebView* view);
    void pageReady(bool ready);
    void close();

private:
    std::shared_ptr<EventSink> sink();
    static void delivered(GObject* view, GAsyncResult* res, gpointer flight);

    std::weak_ptr<EventSink> sink_;
    WebKitWebView* view_ = nullptr;  // main thread only
};

// Folder picker on the main thread for callers on other threads.
class GtkDialogs : public DialogService {
public:
    Expected<std::string> OpenFolder(const FolderPickerSettings& settings) override;
};

}  // namespace dh::shell::gtk
