// The runtime's entry point, the environment and the controller, and the
// plumbing: work posted to the window thread, the log file, text.
#include <cstdio>
#include <mutex>

#include "standin_objects.h"

namespace standin {

namespace {

// The lp of this message is an owning pointer to a heap std::function, so only later() may post
// it.
constexpr UINT kRunTask = WM_APP + 7;

HWND taskWindow = nullptr;
// Counts the calls that got past the entry point's checks: one that ends in "environment failed"
// is included, one refused by "create" is not.
int environments = 0;
// The controller made last. A posted task sets it, so it is still null when the first creation
// call returns, and a later creation replaces it.
ComPtr<Controller> controller;

std::string env(const char* name) {
    char buf[1024];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    // For a value that does not fit, the call returns the size it needs, so a value over 1023
    // characters reads as empty, like an unset one.
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

LRESULT CALLBACK taskProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRunTask) {
        // Takes back the ownership that later() gave up, so the task is freed once it has run.
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lp));
        (*task)();
        return 0;
    }
    // The messages of window creation come through here too, and CreateWindowExW fails without
    // their default answer.
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// A message-only window belongs to the thread that makes it, so tasks run on the thread that first
// gets this far, and only while it pumps messages.
void createTaskWindow() {
    if (taskWindow) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = taskProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"dirhound.standin.tasks";
    RegisterClassW(&wc);
    taskWindow = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                 nullptr);
}

// How the test wants creation to fail, if at all.
std::string failMode() { return env("DIRHOUND_STANDIN_FAIL"); }

}  // namespace

