// Desktop start-up: the service, the shell application with the embedded
// page, the registry, the window, and the shell's run.
#include "desktop/app.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/appref.h"
#include "desktop/call_executor.h"
#include "desktop/calls.h"
#include "desktop/event_stream.h"
#include "desktop/events.h"
#include "desktop/page.h"
#include "desktop/service.h"
#include "platform/shell.h"

namespace dh {

namespace {

// Calls are short but for the folder picker, which holds one thread while it
// is open; the others keep answering.
constexpr size_t kCallThreads = 4;
constexpr size_t kCallsQueued = 64;

}  // namespace

Status runDesktopApp() {
    // These live for the whole process: search tasks and calls may outlast
    // the window.
    auto* service = new SearchService;

    std::string home = shell::homeFolder();
    shell::FileHandler files = [home](std::string_view path) {
        return servePageFile(pageFiles(), path, home);
    };

    shell::AppSettings app;
    app.name = "dirhound-ui";
    app.description = "dirhound GUI - fast parallel file search";
    // The page's calls run beside the searches and count with their tasks.
    auto* calls = new CallExecutor(service->tasks(), kCallThreads, kCallsQueued);
    app.calls = [service, calls](std::string message, shell::CallReply reply) {
        Status queued = calls->submit([service, message = std::move(message), reply] {
            reply(handleCall(*service, message));
        });
        if (!queued) reply(fail(queued.error()));
    };
    app.files = std::move(files);
    std::unique_ptr<shell::App> shellApp = shell::createApp(std::move(app));

    // Only the newest undelivered progress of a search matters to the page.
    EventStream::Options events;
    events.coalesced = {std::string(kProgressEvent)};
    setShellEmitter(EventStream::create(shellApp->eventPort(), std::move(events)));
    setShellDialogs(shellApp->dialogs());

    shell::WindowSettings window;
    window.title = "dirhound";
    window.width = 900;
    window.height = 640;
    window.url = "/";
    window.red = window.green = window.blue = 32;
    window.alpha = 255;
    window.iconPNG = windowIconPNG();
    shellApp->openWindow(window);

    Status st = shellApp->run();
    if (!st) return st;
    // Searches and calls still running end with the process and send
    // nothing more. Their tasks must not meet the process's exit handlers
    // half-way, so the process ends here, without them.
    if (service->tasks().live() > 0) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return {};
}

}  // namespace dh
