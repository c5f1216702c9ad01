// The web view inside the window. Everything here runs on the window thread:
// the runtime answers each step through the message loop, so nothing ever
// waits for it. The runtime, then its environment, then the controller;
// then the settings, the page's origin and handlers, and the first
// navigation. When the browser process goes away the web view is made
// again, once; when the page's renderer dies the page is reloaded, a few
// times. A page that fails to load, or loads but never says it is ready,
// is replaced by a short text in the window and a log line.
#include "platform/windows/shell_win.h"
#include "platform/windows/win_text.h"

namespace dh::shell::win {

namespace {

using namespace webview2;

constexpr wchar_t kStartBackground[] = L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR";

// How long a loaded page may take to say it is ready; its scripts run
// before the load completes, so this is ample.
constexpr UINT kReadyTimeoutMs = 10000;
constexpr UINT_PTR kReadyTimerId = 0x5244;
constexpr wchar_t kHostProperty[] = L"dirhound.webview";
// Renderer exits before the page says it is ready that are answered with a
// reload; the next one gives up.
constexpr int kRendererReloads = 3;

// The controller's first colour, read by the runtime when it makes the
// controller; matches the window. Only until the controller exists, so
// that programs started later (Explorer, the browser) do not inherit it.
void setStartBackground(const Colour& c) {
    wchar_t hex[16];
    swprintf(hex, 16, L"%02X%02X%02X%02X", c.alpha, c.red, c.green, c.blue);
    SetEnvironmentVariableW(kStartBackground, hex);
}

void clearStartBackground() { SetEnvironmentVariableW(kStartBackground, nullptr); }

std::string runtimeName(const webview2::Runtime& r) {
    return r.version.empty() ? std::string("the Microsoft Edge WebView2 Runtime")
                             : "the Microsoft Edge WebView2 Runtime " + platform::win::toUtf8(r.version);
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
    const Overrides overrides = readOverrides();
    auto runtime = findRuntime(overrides);
    if (!runtime) {
        const RuntimeLookupError& e = runtime.error();
        const std::string code = describeHResult(e.code);
        const std::string folder = platform::win::toUtf8(overrides.browserFolder);
        if (e.code == kRuntimeOtherArchitecture)
            return std::unexpected(Failure{
                Failure::Kind::RuntimeFailed, e.code,
                "the Microsoft Edge WebView2 Runtime" + (e.version.empty() ? "" : " " + platform::win::toUtf8(e.version)) +
                    (folder.empty() ? "" : " in " + folder) +
                    " is installed without the x64 files this program needs: " + code});
        if (e.code == kRuntimeFolderRefused)
            return std::unexpected(Failure{Failure::Kind::RuntimeFailed, e.code,
                                           "the WebView2 Runtime folder set for this program, " + folder +
                                               ", is Microsoft Edge's own folder, which WebView2 cannot use: " + code});
        if (!folder.empty())
            return std::unexpected(Failure{Failure::Kind::RuntimeMissing, e.code,
                                           "no Microsoft Edge WebView2 Runtime in the folder set for this program, " +
                                               folder + ": " + code});
        return std::unexpected(Failure{Failure::Kind::RuntimeMissing, e.code,
                                       "the Microsoft Edge WebView2 Runtime is not installed: " + code});
    }
    auto profile = userDataFolder(overrides);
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
    clearStartBackground();
    return std::unexpected(Failure{Failure::Kind::RuntimeFailed, hr,
                                   runtimeName(runtime_) + " failed to start: " + describeHResult(hr)});
}

HRESULT WebViewHost::environmentReady(HRESULT result, ICoreWebView2Environment* environment) {
    if (closed_ || FAILED(result) || !environment) clearStartBackground();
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
    if (FAILED(hr)) {
        clearStartBackground();
        fail(Failure::Kind::RuntimeFailed, hr, "the web view could not be created");
    }
    return S_OK;
}

HRESULT WebViewHost::controllerReady(HRESULT result, ICoreWebView2Controller* controller) {
    // The controller has taken its first colour, or there is none.
    clearStartBackground();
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
    // The page is an application, not a form to remember or a document to
    // zoom or swipe back from.
    if (auto settings4 = query<ICoreWebView2Settings4>(settings.Get(), IID_ICoreWebView2Settings4)) {
        settings4->put_IsGeneralAutofillEnabled(FALSE);
        settings4->put_IsPasswordAutosaveEnabled(FALSE);
    }
    if (auto settings5 = query<ICoreWebView2Settings5>(settings.Get(), IID_ICoreWebView2Settings5))
        settings5->put_IsPinchZoomEnabled(FALSE);
    if (auto settings6 = query<ICoreWebView2Settings6>(settings.Get(), IID_ICoreWebView2Settings6))
        settings6->put_IsSwipeNavigationEnabled(FALSE);

    hr = addHandlers();
    if (FAILED(hr)) return hr;

    RECT client{};
    GetClientRect(parent_, &client);
    controller_->put_Bounds(client);
    controller_->put_IsVisible(visible_ && !noticeShown_ ? TRUE : FALSE);
    SetPropW(parent_, kHostProperty, this);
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
            if (SUCCEEDED(args->get_Cancel(&cancelled)) && !cancelled) {
                events_->pageReady(false);
                stopReadyTimer();
                UINT64 id = 0;
                pageNavigation_ = SUCCEEDED(args->get_NavigationId(&id)) ? id : 0;
            }
            return hr;
        });
    HRESULT hr = view_->add_NavigationStarting(navigation.Get(), &token);
    if (FAILED(hr)) return hr;
    auto completed = makeHandler<ICoreWebView2NavigationCompletedEventHandler,
                                 IID_ICoreWebView2NavigationCompletedEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) { return navigationCompleted(args); });
    hr = view_->add_NavigationCompleted(completed.Get(), &token);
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
    const bool wasReady = events_->ready();
    if (!events_->received(message)) calls_->received(std::move(message));
    if (!wasReady && events_->ready()) pageSaidReady();
    return S_OK;
}

