// Pieces of the Win32/WebView2 shell shared by its source files. The shell
// runs on the process's main thread, which initialises COM single-threaded
// and owns the window and every WebView2 object; other threads reach it
// only through the Dispatcher.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "platform/windows/webview2/com_handler.h"
#include "platform/windows/webview2/loader.h"

namespace dh::shell::win {

using webview2::ComPtr;

// The made-up origin the page is served from: .invalid is reserved, so no
// real site can ever answer for it.
inline constexpr std::wstring_view kOrigin = L"https://dirhound.invalid";

// True for the origin itself and every address below it.
bool isAppAddress(std::wstring_view uri);

// Runs functions on the window thread, posted from any thread. Work posted
// after the window has gone is dropped.
class Dispatcher {
public:
    static constexpr UINT kRunMessage = WM_APP + 1;

    void attach(HWND window);  // window thread
    void detach();             // window thread: pending work is dropped
    // False when there is no window to run it.
    bool post(std::function<void()> task);
    // Window thread, on kRunMessage.
    void runPending();
    bool onWindowThread() const { return GetCurrentThreadId() == threadId_.load(); }

private:
    std::mutex mu_;
    HWND window_ = nullptr;
    std::atomic<DWORD> threadId_{0};
    bool wakePosted_ = false;
    std::deque<std::function<void()>> tasks_;
};

// Why the shell could not go on; `code` is shown to the user in words
// they can search for.
struct Failure {
    enum class Kind { RuntimeMissing, RuntimeFailed, WebViewLost };
    Kind kind;
    HRESULT code;
    std::string text;  // the log line's text
};

// "0x80070002 (The system cannot find the file specified.)"
std::string describeHResult(HRESULT code);

// Tells the user about a failure that ends the program, when a person is
// there to read it (shell_failure_box.cpp).
void showFailure(const Failure& failure);

// Writes `text` as a log line while the window goes on (shell_log.cpp):
// to standard error, or where there is none to dirhound.log in the web
// view's profile folder. Returns where it went, in words for the user.
std::wstring writeLogLine(std::string_view text, const std::wstring& profileFolder);

// A short text in the window in place of the page (shell_notice.cpp).
void showNotice(HWND parent, const std::wstring& text);
void hideNotice(HWND parent);
void layoutNotice(HWND parent);  // on WM_SIZE
bool isNotice(HWND control);     // for WM_CTLCOLORSTATIC

// Per-monitor DPI where the system offers it, the system's DPI where not
// (shell_dpi.cpp).
void usePerMonitorDpi();
UINT windowDpi(HWND hwnd);
void adjustWindowRect(RECT* rect, DWORD style, DWORD exStyle, UINT dpi);
int systemMetric(int index, UINT dpi);

// The window's background and the web view's default background.
struct Colour {
    uint8_t red, green, blue, alpha;
};

// The top-level window: title, size, icons, background; it hands its
// changes to the web view through these callbacks.
struct WindowCallbacks {
    std::function<void(RECT client)> resized;
    std::function<void(bool visible)> shown;
    std::function<void()> activated;
    std::function<void()> moved;
    std::function<void()> destroyed;
};

class MainWindow {
public:
    MainWindow(const WindowSettings& settings, std::shared_ptr<Dispatcher> dispatcher, WindowCallbacks callbacks);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Creates the window, sized for the monitor it opens on, and shows it.
    Status create();
    HWND handle() const { return hwnd_; }
    RECT clientArea() const;
    void destroy();

private:
    static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void loadIcons(UINT dpi);

