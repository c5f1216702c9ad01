// The web view: what dirhound does to it goes to the test as events; what
// the test plays (requests, navigations, messages, failures) is raised on
// dirhound's handlers with arguments of ours.
#include "standin_objects.h"

namespace standin {

namespace {

// The runtime's filter match: '*' any run of characters, '?' one.
bool globMatch(const wchar_t* pattern, const wchar_t* text) {
    // Matches the whole text, not a part of it: when the pattern is used up, the text must be too.
    if (*pattern == L'\0') return *text == L'\0';
    // Lets '*' stand for nothing first, then has it swallow one character and tries again. For
    // "a*c" against "abc", '*' first fails as nothing because 'c' is not 'b', then takes the 'b'
    // and matches.
    if (*pattern == L'*') return globMatch(pattern + 1, text) || (*text && globMatch(pattern, text + 1));
    // '?' needs a character to stand for, so it fails at the end of the text. Other characters are
    // compared exactly, case included.
    if (*text && (*pattern == L'?' || *pattern == *text)) return globMatch(pattern + 1, text + 1);
    return false;
}

// Reads the stream to its end and leaves its position there. A null stream gives an empty string,
// as for a response without a body.
std::string readAll(IStream* stream) {
    std::string out;
    if (!stream) return out;
    LARGE_INTEGER zero{};
    // Whoever filled the stream may have left the position at its end, and a read from there would
    // find nothing.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    char buf[65536];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(buf, sizeof buf, &got);
        // Appended before the result is checked, so bytes that came with a failing read are kept.
        out.append(buf, got);
        // A short read is no sign of the end; only a read of zero bytes or a failure stops the
        // loop.
        if (FAILED(hr) || got == 0) break;
    }
    return out;
}

// JSON text has to be valid UTF-8, which a response body need not be, so the body travels as two
// digits per byte: 0x0a 0xff becomes "0aff".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // As unsigned char, bytes from 0x80 up stay positive, so both digit indexes stay within 0 to
    // 15.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

}  // namespace