HRESULT WebViewHost::navigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
    // Only the navigation that loads the page counts: one that was
    // cancelled (a link to elsewhere) leaves the page as it was.
    UINT64 id = 0;
    if (SUCCEEDED(args->get_NavigationId(&id)) && id != pageNavigation_) return S_OK;
    BOOL success = FALSE;
    HRESULT hr = args->get_IsSuccess(&success);
    if (FAILED(hr)) return hr;
    if (!success) {
        COREWEBVIEW2_WEB_ERROR_STATUS status{};
        args->get_WebErrorStatus(&status);
        pageFailed("the page failed to load: web error status " + std::to_string(static_cast<int>(status)));
        return S_OK;
    }
    // Loaded: its bridge should say it is ready soon, unless it already has.
    if (!events_->ready() && parent_ && SetTimer(parent_, kReadyTimerId, kReadyTimeoutMs, readyTimerFired))
        readyTimer_ = true;
    return S_OK;
}

void CALLBACK WebViewHost::readyTimerFired(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    KillTimer(hwnd, id);
    auto* host = static_cast<WebViewHost*>(GetPropW(hwnd, kHostProperty));
    if (!host || host->closed_ || !host->readyTimer_) return;
    host->readyTimer_ = false;
    if (!host->events_->ready())
        host->pageFailed("the page loaded but did not start: it had not said it was ready " +
                         std::to_string(kReadyTimeoutMs / 1000) + " s later");
}

void WebViewHost::stopReadyTimer() {
    if (readyTimer_ && parent_) KillTimer(parent_, kReadyTimerId);
    readyTimer_ = false;
}

void WebViewHost::pageSaidReady() {
    stopReadyTimer();
    renderFailures_ = 0;
    if (!noticeShown_) return;
    noticeShown_ = false;
    hideNotice(parent_);
    if (controller_) controller_->put_IsVisible(visible_ ? TRUE : FALSE);
}

void WebViewHost::pageFailed(const std::string& what) {
    stopReadyTimer();
    const std::wstring where = writeLogLine(what, profile_);
    noticeShown_ = true;
    if (controller_) controller_->put_IsVisible(FALSE);
    showNotice(parent_, L"dirhound cannot show its window's page: " + platform::win::toWide(what) +
                            L".\n\nThe details were written as a log line to " + where + L".");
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
        stopReadyTimer();
        // A page whose renderer dies before it is ever ready would die
        // again on every reload: a few tries, then the text in its place.
        if (++renderFailures_ > kRendererReloads) {
            pageFailed("the page's renderer exited " + std::to_string(renderFailures_) +
                       " times before the page was ready; it is not loaded again");
        } else if (view_) {
            view_->Reload();
        }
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
    stopReadyTimer();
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
    if (controller_) controller_->put_IsVisible(visible && !noticeShown_ ? TRUE : FALSE);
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
    if (parent_ && IsWindow(parent_)) RemovePropW(parent_, kHostProperty);
}

}  // namespace dh::shell::win