    WindowSettings settings_;
    std::shared_ptr<Dispatcher> dispatcher_;
    WindowCallbacks callbacks_;
    HWND hwnd_ = nullptr;
    HBRUSH background_ = nullptr;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
};

// The web view never leaves the page's origin (shell_navigation.cpp): other
// navigations are cancelled, and a web address the user followed, or one
// the page asked a new window for, opens in the default browser.
HRESULT navigationStarting(webview2::ICoreWebView2NavigationStartingEventArgs* args, bool mainFrame);
HRESULT newWindowRequested(webview2::ICoreWebView2NewWindowRequestedEventArgs* args);

// Serves the page's files for requests to kOrigin (shell_page.cpp).
HRESULT servePageRequest(webview2::ICoreWebView2Environment* environment, const FileHandler& files,
                         webview2::ICoreWebView2WebResourceRequestedEventArgs* args);

// The page's calls: messages from the page in, answers back (shell_calls.cpp).
class CallChannel {
public:
    CallChannel(CallHandler calls, std::shared_ptr<Dispatcher> dispatcher);
    // Window thread: the web view that answers go to; null when there is none.
    void attach(webview2::ICoreWebView2* view);
    // Window thread: one message from the page (JSON text). Hands the call to
    // the call handler, which runs it off the window thread; the answer comes
    // back through the dispatcher.
    void received(std::string message);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The platform's half of event delivery (shell_events.cpp): the shared
// event stream queues and batches; this port posts its work to the window
// thread, hands each batch to the page with PostWebMessageAsJson, and tells
// the stream when the page is ready and what it has acknowledged.
class WebViewEventPort final : public EventPort {
public:
    explicit WebViewEventPort(std::shared_ptr<Dispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {}

    void connect(std::weak_ptr<EventSink> sink) override { sink_ = std::move(sink); }
    void post(std::function<void()> task) override { dispatcher_->post(std::move(task)); }
    void deliver(uint64_t seq, std::string batch) override;

    // Window thread.
    void attach(webview2::ICoreWebView2* view) { view_ = view; }
    void pageReady(bool ready);
    // Whether the page has said it is ready since it last began to load.
    bool ready() const { return ready_; }
    // A message from the page that belongs to the event channel ({"ready"}
    // or {"ack": seq}); false for any other message.
    bool received(std::string_view message);
    void close();

private:
    std::shared_ptr<Dispatcher> dispatcher_;
    std::weak_ptr<EventSink> sink_;
    ComPtr<webview2::ICoreWebView2> view_;  // window thread only
    bool ready_ = false;                    // window thread only
};

// The folder picker on the window thread for callers on other threads.
class FolderDialogs : public DialogService {
public:
    explicit FolderDialogs(std::shared_ptr<Dispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {}
    Expected<std::string> OpenFolder(const FolderPickerSettings& settings) override;

private:
    std::shared_ptr<Dispatcher> dispatcher_;
};

// The web view inside the window: the runtime, its settings, the page's
// origin and its handlers, and recovery when its processes die.
struct WebViewSettings {
    FileHandler files;
    std::wstring startUri;
    Colour background;
};

class WebViewHost {
public:
    // `fatal` runs on the window thread, outside any WebView2 callback.
    WebViewHost(WebViewSettings settings, std::shared_ptr<Dispatcher> dispatcher,
                std::shared_ptr<CallChannel> calls, std::shared_ptr<WebViewEventPort> events,
                std::function<void(const Failure&)> fatal);
    ~WebViewHost();
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    void setParent(HWND parent) { parent_ = parent; }

    // Finds the runtime and the profile folder; fails when there is none.
    std::expected<void, Failure> prepare();
    // Starts the runtime; the web view follows on the message loop. Fails
    // at once when the runtime cannot be started.
    std::expected<void, Failure> start();

    void resize(RECT client);
    void setVisible(bool visible);
    void focus();
    void parentMoved();
    void close();

private:
    std::expected<void, Failure> createEnvironment();
    // Set by prepare().
    webview2::Runtime runtime_;
    std::wstring profile_;
    HRESULT environmentReady(HRESULT result, webview2::ICoreWebView2Environment* environment);
    HRESULT controllerReady(HRESULT result, webview2::ICoreWebView2Controller* controller);
    HRESULT configure();
    HRESULT addHandlers();
    HRESULT messageReceived(webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT navigationCompleted(webview2::ICoreWebView2NavigationCompletedEventArgs* args);
    HRESULT processFailed(webview2::ICoreWebView2ProcessFailedEventArgs* args);
    // The page's own signs of life: it said it is ready; it did not in time.
    void pageSaidReady();
    static void CALLBACK readyTimerFired(HWND hwnd, UINT, UINT_PTR id, DWORD);
    void stopReadyTimer();
    // The page cannot be shown: a log line, and a text in its place.
    void pageFailed(const std::string& what);
    void recreate();
    void release();
    void fail(Failure::Kind kind, HRESULT code, std::string_view what);

    HWND parent_ = nullptr;
    WebViewSettings settings_;
    std::shared_ptr<Dispatcher> dispatcher_;
    std::shared_ptr<CallChannel> calls_;
    std::shared_ptr<WebViewEventPort> events_;
    std::function<void(const Failure&)> fatal_;

    ComPtr<webview2::ICoreWebView2Environment> environment_;
    ComPtr<webview2::ICoreWebView2Controller> controller_;
    ComPtr<webview2::ICoreWebView2> view_;
    bool visible_ = true;
    bool closed_ = false;
    int browserRestarts_ = 0;  // the browser process may go away once
    UINT64 pageNavigation_ = 0;  // the navigation that loads the page now
    bool readyTimer_ = false;
    int renderFailures_ = 0;     // renderer exits since the page was last ready
    bool noticeShown_ = false;
};

}  // namespace dh::shell::win