namespace {

std::string env(const char* name) {
    char buf[256];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

// The level handed to the settings object, read once when a view is made. Unset means 6, and text
// that does not start with a number gives 0.
int settingsLevel() {
    std::string level = env("DIRHOUND_STANDIN_SETTINGS");
    return level.empty() ? 6 : atoi(level.c_str());
}

}  // namespace

WebView::WebView() : settings_(make<Settings>(settingsLevel())) {}

// Each call hands out the same settings object with a reference added, which the caller releases.
HRESULT WebView::get_Settings(ICoreWebView2Settings** out) {
    if (!out) return E_POINTER;
    *out = settings_.Get();
    (*out)->AddRef();
    return S_OK;
}

// The address of the last main-frame navigation that no handler cancelled. The caller frees the
// string.
HRESULT WebView::get_Source(LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = coString(source_);
    return S_OK;
}

HRESULT WebView::Navigate(LPCWSTR uri) {
    if (!uri) return E_INVALIDARG;
    // As the runtime does: NavigationStarting first, from the message loop.
    ComPtr<WebView> self(this);
    // The caller's string need only last for this call, while the task runs later, so it is
    // copied.
    std::wstring target(uri);
    later([self, target] {
        Json result = self->navigate(target, false, false);
        send(Json{{"event", "navigate"}, {"uri", utf8(target.c_str())}, {"cancelled", result["cancelled"]}});
        // Then the end of the navigation: loaded, unless the test asks for
        // a failure ("fail:STATUS") or for no end at all ("none").
        const std::string how = env("DIRHOUND_STANDIN_NAVIGATION");
        // The navigation has started and the test has been told, but NavigationCompleted is not
        // raised.
        if (how == "none") return;
        const bool failed = how.starts_with("fail:");
        // "fail:9" completes with success false and status 9, the number being read after the five
        // characters of "fail:". It wins over a cancellation, which otherwise gives 14; a plain
        // success gives 0.
        self->complete(result["id"].get<UINT64>(), !failed && !result["cancelled"].get<bool>(),
                       failed ? atoi(how.c_str() + 5) : result["cancelled"].get<bool>() ? 14 : 0);
    });
    return S_OK;
}

// Only reports the event: no navigation handlers run and no new navigation id is used.
HRESULT WebView::Reload() {
    send(Json{{"event", "reload"}, {"uri", utf8(source_.c_str())}});
    return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
    if (!json) return E_INVALIDARG;
    // With exceptions turned off, bad JSON comes back as a discarded value, which is refused
    // before anything is sent.
    Json message = Json::parse(utf8(json), nullptr, false);
    if (message.is_discarded()) return E_INVALIDARG;
    // The text as given, too: a browser on the other end parses it itself.
    send(Json{{"event", "message"}, {"data", message}, {"kind", "json"}, {"text", utf8(json)}});
    return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
    if (!text) return E_INVALIDARG;
    // The text is not parsed, so data and text hold the same string, unlike in the JSON variant.
    send(Json{{"event", "message"}, {"data", utf8(text)}, {"kind", "string"}, {"text", utf8(text)}});
    return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (!uri) return E_INVALIDARG;
    // The same filter added twice is kept twice. The context is only stored for describe();
    // matching goes by the address alone.
    filters_.emplace_back(uri, context);
    return S_OK;
}

bool WebView::matchesFilter(const std::wstring& uri) const {
    for (const auto& f : filters_)
        if (globMatch(f.first.c_str(), uri.c_str())) return true;
    return false;
}

// Raises NavigationStarting, or its frame counterpart, and reports what the handlers decided. It
// does not raise the completion; that is a separate call to complete().
Json WebView::navigate(const std::wstring& uri, bool byUser, bool frame) {
    // Main-frame and frame navigations draw their ids from one counter, so no two share an id.
    auto args = make<NavigationArgs>(uri, byUser, ++lastNavigation_);
    // Every handler sees the same arguments object, so one can undo another's cancellation: the
    // last put_Cancel counts.
    for (auto& h : (frame ? frameNavigationStarting : navigationStarting).all()) h->Invoke(this, args.Get());
    // A cancelled navigation or one inside a frame leaves the address of the page as it was.
    if (!args->cancel && !frame) source_ = uri;
    return Json{{"cancelled", args->cancel != FALSE}, {"id", args->id},
                {"handlers", (frame ? frameNavigationStarting : navigationStarting).list.size()}};
}

Json WebView::complete(UINT64 id, bool success, int status) {
    // An id of 0 means the latest navigation: after three navigations, complete(0, ...) reports id
    // 3.
    auto args = make<NavigationCompletedArgs>(id ? id : lastNavigation_, success, status);
    for (auto& h : navigationCompleted.all()) h->Invoke(this, args.Get());
    return Json{{"id", args->id}, {"handlers", navigationCompleted.list.size()}};
}

// Opens nothing. It reports whether the handlers marked the request as handled and whether they
// supplied a view for it.
Json WebView::newWindow(const std::wstring& uri, bool byUser) {
    auto args = make<NewWindowArgs>(uri, byUser);
    for (auto& h : newWindowRequested.all()) h->Invoke(this, args.Get());
    return Json{{"handled", args->handled != FALSE}, {"newWindow", args->newWindow != nullptr},
                {"handlers", newWindowRequested.list.size()}};
}

Json WebView::request(const std::wstring& uri, const std::wstring& method) {
    // As no filter covers the address, the handlers are not called; the test can tell this from a
    // request they left unanswered.
    if (!matchesFilter(uri)) return Json{{"filtered", false}};
    auto args = make<ResourceArgs>(make<Request>(uri, method));
    for (auto& h : webResourceRequested.all()) h->Invoke(this, args.Get());
    Json out{{"filtered", true}};
    ComPtr<Response> response;
    // The cast holds only for objects made by Environment::CreateWebResourceResponse; a response
    // class of the program's own would break it.
    if (args->response) {
        // Only our own responses can be read back.
        response = static_cast<Response*>(args->response.Get());
        out["response"] = response->describe();
        out["response"]["body"] = hex(readAll(response->content.Get()));
    } else {
        // Null here means that the filter matched but no handler set a response.
        out["response"] = nullptr;
    }
    return out;
}

// Passes the JSON text on as given; it is parsed only if a handler asks for the message as a
// string.
Json WebView::post(const std::wstring& json, const std::wstring& source) {
    auto args = make<MessageArgs>(json, source);
    for (auto& h : webMessageReceived.all()) h->Invoke(this, args.Get());
    return Json{{"handlers", webMessageReceived.list.size()}};
}

Json WebView::failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    auto args = make<ProcessFailedArgs>(kind);
    for (auto& h : processFailed.all()) h->Invoke(this, args.Get());
    return Json{{"handlers", processFailed.list.size()}};
}

