// The application: one window with a WebView2 web view of the embedded
// page, run on the calling thread until the window closes. COM is set up
// single-threaded on this thread, as WebView2 requires.
#include "platform/windows/shell_win.h"
#include "platform/windows/win_text.h"

namespace dh::shell {

namespace win {

namespace {

class WinApp final : public App {
public:
    explicit WinApp(AppSettings s)
        : settings_(std::move(s)),
          dispatcher_(std::make_shared<Dispatcher>()),
          events_(std::make_shared<WebViewEventPort>(dispatcher_)),
          dialogs_(std::make_shared<FolderDialogs>(dispatcher_)) {}

    std::shared_ptr<EventPort> eventPort() override { return events_; }
    std::shared_ptr<DialogService> dialogs() override { return dialogs_; }
    void openWindow(const WindowSettings& w) override { window_ = w; }
    Status run() override;

private:
    Status runWindow();
    void fatal(const Failure& failure);

    AppSettings settings_;
    std::shared_ptr<Dispatcher> dispatcher_;
    std::shared_ptr<WebViewEventPort> events_;
    std::shared_ptr<FolderDialogs> dialogs_;
    std::optional<WindowSettings> window_;

    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<WebViewHost> host_;
    std::optional<Failure> failure_;
};

Status WinApp::run() {
    if (!window_) return {};
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(hr)) return fail("cannot set up COM for the window: " + describeHResult(hr));
    usePerMonitorDpi();
    Status st = runWindow();
    events_->close();
    host_.reset();
    mainWindow_.reset();
    // COM stays initialised: search threads may still be finishing, and the
    // process ends right after.
    return st;
}

Status WinApp::runWindow() {
    const WindowSettings& w = *window_;
    WindowCallbacks callbacks;
    callbacks.resized = [this](RECT client) {
        if (host_) host_->resize(client);
    };
    callbacks.shown = [this](bool visible) {
        if (host_) host_->setVisible(visible);
    };
    callbacks.activated = [this] {
        if (host_) host_->focus();
    };
    callbacks.moved = [this] {
        if (host_) host_->parentMoved();
    };
    callbacks.destroyed = [this] {
        if (host_) host_->close();
        events_->close();
    };
    WebViewSettings view;
    view.files = settings_.files;
    view.startUri = std::wstring(kOrigin) + platform::win::toWide(w.url.starts_with('/') ? w.url : "/" + w.url);
    view.background = Colour{w.red, w.green, w.blue, w.alpha};
    auto calls = std::make_shared<CallChannel>(settings_.calls, dispatcher_);
    host_ = std::make_unique<WebViewHost>(std::move(view), dispatcher_, calls, events_,
                                          [this](const Failure& f) { fatal(f); });
    // Without a runtime no window opens: the user is told, and that is all.
    if (auto found = host_->prepare(); !found) {
        showFailure(found.error());
        return fail(found.error().text);
    }

    mainWindow_ = std::make_unique<MainWindow>(w, dispatcher_, std::move(callbacks));
    if (Status st = mainWindow_->create(); !st) return st;
    host_->setParent(mainWindow_->handle());
    if (auto started = host_->start(); !started) fatal(started.error());

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (failure_) return fail(failure_->text);
    return {};
}

// Ends the window: the user is told (when someone is there to read it),
// then the loop ends and run() returns the failure.
void WinApp::fatal(const Failure& failure) {
    if (failure_) return;
    failure_ = failure;
    if (host_) host_->close();
    if (mainWindow_) ShowWindow(mainWindow_->handle(), SW_HIDE);
    showFailure(failure);
    if (mainWindow_) mainWindow_->destroy();
}

}  // namespace

}  // namespace win

std::unique_ptr<App> createApp(AppSettings settings) { return std::make_unique<win::WinApp>(std::move(settings)); }

}  // namespace dh::shell