// Measures, then converts. Length -1 makes n count the terminator: L"ab" gives n = 3 and a string
// of 2. Null, empty and failed conversions all come back empty.
std::string utf8(const wchar_t* w) {
    if (!w) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The length is passed explicitly, so no terminator is counted and embedded nulls survive.
std::wstring wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// Follows COM's rule for returned strings: the caller frees the result with CoTaskMemFree. Null if
// the allocation fails.
LPWSTR coString(const std::wstring& s) {
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    if (p) memcpy(p, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    return p;
}

void later(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    // The message owns the task only once it is posted. Without a window, or if posting fails, the
    // task is dropped and never runs.
    if (!taskWindow || !PostMessageW(taskWindow, kRunTask, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
}

void log(const std::string& line) {
    std::string path = env("DIRHOUND_STANDIN_LOG");
    if (path.empty()) return;
    static std::mutex mu;
    std::lock_guard lock(mu);
    // Opened and closed for each line, so a reader sees every line as soon as it is logged.
    if (FILE* f = _wfopen(wide(path).c_str(), L"ab")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

Controller* currentController() { return controller.Get(); }
WebView* currentView() { return controller ? controller->view() : nullptr; }
int environmentsCreated() { return environments; }

// ---- environment ------------------------------------------------------------

HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
    // Bad arguments are answered here and now; every other outcome reaches the handler from the
    // message loop, after this call has returned.
    if (!done) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler(done);
    // The copied ComPtr keeps the handler alive until the task runs. The environment itself is not
    // captured, so the program may release it meanwhile.
    later([handler, parent] {
        if (failMode() == "controller") {
            log("controller failed");
            handler->Invoke(E_ABORT, nullptr);
            return;
        }
        // Set before Invoke, so currentController() already answers while the handler runs.
        controller = make<Controller>(parent);
        log("controller made");
        // The runtime reads the controller's first colour now.
        log("controller background " + env("WEBVIEW2_DEFAULT_BACKGROUND_COLOR"));
        handler->Invoke(S_OK, controller.Get());
    });
    return S_OK;
}

// Detach passes the single reference to the caller. Null reason or headers become empty text.
HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** out) {
    if (!out) return E_POINTER;
    *out = make<Response>(content, status, reason ? reason : L"", headers ? headers : L"").Detach();
    return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = coString(L"1.0.0.0 stand-in");
    return S_OK;
}

// ---- controller -------------------------------------------------------------

Controller::Controller(HWND parent) : parent_(parent), view_(make<WebView>()) {}

HRESULT Controller::get_IsVisible(BOOL* v) {
    if (!v) return E_POINTER;
    *v = visible_;
    return S_OK;
}

HRESULT Controller::put_IsVisible(BOOL v) {
    visible_ = v;
    send(Json{{"event", "visible"}, {"visible", v != FALSE}});
    return S_OK;
}

HRESULT Controller::get_Bounds(RECT* r) {
    if (!r) return E_POINTER;
    *r = bounds_;
    return S_OK;
}

HRESULT Controller::put_Bounds(RECT r) {
    bounds_ = r;
    // Tells bounds of all zeros from bounds never set, which describe() reports as null.
    boundsSet_ = true;
    return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    ++focusCalls_;
    send(Json{{"event", "focus"}, {"reason", static_cast<int>(reason)}});
    return S_OK;
}

HRESULT Controller::get_ParentWindow(HWND* out) {
    if (!out) return E_POINTER;
    *out = parent_;
    return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
    ++positionNotices_;
    return S_OK;
}

HRESULT Controller::Close() {
    if (closed_) return S_OK;
    // Set before the view lets go of its handlers, so a Close made while they are released returns
    // at once and the event is sent once.
    closed_ = true;
    view_->close();
    send(Json{{"event", "controller-closed"}});
    return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** out) {
    if (!out) return E_POINTER;
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    return give(view_, out);
}

HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* c) {
    if (!c) return E_POINTER;
    *c = background_;
    return S_OK;
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) {
    // As the runtime does: only opaque or fully transparent.
    if (c.A != 0 && c.A != 255) return E_INVALIDARG;
    // A refused colour does not get here, so the former one stays and backgroundSet_ does not
    // change.
    background_ = c;
    backgroundSet_ = true;
    return S_OK;
}

Json Controller::describe() const {
    Json out;
    out["bounds"] = boundsSet_ ? Json{bounds_.left, bounds_.top, bounds_.right, bounds_.bottom} : Json(nullptr);
    out["visible"] = visible_ != FALSE;
    out["closed"] = closed_;
    out["focusCalls"] = focusCalls_;
    out["positionNotices"] = positionNotices_;
    // The order is A, R, G, B: opaque red is reported as [255, 255, 0, 0].
    out["background"] = backgroundSet_ ? Json{background_.A, background_.R, background_.G, background_.B}
                                       : Json(nullptr);
    return out;
}

}  // namespace standin

// The entry point Microsoft's loader calls in the runtime's DLL.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* options,
    dh::webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    using namespace standin;
    log("create first=" + std::to_string(checkRunningInstance) + " type=" + std::to_string(runtimeType) +
        " options=" + (options ? "set" : "none") + " folder=" + utf8(userDataFolder));
    {
        // Which registered runtime the program found.
        HMODULE self = nullptr;
        wchar_t path[MAX_PATH] = L"";
        // Finds the module by the address of this very function. The reference count is left
        // alone, so there is no handle to free.
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&CreateWebViewEnvironmentWithOptionsInternal), &self);
        GetModuleFileNameW(self, path, MAX_PATH);
        log("module " + utf8(path));
    }
    log("start background " + env("WEBVIEW2_DEFAULT_BACKGROUND_COLOR"));
    if (options) {
        // What the program asks of the runtime through its options object.
        ComPtr<ICoreWebView2EnvironmentOptions> o;
        // Starts as null because CoTaskMemFree below runs even if the query or the getter failed,
        // and it accepts null.
        LPWSTR arguments = nullptr;
        if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions,
                                              reinterpret_cast<void**>(o.GetAddressOf()))) &&
            SUCCEEDED(o->get_AdditionalBrowserArguments(&arguments)))
            log("arguments " + utf8(arguments));
        CoTaskMemFree(arguments);
    }
    // Checked only after the logging, so the log shows the call even when it is refused.
    if (!done) return E_POINTER;
    {
        // The apartment of the calling thread: WebView2 wants a
        // single-threaded one.
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        if (SUCCEEDED(CoGetApartmentType(&type, &qualifier)))
            log(std::string("apartment ") + (type == APTTYPE_MAINSTA || type == APTTYPE_STA ? "sta" : "other"));
    }
    if (failMode() == "create") return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Must come before later(), which drops its task when there is no window.
    createTaskWindow();
    startControl();
    ++environments;
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler(done);
    later([handler] {
        if (failMode() == "environment") {
            log("environment failed");
            handler->Invoke(E_FAIL, nullptr);
            return;
        }
        log("environment made");
        // The environment is a temporary that lives until Invoke returns; a handler that wants to
        // keep it must take its own reference.
        handler->Invoke(S_OK, make<Environment>().Get());
    });
    return S_OK;
}
