// The web view inside the window. Everything here runs on the window thread:
// the runtime answers each step through the message loop, so nothing ever
// waits for it. The runtime, then its environment, then the controller;
// then the settings, the page's origin and handlers, and the first
// navigation. When the browser process goes away the web view is made
// again, once; when the page's renderer dies the page is reloaded.
#include "platform/windows/shell_win.h"
#include "platform/windows/win_text.h"

namespace dh::shell::win {

namespace {

using namespace webview2;

constexpr wchar_t kStartBackground[] = L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR";

// Shown by the runtime before the first frame; matches the window. Only
// while the runtime starts, so that programs started later (Explorer, the
// browser) do not inherit it.
void setStartBackground(const Colour& c) {
    wchar_t hex[16];
    swprintf(hex, 16, L"%02X%02X%02X%02X", c.alpha, c.red, c.green, c.blue);
    SetEnvironmentVariableW(kStartBackground, hex);
}

}  // namespace

WebViewHost::WebViewHost(WebViewSettings settings, std::shared_ptr<Dispatcher> dispatcher,
                         std::shared_ptr<CallChannel> calls, std::shared_ptr<WebViewEventPort> events,
                         std::function<void(const Failure&)> fatal)
    : settings_(std::move(settings)),
      dispatcher_(std::move(dispatcher)),
      calls_(std::move(calls)),
      events_(std::move(events)),
      fatal_(std::move(fatal)) {}

WebViewHost::~WebViewHost() { close(); }

std::expected<void, Failure> WebViewHost::prepare() {
    auto runtime = findRuntime();
    if (!runtime)
        return std::unexpected(Failure{Failure::Kind::RuntimeMissing, runtime.error(),
                                       "the Microsoft Edge WebView2 Runtime is not installed: " +
                                           describeHResult(runtime.error())});
    auto profile = userDataFolder();
    if (!profile)
        return std::unexpected(Failure{Failure::Kind::RuntimeFailed, profile.error(),
                                       "no folder for the web view's profile: " + describeHResult(profile.error())});
    runtime_ = std::move(*runtime);
    profile_ = std::move(*profile);
    return {};
}

std::expected<void, Failure> WebViewHost::start() { return createEnvironment(); }

std::expected<void, Failure> WebViewHost::createEnvironment() {
    setStartBackground(settings_.background);
    auto done = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this](HRESULT result, ICoreWebView2Environment* environment) {
            return environmentReady(result, environment);
        });
    HRESULT hr = webview2::createEnvironment(runtime_, profile_, done.Get());
    if (SUCCEEDED(hr)) return {};
    SetEnvironmentVariableW(kStartBackground, nullptr);
    return std::unexpected(Failure{Failure::Kind::RuntimeFailed, hr,
                                   "the Microsoft Edge WebView2 Runtime " + platform::win::toUtf8(runtime_.version) +
                                       " failed to start: " + describeHResult(hr)});
}

HRESULT WebViewHost::environmentReady(HRESULT result, ICoreWebView2Environment* environment) {
    SetEnvironmentVariableW(kStartBackground, nullptr);
    if (closed_) return S_OK;
    if (FAILED(result) || !environment) {
        fail(Failure::Kind::RuntimeFailed, FAILED(result) ? result : E_POINTER,
             "the Microsoft Edge WebView2 Runtime failed to start");
        return S_OK;
    }
    environment_ = environment;
    auto done = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [this](HRESULT r, ICoreWebView2Controller* controller) { return controllerReady(r, controller); });
    HRESULT hr = environment_->CreateCoreWebView2Controller(parent_, done.Get());
    if (FAILED(hr)) fail(Failure::Kind::RuntimeFailed, hr, "the web view could not be created");
    return S_OK;
}

HRESULT WebViewHost::controllerReady(HRESULT result, ICoreWebView2Controller* controller) {
    if (closed_) {
        if (controller) controller->Close();
        return S_OK;
    }
    if (FAILED(result) || !controller) {
        fail(Failure::Kind::RuntimeFailed, FAILED(result) ? result : E_POINTER, "the web view could not be created");
        return S_OK;
    }
    controller_ = controller;
    if (HRESULT hr = configure(); FAILED(hr)) fail(Failure::Kind::RuntimeFailed, hr, "the web view could not be set up");
    return S_OK;
}

HRESULT WebViewHost::configure() {
    HRESULT hr = controller_->get_CoreWebView2(&view_);
    if (FAILED(hr)) return hr;
    if (!view_) return E_POINTER;

    if (auto controller2 = query<ICoreWebView2Controller2>(controller_.Get(), IID_ICoreWebView2Controller2)) {
        const Colour& c = settings_.background;
        controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.alpha, c.red, c.green, c.blue});
    }

    ComPtr<ICoreWebView2Settings> settings;
    hr = view_->get_Settings(&settings);
    if (FAILED(hr)) return hr;
    settings->put_AreDefaultContextMenusEnabled(TRUE);
    settings->put_AreDevToolsEnabled(TRUE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    hr = settings->put_IsWebMessageEnabled(TRUE);
    if (FAILED(hr)) return hr;
    // Older runtimes lack the newer settings; the window works without them.
    if (auto settings3 = query<ICoreWebView2Settings3>(settings.Get(), IID_ICoreWebView2Settings3))
        settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);

    hr = addHandlers();
    if (FAILED(hr)) return hr;

    RECT client{};
    GetClientRect(parent_, &client);
    controller_->put_Bounds(client);
    controller_->put_IsVisible(visible_ ? TRUE : FALSE);
    calls_->attach(view_.Get());
    events_->attach(view_.Get());
    hr = view_->Navigate(settings_.startUri.c_str());
    if (FAILED(hr)) return hr;
    if (GetForegroundWindow() == parent_) focus();
    return S_OK;
}

