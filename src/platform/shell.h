// The platform layer's desktop part (see platform.h): the shell, a window
// with a web view that shows the embedded page, forwards the page's calls
// to the back end and delivers events to it. src/platform/linux/shell*.cpp
// implements it with GTK 3 and WebKitGTK, src/platform/windows/shell*.cpp
// with Win32 and WebView2.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"

namespace dh::shell {

// The shell's event facility as the back end sees it.
class EventEmitter {
public:
    virtual ~EventEmitter() = default;
    // Hands the event `name` of the search `search` over and returns at
    // once, without waiting for the page. `payload`, one encoded JSON value,
    // is the event's data; the search is given apart so that nothing has to
    // read it back out of the payload. Returns true when the event was
    // cancelled: it will never reach a page (the window has gone).
    virtual bool Emit(std::string_view name, std::string_view search, std::string payload) = 0;
};

// What a shell tells the event queue about its page, on the window thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    // True once the page can take batches; false while it (re)loads, which
    // also forgets a batch in flight to the old page.
    virtual void pageReady(bool ready) = 0;
    // The page has handled the batch numbered `seq`.
    virtual void acknowledged(uint64_t seq) = 0;
    // The window has gone; nothing more is delivered.
    virtual void closed() = 0;
};

// The platform's half of event delivery. The queue, its batching and its
// flow control are shared (desktop/event_stream.h); a shell supplies these
// hooks. Wire format: docs/desktop-bridge.md.
class EventPort {
public:
    virtual ~EventPort() = default;
    // Whom to tell about the page; set once, before the window opens.
    virtual void connect(std::weak_ptr<EventSink> sink) = 0;
    // Runs `task` on the window thread soon; callable from any thread, never
    // waits. Tasks posted after the window loop has ended never run.
    virtual void post(std::function<void()> task) = 0;
    // Window thread: hands one batch (JSON text numbered `seq`) to the page;
    // the sink hears acknowledged(seq) when the page has handled it.
    virtual void deliver(uint64_t seq, std::string batch) = 0;
};

// What a folder picker is asked for. It always picks one folder, shows
// hidden entries, lets the user make new folders, and gives a link's own
// path rather than its target's.
struct FolderPickerSettings {
    std::string buttonText;  // empty: the platform's own
    std::string directory;   // starting folder; empty: the platform's choice
};

// The shell's dialogs, callable from any thread: the dialog runs on the
// window thread while the caller waits.
class DialogService {
public:
    virtual ~DialogService() = default;
    // The chosen folder, "cancelled by user", or the platform's failure.
    virtual Expected<std::string> OpenFolder(const FolderPickerSettings& settings) = 0;
};

// One file of the page as the shell serves it.
struct PageFile {
    std::string mime;
    std::string bytes;
    bool isDocument = false;  // served with the page's security policy
};

// Given the path of a request ("/", "/style.css"), the file or none (404).
using FileHandler = std::function<std::optional<PageFile>(std::string_view path)>;

// The security policy every document of the page is served with: no remote
// content, no inline script or style, no network access.
inline constexpr std::string_view kDocumentPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'none'; object-src 'none'; frame-src 'none'; "
    "base-uri 'none'; form-action 'none'";

// The document that answers, with status 404, an address that names no file.
inline constexpr std::string_view kNotFoundPage =
    "<!doctype html><title>404 Not Found</title><h1>404 Not Found</h1>";

// The response headers of a file of the page: its media type, no sniffing,
// no caching, and on documents the security policy.
inline std::vector<std::pair<std::string_view, std::string_view>> responseHeaders(const PageFile& file) {
    std::vector<std::pair<std::string_view, std::string_view>> out = {
        {"Content-Type", file.mime}, {"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
    if (file.isDocument) out.emplace_back("Content-Security-Policy", kDocumentPolicy);
    return out;
}

// The answer to one call: the JSON text of the result, or the failure.
// Called exactly once, from any thread.
using CallReply = std::function<void(Expected<std::string> result)>;

// Given one call from the page as JSON text ({"op": ..., "args": [...]}),
// carries it out off the window thread and answers through `reply`; at once,
// with the failure, when the call cannot be carried out. Called on the
// window thread; never waits for the call.
using CallHandler = std::function<void(std::string message, CallReply reply)>;

struct AppSettings {
    std::string name;
    std::string description;
    CallHandler calls;
    FileHandler files;
};

struct WindowSettings {
    std::string title;
    int width = 0;   // device-independent pixels
    int height = 0;
    std::string url;  // start address within the page's origin, "/" for the document
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;  // shown until the page paints
    std::string_view iconPNG;  // the window's icon; empty: none
};

class App {
public:
    virtual ~App() = default;
    // The hooks for event delivery; desktop start-up builds the application's
    // event emitter on them (desktop/event_stream.h).
    virtual std::shared_ptr<EventPort> eventPort() = 0;
    virtual std::shared_ptr<DialogService> dialogs() = 0;
    // The window is created and shown when the application runs.
    virtual void openWindow(const WindowSettings& settings) = 0;
    // Runs the window loop on the calling thread until the last window has
    // closed; fails when the shell cannot start.
    virtual Status run() = 0;
};

// Creating the application does not fail; problems surface from run().
std::unique_ptr<App> createApp(AppSettings settings);

// Shows `path` selected in the desktop's file manager, else opens the folder
// that holds it; fails when neither is possible.
Status revealInFileManager(std::string_view path);

// Whether `text` begins with `prefix`, ASCII letters in any case.
template <class C>
constexpr bool startsWithAsciiNoCase(std::basic_string_view<C> text, std::basic_string_view<C> prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (text::asciiLower(text[i]) != text::asciiLower(prefix[i])) return false;
    return true;
}

// True for an http or https address, the scheme in any case: the only
// addresses the program hands to the browser.
constexpr bool isWebAddress(std::string_view address) {
    return startsWithAsciiNoCase(address, std::string_view("https://")) ||
           startsWithAsciiNoCase(address, std::string_view("http://"));
}
constexpr bool isWebAddress(std::wstring_view address) {
    return startsWithAsciiNoCase(address, std::wstring_view(L"https://")) ||
           startsWithAsciiNoCase(address, std::wstring_view(L"http://"));
}

// Opens an http or https address in the default browser.
Status openURL(std::string_view url);

// Puts `text` (UTF-8) on the system clipboard as plain text, where other
// programs can paste it. Callable from any thread.
Status copyToClipboard(std::string_view text);

// The user's home folder.
std::string homeFolder();

}  // namespace dh::shell