Json WebView::describe() const {
    Json out;
    out["source"] = utf8(source_.c_str());
    out["settings"] = settings_->values;
    out["settingsAsked"] = settings_->asked;
    // Made an array from the start, so a view without filters reports [] and not null.
    Json filters = Json::array();
    // Each filter becomes a pair of pattern and context number, in the order they were added.
    for (const auto& f : filters_) filters.push_back(Json{utf8(f.first.c_str()), static_cast<int>(f.second)});
    out["filters"] = filters;
    out["handlers"] = Json{{"NavigationStarting", navigationStarting.list.size()},
                           {"NavigationCompleted", navigationCompleted.list.size()},
                           {"FrameNavigationStarting", frameNavigationStarting.list.size()},
                           {"NewWindowRequested", newWindowRequested.list.size()},
                           {"WebResourceRequested", webResourceRequested.list.size()},
                           {"WebMessageReceived", webMessageReceived.list.size()},
                           {"ProcessFailed", processFailed.list.size()}};
    out["closed"] = closed_;
    return out;
}

// Closing releases every handler, as the runtime's Close does.
void WebView::close() {
    // Emptying the lists drops the view's references to the handlers, which may in turn hold the
    // view. The address, settings and filters stay, so describe() still works afterwards.
    closed_ = true;
    navigationStarting.list.clear();
    navigationCompleted.list.clear();
    frameNavigationStarting.list.clear();
    newWindowRequested.list.clear();
    webResourceRequested.list.clear();
    webMessageReceived.list.clear();
    processFailed.list.clear();
}

// ---- event arguments -------------------------------------------------------

HRESULT NavigationArgs::get_Uri(LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = coString(uri);
    return S_OK;
}
HRESULT NavigationArgs::get_IsUserInitiated(BOOL* out) {
    if (!out) return E_POINTER;
    *out = byUser;
    return S_OK;
}
// Redirects are not played, so the answer is the same for each navigation.
HRESULT NavigationArgs::get_IsRedirected(BOOL* out) {
    if (!out) return E_POINTER;
    *out = FALSE;
    return S_OK;
}
HRESULT NavigationArgs::get_Cancel(BOOL* out) {
    if (!out) return E_POINTER;
    *out = cancel;
    return S_OK;
}
// Only records the wish; navigate() looks at it once all handlers have run.
HRESULT NavigationArgs::put_Cancel(BOOL v) {
    cancel = v;
    return S_OK;
}
// The same id comes back in the completion, so a handler can pair the start of a navigation with
// its end.
HRESULT NavigationArgs::get_NavigationId(UINT64* out) {
    if (!out) return E_POINTER;
    *out = id;
    return S_OK;
}

HRESULT NavigationCompletedArgs::get_IsSuccess(BOOL* out) {
    if (!out) return E_POINTER;
    *out = success ? TRUE : FALSE;
    return S_OK;
}
// The number is cast without a range check, so a test can play any status, including ones the
// enumeration does not name.
HRESULT NavigationCompletedArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) {
    if (!out) return E_POINTER;
    *out = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status);
    return S_OK;
}
HRESULT NavigationCompletedArgs::get_NavigationId(UINT64* out) {
    if (!out) return E_POINTER;
    *out = id;
    return S_OK;
}

HRESULT NewWindowArgs::get_Uri(LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = coString(uri);
    return S_OK;
}
// Kept only so that newWindow() can report whether a view was supplied; null counts as none.
HRESULT NewWindowArgs::put_NewWindow(ICoreWebView2* w) {
    newWindow = w;
    return S_OK;
}
HRESULT NewWindowArgs::get_NewWindow(ICoreWebView2** out) {
    return give(newWindow, out);
}
HRESULT NewWindowArgs::put_Handled(BOOL v) {
    handled = v;
    return S_OK;
}
HRESULT NewWindowArgs::get_Handled(BOOL* out) {
    if (!out) return E_POINTER;
    *out = handled;
    return S_OK;
}
HRESULT NewWindowArgs::get_IsUserInitiated(BOOL* out) {
    if (!out) return E_POINTER;
    *out = byUser;
    return S_OK;
}

