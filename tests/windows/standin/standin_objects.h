// The stand-in's objects: the environment, the controller, the web view
// with its settings, and the event arguments it hands to dirhound's
// handlers. They record what dirhound asks of them for the test to check.
#pragma once

#include <map>

#include "standin.h"

namespace standin {

// Keeps the state behind a simulated web view and lets a test fire its events. Environment is
// asked for a Controller, which holds the WebView, which holds its Settings and one HandlerList
// per event. The program registers handlers through the add_ methods; the test's commands call the
// plain methods returning Json, and argument objects carry data to the handlers and their
// decisions back in public fields. Objects start with one reference, so they should be made with
// make(), which takes that reference over; assigning a new object to a ComPtr would count one too
// many.
template <class H>
struct HandlerList {
    // Each ComPtr holds a reference of its own, so a registered handler stays alive even after the
    // program drops its pointer.
    std::vector<std::pair<INT64, ComPtr<H>>> list;
    // Numbers start at 1 and are not reused after a removal. A token still at zero therefore
    // matches no handler.
    INT64 next = 1;
    HRESULT add(H* handler, EventRegistrationToken* token) {
        if (!handler || !token) return E_POINTER;
        token->value = next++;
        // Handlers are appended, so all() returns them in the order of registration. Adding the
        // same handler twice makes two entries with different tokens.
        list.emplace_back(token->value, handler);
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        // An unknown token removes nothing and still gives S_OK. With tokens 1, 2 and 3, removing
        // 2 leaves 1 and 3 in their order.
        std::erase_if(list, [&](auto& e) { return e.first == token.value; });
        return S_OK;
    }
    // A copy: a handler may add or remove handlers while it runs.
    std::vector<ComPtr<H>> all() const {
        // The copied pointers also count as references, so a handler that removes itself isn't
        // destroyed in the middle of its own call.
        std::vector<ComPtr<H>> out;
        for (auto& e : list) out.push_back(e.second);
        return out;
    }
};

// Offers the settings interfaces up to ICoreWebView2Settings<level>, as a
// runtime of that age does (DIRHOUND_STANDIN_SETTINGS, 6 when unset), and
// records which of the newer ones the program asked for.
class Settings final : public Com<UnimplementedSettings6, IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2,
                                  IID_ICoreWebView2Settings3> {
public:
    // The highest settings interface to offer. With 4, a query for ICoreWebView2Settings4 succeeds
    // while 5 and 6 get E_NOINTERFACE; with 3, all three newer ones are refused.
    explicit Settings(int level) : level_(level) {}
    // Holds just the properties that were put, so the test can tell one explicitly set to true
    // from one never touched, though both read as TRUE.
    std::map<std::string, bool> values;  // what dirhound set, by property
    // Refused queries are recorded as well, and repeated ones appear again.
    std::vector<int> asked;              // the newer levels asked for, in order

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // The index maps to the level as 4 + i, so the order of this array matters: entry 0 is
        // level 4 and entry 2 is level 6.
        const IID* newer[] = {&IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6};
        for (int i = 0; i < 3; ++i) {
            if (riid != *newer[i]) continue;
            if (!out) return E_POINTER;
            // Recorded before the level check, so the test sees that the program tried an
            // interface even where it had to do without.
            asked.push_back(4 + i);
            if (4 + i > level_) {
                *out = nullptr;
                return E_NOINTERFACE;
            }
            *out = static_cast<ICoreWebView2Settings6*>(this);
            // A successful QueryInterface hands the caller a reference to release. The one pointer
            // serves levels 4 to 6, because each of these interfaces extends the one before.
            AddRef();
            return S_OK;
        }
        // IUnknown and levels 1 to 3 don't depend on level_, so the base template answers for
        // them. The qualified name is needed: a plain call would come back to this override and
        // never end.
        return Com::QueryInterface(riid, out);
    }

// Writes the getter and setter of one BOOL property. #Name turns the property's name into the map
// key, so STANDIN_BOOL_PROPERTY(IsScriptEnabled) stores under "IsScriptEnabled". A property never
// set reads as TRUE.
#define STANDIN_BOOL_PROPERTY(Name)                                                       \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* v) override {                              \
        if (!v) return E_POINTER;                                                         \
        auto it = values.find(#Name);                                                     \
        *v = it == values.end() ? TRUE : it->second;                                      \
        return S_OK;                                                                      \
    }                                                                                     \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL v) override {                               \
        values[#Name] = v != FALSE;                                                       \
        return S_OK;                                                                      \
    }
    // Names must match the interface's properties exactly, or `override` fails to compile. The
    // last four belong to levels 4 to 6: password and form filling to 4, pinch zoom to 5 and
    // swiping to 6, so a lower level_ keeps the program from reaching them.
    STANDIN_BOOL_PROPERTY(IsScriptEnabled)
    STANDIN_BOOL_PROPERTY(IsWebMessageEnabled)
    STANDIN_BOOL_PROPERTY(AreDefaultScriptDialogsEnabled)
    STANDIN_BOOL_PROPERTY(IsStatusBarEnabled)
    STANDIN_BOOL_PROPERTY(AreDevToolsEnabled)
    STANDIN_BOOL_PROPERTY(AreDefaultContextMenusEnabled)
    STANDIN_BOOL_PROPERTY(AreHostObjectsAllowed)
    STANDIN_BOOL_PROPERTY(IsZoomControlEnabled)
    STANDIN_BOOL_PROPERTY(IsBuiltInErrorPageEnabled)
    STANDIN_BOOL_PROPERTY(AreBrowserAcceleratorKeysEnabled)
    STANDIN_BOOL_PROPERTY(IsPasswordAutosaveEnabled)
    STANDIN_BOOL_PROPERTY(IsGeneralAutofillEnabled)
    STANDIN_BOOL_PROPERTY(IsPinchZoomEnabled)
    STANDIN_BOOL_PROPERTY(IsSwipeNavigationEnabled)
#undef STANDIN_BOOL_PROPERTY

private:
    // Fixed at construction; QueryInterface compares against it on every query for a newer level.
    int level_;
};