HRESULT WebViewHost::addHandlers() {
    EventRegistrationToken token{};
    // A document that starts to load takes no events until its bridge says
    // it is ready.
    auto navigation = makeHandler<ICoreWebView2NavigationStartingEventHandler,
                                  IID_ICoreWebView2NavigationStartingEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            HRESULT hr = navigationStarting(args, true);
            BOOL cancelled = TRUE;
            if (SUCCEEDED(args->get_Cancel(&cancelled)) && !cancelled) events_->pageReady(false);
            return hr;
        });
    HRESULT hr = view_->add_NavigationStarting(navigation.Get(), &token);
    if (FAILED(hr)) return hr;
    auto frameNavigation = makeHandler<ICoreWebView2NavigationStartingEventHandler,
                                       IID_ICoreWebView2NavigationStartingEventHandler>(
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return navigationStarting(args, false); });
    hr = view_->add_FrameNavigationStarting(frameNavigation.Get(), &token);
    if (FAILED(hr)) return hr;

    auto newWindow = makeHandler<ICoreWebView2NewWindowRequestedEventHandler,
                                 IID_ICoreWebView2NewWindowRequestedEventHandler>(
        [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return newWindowRequested(args); });
    hr = view_->add_NewWindowRequested(newWindow.Get(), &token);
    if (FAILED(hr)) return hr;

    auto resources = makeHandler<ICoreWebView2WebResourceRequestedEventHandler,
                                 IID_ICoreWebView2WebResourceRequestedEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return servePageRequest(environment_.Get(), settings_.files, args);
        });
    hr = view_->add_WebResourceRequested(resources.Get(), &token);
    if (FAILED(hr)) return hr;
    // The main frame and same-origin frames, which is all the page has.
    std::wstring filter = std::wstring(kOrigin) + L"/*";
    hr = view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(hr)) return hr;

    auto messages = makeHandler<ICoreWebView2WebMessageReceivedEventHandler,
                                IID_ICoreWebView2WebMessageReceivedEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return messageReceived(args); });
    hr = view_->add_WebMessageReceived(messages.Get(), &token);
    if (FAILED(hr)) return hr;

    auto failed = makeHandler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return processFailed(args); });
    return view_->add_ProcessFailed(failed.Get(), &token);
}

HRESULT WebViewHost::messageReceived(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Only the page itself may call: a message from any other document
    // (there should be none) is dropped unanswered.
    CoString source;
    if (FAILED(args->get_Source(source.put())) || !isAppAddress(source.get())) return S_OK;
    CoString json;
    HRESULT hr = args->get_WebMessageAsJson(json.put());
    if (FAILED(hr)) return hr;
    std::string message = platform::win::toUtf8(json.get());
    if (!events_->received(message)) calls_->received(std::move(message));
    return S_OK;
}

HRESULT WebViewHost::processFailed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    HRESULT hr = args->get_ProcessFailedKind(&kind);
    if (FAILED(hr)) return hr;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        // The web view is gone with its browser. Made again outside this
        // handler, from the message loop.
        dispatcher_->post([this] { recreate(); });
    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
        events_->pageReady(false);
        if (view_) view_->Reload();
    }
    // Other processes come back by themselves or do not matter to the page.
    return S_OK;
}

void WebViewHost::recreate() {
    if (closed_) return;
    release();
    if (++browserRestarts_ > 1) {
        fail(Failure::Kind::WebViewLost, HRESULT_FROM_WIN32(ERROR_PROCESS_ABORTED),
             "the web view's browser process exited again");
        return;
    }
    // The runtime may have been updated meanwhile: it is looked up again.
    auto started = prepare();
    if (started) started = createEnvironment();
    if (!started) {
        Failure failure = started.error();
        dispatcher_->post([this, failure] { fatal_(failure); });
    }
}

void WebViewHost::release() {
    calls_->attach(nullptr);
    events_->attach(nullptr);
    if (controller_) controller_->Close();
    view_.Reset();
    controller_.Reset();
    environment_.Reset();
}

void WebViewHost::fail(Failure::Kind kind, HRESULT code, std::string_view what) {
    Failure failure{kind, code, std::string(what) + ": " + describeHResult(code)};
    // Never inside a WebView2 callback: the message box runs a loop of its own.
    if (!dispatcher_->post([this, failure] { fatal_(failure); })) fatal_(failure);
}

void WebViewHost::resize(RECT client) {
    if (controller_) controller_->put_Bounds(client);
}

void WebViewHost::setVisible(bool visible) {
    visible_ = visible;
    if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
}

void WebViewHost::focus() {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebViewHost::parentMoved() {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebViewHost::close() {
    if (closed_) return;
    closed_ = true;
    release();
}

}  // namespace dh::shell::win