HRESULT MessageArgs::get_Source(LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = coString(source);
    return S_OK;
}
// Gives the message as JSON text, so a string keeps its quotes: the message hi reads as "hi" with
// the quotes included.
HRESULT MessageArgs::get_WebMessageAsJson(LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = coString(json);
    return S_OK;
}
HRESULT MessageArgs::TryGetWebMessageAsString(LPWSTR* out) {
    if (!out) return E_POINTER;
    // JSON that does not parse yields a discarded value, which is not a string either, so it fails
    // the same way as a number or an object.
    Json parsed = Json::parse(utf8(json.c_str()), nullptr, false);
    if (!parsed.is_string()) {
        *out = nullptr;
        return E_INVALIDARG;
    }
    *out = coString(wide(parsed.get<std::string>()));
    return S_OK;
}

HRESULT HttpHeaders::AppendHeader(LPCWSTR name, LPCWSTR value) {
    if (!name || !value) return E_INVALIDARG;
    // Repeated names are kept as separate entries, in order.
    list.emplace_back(name, value);
    return S_OK;
}
// Header names are compared without regard to case, as HTTP has it: "content-type" finds
// "Content-Type".
HRESULT HttpHeaders::Contains(LPCWSTR name, BOOL* out) {
    if (!name || !out) return E_POINTER;
    *out = FALSE;
    for (auto& h : list)
        if (_wcsicmp(h.first.c_str(), name) == 0) *out = TRUE;
    return S_OK;
}
// With a repeated name the first entry wins. When nothing matches, the output is set to null along
// with the error.
HRESULT HttpHeaders::GetHeader(LPCWSTR name, LPWSTR* out) {
    if (!name || !out) return E_POINTER;
    for (auto& h : list) {
        if (_wcsicmp(h.first.c_str(), name) == 0) {
            *out = coString(h.second);
            return S_OK;
        }
    }
    *out = nullptr;
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// The raw header text is stored as given and not split up: the headers object starts empty and
// holds only what AppendHeader adds.
Response::Response(IStream* content, int status, std::wstring reason, std::wstring rawHeaders)
    : content(content), status(status), reason(std::move(reason)), rawHeaders(std::move(rawHeaders)),
      headers(make<HttpHeaders>()) {}
HRESULT Response::get_Content(IStream** out) {
    return give(content, out);
}
HRESULT Response::put_Content(IStream* s) {
    content = s;
    return S_OK;
}
// This is the live object, so headers appended through it show up in describe().
HRESULT Response::get_Headers(ICoreWebView2HttpResponseHeaders** out) {
    return give(headers, out);
}
HRESULT Response::get_StatusCode(int* out) {
    if (!out) return E_POINTER;
    *out = status;
    return S_OK;
}
HRESULT Response::put_StatusCode(int v) {
    status = v;
    return S_OK;
}
HRESULT Response::get_ReasonPhrase(LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = coString(reason);
    return S_OK;
}
HRESULT Response::put_ReasonPhrase(LPCWSTR v) {
    // Null is taken as an empty phrase, since a std::wstring cannot be assigned from a null
    // pointer.
    reason = v ? v : L"";
    return S_OK;
}
Json Response::describe() const {
    // Pairs in an array, not an object, so that repeated names and their order survive.
    Json h = Json::array();
    for (auto& [name, value] : headers->list) h.push_back(Json{utf8(name.c_str()), utf8(value.c_str())});
    return Json{{"status", status}, {"reason", utf8(reason.c_str())}, {"rawHeaders", utf8(rawHeaders.c_str())},
                {"headers", h}};
}

HRESULT Request::get_Uri(LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = coString(uri);
    return S_OK;
}
HRESULT Request::get_Method(LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = coString(method);
    return S_OK;
}

HRESULT ResourceArgs::get_Request(ICoreWebView2WebResourceRequest** out) {
    return give(request, out);
}
HRESULT ResourceArgs::get_Response(ICoreWebView2WebResourceResponse** out) {
    return give(response, out);
}
// Holds the response for request() to read after the handlers have run. A later handler replaces
// an earlier one's response, and null takes it away.
HRESULT ResourceArgs::put_Response(ICoreWebView2WebResourceResponse* r) {
    response = r;
    return S_OK;
}
// Each request is presented as one for a document, whatever context its filter was added with.
HRESULT ResourceArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) {
    if (!out) return E_POINTER;
    *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
}

HRESULT ProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
    if (!out) return E_POINTER;
    *out = kind;
    return S_OK;
}

}  // namespace standin