// Has two faces: the COM overrides are what the program calls, the methods returning Json are what
// command() calls for the test. Both work on the same handler lists, filters and source.
class WebView final : public Com<UnimplementedCoreWebView2, IID_ICoreWebView2> {
public:
    WebView();

    // Gives out the interface, while settings_ keeps the concrete type, so recorded values stay
    // within reach of this class.
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE Reload() override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;

    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return navigationStarting.add(h, t);
    }
    // Navigation starting is the one event for which this class overrides the remove method as
    // well as the add method.
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
        return navigationStarting.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        return navigationCompleted.add(h, t);
    }
    // Uses the same handler type as add_NavigationStarting but a list of its own, so a handler
    // registered for the main page isn't registered for frames too.
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                          EventRegistrationToken* t) override {
        return frameNavigationStarting.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return newWindowRequested.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return webResourceRequested.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return webMessageReceived.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* t) override {
        return processFailed.add(h, t);
    }

    // The test's commands, on the window thread.
    Json navigate(const std::wstring& uri, bool byUser, bool frame);
    // Ends navigation `id` (0: the last one) as the runtime does.
    Json complete(UINT64 id, bool success, int status);
    Json newWindow(const std::wstring& uri, bool byUser);
    // The method defaults to GET in command(); the returned JSON becomes the answer to the test's
    // "request".
    Json request(const std::wstring& uri, const std::wstring& method);
    // `json` is the message as JSON text, not a parsed value: to post the string hi, the text has
    // to include its quotation marks.
    Json post(const std::wstring& json, const std::wstring& source);
    Json failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    // Goes into the answer to "state" under "view". Being const, it can report but not change what
    // was recorded.
    Json describe() const;
    void close();

private:
    // Takes the URI alone, although each entry of filters_ also stores the resource context it was
    // registered with.
    bool matchesFilter(const std::wstring& uri) const;

    ComPtr<Settings> settings_;
    // Starts at the blank page, so the source has a value before the first navigation.
    std::wstring source_ = L"about:blank";
    std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters_;
    bool closed_ = false;
    // Starts at 0, the same number complete() takes to mean the last navigation, so 0 can't serve
    // to name a particular one.
    UINT64 lastNavigation_ = 0;
    HandlerList<ICoreWebView2NavigationStartingEventHandler> navigationStarting;
    HandlerList<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted;
    HandlerList<ICoreWebView2NavigationStartingEventHandler> frameNavigationStarting;
    HandlerList<ICoreWebView2NewWindowRequestedEventHandler> newWindowRequested;
    HandlerList<ICoreWebView2WebResourceRequestedEventHandler> webResourceRequested;
    HandlerList<ICoreWebView2WebMessageReceivedEventHandler> webMessageReceived;
    HandlerList<ICoreWebView2ProcessFailedEventHandler> processFailed;
};

// Ties the web view to its parent window. The window commands in command() act on parent()
// directly and then return describe(), which lets the test see how the program adjusted the
// controller in response.
class Controller final
    : public Com<UnimplementedController2, IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2> {
public:
    explicit Controller(HWND parent);

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override;
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override;
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* r) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override;
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override;
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override;
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* c) override;
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override;

    // A plain handle: this accessor passes on no ownership, and the caller must not destroy the
    // window through it.
    HWND parent() const { return parent_; }
    // A borrowed pointer without a reference of its own. It is valid as long as view_ holds the
    // web view; a caller that keeps it longer needs its own ComPtr.
    WebView* view() const { return view_.Get(); }
    Json describe() const;

private:
    HWND parent_;
    ComPtr<WebView> view_;
    // Starts as the empty rectangle 0,0,0,0, which is why a separate flag stands beside it.
    RECT bounds_{};
    bool boundsSet_ = false;
    // A new controller counts as visible before any call to put_IsVisible.
    BOOL visible_ = TRUE;
    bool closed_ = false;
    int focusCalls_ = 0;
    int positionNotices_ = 0;
    bool backgroundSet_ = false;
    // The fields are alpha, red, green and blue in that order, so this is opaque white.
    COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
};

// Has no data members. A controller is delivered to the `done` handler rather than through an out
// parameter, so the caller has to be ready for it to arrive later.
class Environment final : public Com<UnimplementedEnvironment, IID_ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                        LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override;
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override;
};

// Event arguments handed to dirhound's handlers.
class NavigationArgs final
    : public Com<UnimplementedNavigationStartingEventArgs, IID_ICoreWebView2NavigationStartingEventArgs> {
public:
    // In the initializers the inner `uri` means the parameter, not the member of the same name, so
    // the string is moved in from the by-value argument.
    NavigationArgs(std::wstring uri, bool byUser, UINT64 id) : uri(std::move(uri)), byUser(byUser), id(id) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override;
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override;
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override;
    std::wstring uri;
    bool byUser;
    UINT64 id;
    // Starts as FALSE, so a navigation counts as cancelled only after a handler asked for it.
    // Every handler given the same object shares this one flag.
    BOOL cancel = FALSE;
};

// Reports the end of a navigation. `id` is what links it to the NavigationArgs of its start.
class NavigationCompletedArgs final
    : public Com<UnimplementedNavigationCompletedEventArgs, IID_ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(UINT64 id, bool success, int status) : id(id), success(success), status(status) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override;
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override;
    UINT64 id;
    bool success;
    // A WebView2 error status kept as an int, not an HTTP status code. The getter's type shows
    // which enum it stands for.
    int status;
};

// Carries a request to open a window to the handlers, and their answer back in `handled` and
// `newWindow`.
class NewWindowArgs final
    : public Com<UnimplementedNewWindowRequestedEventArgs, IID_ICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowArgs(std::wstring uri, bool byUser) : uri(std::move(uri)), byUser(byUser) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* w) override;
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** out) override;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override;
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override;
    std::wstring uri;
    bool byUser;
    BOOL handled = FALSE;
    // Null until a handler supplies a web view; the ComPtr then keeps that view alive for as long
    // as the arguments exist.
    ComPtr<ICoreWebView2> newWindow;
};

// `source` is given separately from the message, so a test can post as any origin and check how
// the program treats it.
class MessageArgs final
    : public Com<UnimplementedWebMessageReceivedEventArgs, IID_ICoreWebView2WebMessageReceivedEventArgs> {
public:
    MessageArgs(std::wstring json, std::wstring source) : json(std::move(json)), source(std::move(source)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override;
    std::wstring json;
    std::wstring source;
};

class HttpHeaders final : public Com<UnimplementedHttpResponseHeaders, IID_ICoreWebView2HttpResponseHeaders> {
public:
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* out) override;
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* out) override;
    // A vector keeps the order of the headers and has room for the same name twice, which a map
    // would merge.
    std::vector<std::pair<std::wstring, std::wstring>> list;
};

// Keeps the headers in two forms: the raw text lets the test check exactly what the program
// passed, and the object serves get_Headers.
class Response final : public Com<UnimplementedWebResourceResponse, IID_ICoreWebView2WebResourceResponse> {
public:
    Response(IStream* content, int status, std::wstring reason, std::wstring rawHeaders);
    HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override;
    HRESULT STDMETHODCALLTYPE put_Content(IStream* s) override;
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** out) override;
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override;
    HRESULT STDMETHODCALLTYPE put_StatusCode(int v) override;
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR v) override;
    Json describe() const;

    // Holds a reference to the program's stream, so the body can still be read after the program
    // released its own pointer.
    ComPtr<IStream> content;
    int status;
    std::wstring reason;
    std::wstring rawHeaders;  // as given to CreateWebResourceResponse
    ComPtr<HttpHeaders> headers;
};

class Request final : public Com<UnimplementedWebResourceRequest, IID_ICoreWebView2WebResourceRequest> {
public:
    Request(std::wstring uri, std::wstring method) : uri(std::move(uri)), method(std::move(method)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override;
    std::wstring uri;
    std::wstring method;
};

class ResourceArgs final
    : public Com<UnimplementedWebResourceRequestedEventArgs, IID_ICoreWebView2WebResourceRequestedEventArgs> {
public:
    // Taking the ComPtr by value and moving it passes the reference along without counting up and
    // down again.
    explicit ResourceArgs(ComPtr<Request> request) : request(std::move(request)) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override;
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override;
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override;
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override;
    ComPtr<Request> request;
    // Null until put_Response is called, which separates a request the program left alone from one
    // it answered. It has the interface's type, as that is what put_Response receives.
    ComPtr<ICoreWebView2WebResourceResponse> response;
};

// Carries only the kind of failure. When the test names none, command() passes 0, which in
// WebView2 means that the browser process exited.
class ProcessFailedArgs final
    : public Com<UnimplementedProcessFailedEventArgs, IID_ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
};

}  // namespace standin
