// Our own declarations of the WebView2 COM interfaces that the window calls
// or implements; the SDK is not used. Each interface derives from its base
// and lists its methods in the runtime's vtable order, every slot by its
// own name up to the last one we need (the number after each method is its
// slot). No virtual destructor anywhere: g++ would add two vtable entries
// and move every later slot. tests/windows/webview2_layout_test.cpp calls
// through the raw vtables by slot number to prove the layout.
#pragma once

#include <windows.h>
#include <objidl.h>

namespace dh::webview2 {

// An event subscription, returned by add_X and given back to remove_X.
struct EventRegistrationToken {
    // The runtime writes this through the pointer given to add_X, and remove_X takes the struct by
    // value, so its size of eight bytes is part of the call. Keep one token for each subscription;
    // the number has no meaning to the caller.
    INT64 value;
};

// Alpha first: not a COLORREF.
struct COREWEBVIEW2_COLOR {
    // The bytes lie in the order A, R, G, B, so opaque red is {255, 255, 0, 0}. A COLORREF keeps
    // red in its lowest byte, so copying one in whole would put red into A; convert field by
    // field.
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

// These numbers cross the COM boundary in AddWebResourceRequestedFilter and get_ResourceContext,
// so they must stay as they are; the fixed INT32 type keeps the parameter four bytes wide.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : INT32 {
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET = 2,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE = 3,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA = 4,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT = 5,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT = 6,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST = 7,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH = 8,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK = 9,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE = 10,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET = 11,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST = 12,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE = 13,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING = 14,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT = 15,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER = 16,
};

enum COREWEBVIEW2_MOVE_FOCUS_REASON : INT32 {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// Zero is a real failure here, not a neutral value: a variable initialised to 0 reads as a browser
// process exit, so look at the HRESULT of get_ProcessFailedKind before using it.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : INT32 {
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
    COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
    COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
    COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// Only a parameter of a slot we never call; its values are not needed.
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : INT32;

// Why a navigation failed: 0 is unknown, the others follow the runtime's
// header; only logged, as a number.
enum COREWEBVIEW2_WEB_ERROR_STATUS : INT32 {
    // One name is enough, because an enum with a fixed INT32 type can hold numbers that have no
    // enumerator; a status of 5 can be stored and logged just like 0.
    COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
};

// Every interface named below, declared first so that slots may point to
// the ones we never define.
struct ICoreWebView2;
// A pointer to an incomplete type has its full size already, so a slot that takes one is declared
// correctly. Calling a method through such a pointer needs the interface defined first, with its
// slots in order.
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2Controller;
struct ICoreWebView2Controller2;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
struct ICoreWebView2Deferral;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2Environment;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2Settings;
struct ICoreWebView2Settings2;
struct ICoreWebView2Settings3;
struct ICoreWebView2Settings4;
struct ICoreWebView2Settings5;
struct ICoreWebView2Settings6;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2ZoomFactorChangedEventHandler;

// ICoreWebView2EnvironmentOptions: 11 slots. We implement it to hand the
// runtime its additional browser arguments.
inline constexpr IID IID_ICoreWebView2EnvironmentOptions =
    {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
// Here the calls run the other way: the Options class in loader.cpp implements these slots and the
// runtime calls them. Numbers start at 3 because IUnknown fills slots 0 to 2, so eight methods
// make 11. As the methods are pure virtual, a class that leaves one out cannot be instantiated.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    // The string handed out belongs to the caller and is freed with CoTaskMemFree, so an
    // implementation must allocate a new copy with CoTaskMemAlloc, as Options::give does, and not
    // return a pointer to its own text.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR*) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR*) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR*) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL*) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) = 0;  // 10
};

// ICoreWebView2Environment: 8 slots.
inline constexpr IID IID_ICoreWebView2Environment =
    {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
struct ICoreWebView2Environment : IUnknown {
    // The result of the call says only whether creation began; the controller or a later failure
    // reaches the handler. The HWND becomes the parent window of the web view.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND,  // 3
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*) = 0;
    // The arguments are the body stream, the status code, the reason phrase and the headers. The
    // last two have the same type, so swapping them compiles; several headers go into one string,
    // separated by line breaks.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*,  // 4
        int, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**) = 0;
    // As with the other LPWSTR* results the runtime gives, the caller frees the string;
    // CoString::put() in com_handler.h supplies the pointer and its destructor frees it.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,  // 6
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) = 0;  // 7
};

// ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler: 4 slots.
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler =
    {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// makeHandler can build an object of this type around a function, and createEnvironment passes
// such an object to the runtime. The IID above serves there as a template argument by reference;
// being inline, it is one object across all source files, so the same Handler type results in
// each.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // Test the HRESULT before the pointer; on failure there is no environment to use. The pointer
    // is only lent for the call, so keeping it takes an AddRef, which assigning it to a ComPtr
    // does.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT, ICoreWebView2Environment*) = 0;  // 3
};

// ICoreWebView2CreateCoreWebView2ControllerCompletedHandler: 4 slots.
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler =
    {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT, ICoreWebView2Controller*) = 0;  // 3
};

// ICoreWebView2Controller: 26 slots.
inline constexpr IID IID_ICoreWebView2Controller =
    {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
// The window side of a web view: place, visibility, focus and lifetime. The page side is a
// separate object, ICoreWebView2, reached through slot 25.
struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) = 0;  // 5
    // The rectangle is relative to the parent's client area and goes by value. Right and bottom
    // are edges, not sizes: 800 wide starting at x = 100 gives right = 900. The web view does not
    // follow its parent's size, so a resize must come through here.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,  // 9
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) = 0;  // 10
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) = 0;  // 11
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) = 0;  // 12
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,  // 13
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) = 0;  // 14
    // Gaining and losing focus share one handler type, so the type does not tell which of the two
    // happened; subscribe a separate handler for each and keep both tokens.
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,  // 15
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) = 0;  // 16
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,  // 17
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) = 0;  // 18
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*,  // 19
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) = 0;  // 20
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) = 0;  // 21
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) = 0;  // 22
    // Bounds are relative to the parent, so moving the parent alone changes none of them; this
    // call tells the web view about the move so that its popups and dialogs appear in the right
    // place.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;  // 23
    // Ends the web view at a chosen moment, not whenever the last reference goes. Calls on the
    // controller or its ICoreWebView2 fail afterwards, so finish with them first.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;  // 24
    // The pointer comes back with a reference already added, the COM rule for interface results;
    // receive it into an empty ComPtr or release it by hand.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2**) = 0;  // 25
};

// ICoreWebView2Controller2: 28 slots.
inline constexpr IID IID_ICoreWebView2Controller2 =
    {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
// Single inheritance continues the base's vtable, so the first method here takes slot 26, right
// after get_CoreWebView2. Get this interface with query and its IID, not by casting a base
// pointer: a runtime without it has no entries 26 and 27, and the call would read past the table.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR*) = 0;  // 26
    // Alpha must be 0 for a transparent background or 255 for an opaque one; values between are
    // refused.
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR) = 0;  // 27
};

// ICoreWebView2: 61 slots.
inline constexpr IID IID_ICoreWebView2 =
    {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// The page side of the web view: navigation, scripts, messages and requests. An event takes two
// neighbouring slots, add_X and then remove_X. Slots that are not called keep their place because
// the later numbers depend on them: dropping remove_ContentLoading would make add_SourceChanged
// call slot 10 instead of 11.
struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings**) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) = 0;  // 4
    // Success means the navigation was started, not that the page loaded; the outcome comes with
    // NavigationCompleted, so subscribe before calling this.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler*,  // 7
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,  // 9
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) = 0;  // 10
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,  // 11
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) = 0;  // 12
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,  // 13
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) = 0;  // 14
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,  // 15
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) = 0;  // 16
    // Frames use the handler types of the main page, but NavigationStarting does not report them;
    // a rule meant for frames too needs this subscription as well.
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*,  // 17
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) = 0;  // 18
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,  // 19
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) = 0;  // 20
    // Raised only while the default script dialogs are switched off with
    // put_AreDefaultScriptDialogsEnabled(FALSE).
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,  // 21
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) = 0;  // 22
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,  // 23
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) = 0;  // 24
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler*,  // 25
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) = 0;  // 26
    // The script runs in documents created after this takes effect, ahead of the page's own
    // scripts; a page already loaded is not touched, so register before the first Navigate. The
    // handler receives an id, and that id, not the script's text, is what slot 28 takes.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR,  // 27
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) = 0;  // 28
    // The handler gets the result as JSON, so a script that evaluates to the text ok yields it
    // with its quotes, four characters.
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*) = 0;  // 29
    virtual HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT,  // 30
        IStream*, ICoreWebView2CapturePreviewCompletedHandler*) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;  // 31
    // The text must be valid JSON and the page receives the parsed value; slot 33 delivers the
    // same text as a plain string. {"a":1} arrives as an object through the first and as seven
    // characters through the second.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) = 0;  // 32
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) = 0;  // 33
    // Brings messages the page sends with window.chrome.webview.postMessage; nothing arrives while
    // web messages are switched off in the settings.
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler*,  // 34
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) = 0;  // 35
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR,  // 36
        LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) = 0;  // 37
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) = 0;  // 38
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) = 0;  // 39
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;  // 40
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;  // 41
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR,  // 42
        ICoreWebView2DevToolsProtocolEventReceiver**) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;  // 43
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler*,  // 44
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) = 0;  // 45
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,  // 46
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) = 0;  // 47
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) = 0;  // 48
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) = 0;  // 49
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) = 0;  // 50
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;  // 51
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler*,  // 52
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) = 0;  // 53
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) = 0;  // 54
    // A subscription alone brings no events: at least one filter from slot 57 must match the
    // request.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler*,  // 55
        EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) = 0;  // 56
    // The string is a pattern for the address, in which * stands for any run of characters and ?
    // for one; the context narrows the match to one kind of resource.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR,  // 57
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT) = 0;
    // Pass the same pattern and context that were added; a filter added twice has to be removed
    // twice.
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR,  // 58
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,  // 59
        EventRegistrationToken*) = 0;
    // Slot 60 closes the table: 58 methods and the three of IUnknown make 61. A published COM
    // interface does not grow, so methods of later versions belong in a derived struct with its
    // own IID, as with ICoreWebView2Controller2.
    virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) = 0;  // 60
};

// ICoreWebView2Settings: 21 slots.
inline constexpr IID IID_ICoreWebView2Settings =
    {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// Each setting is a getter followed by its setter, so the getters have odd numbers and the setters
// even ones. New values apply from the next navigation, so set them before the first page loads.
struct ICoreWebView2Settings : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) = 0;  // 10
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) = 0;  // 11
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) = 0;  // 12
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) = 0;  // 13
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) = 0;  // 14
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) = 0;  // 15
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) = 0;  // 16
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) = 0;  // 17
    // Concerns only zooming by the user with keys or the wheel; put_ZoomFactor works either way.
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) = 0;  // 18
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) = 0;  // 19
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) = 0;  // 20
};

// ICoreWebView2Settings2: 23 slots.
inline constexpr IID IID_ICoreWebView2Settings2 =
    {0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
// From here on the settings form a chain, each struct adding to the one before: 21, 23, 25, 29, 31
// and 33 slots. Ask for each level with query and skip its settings when the result is empty,
// since an older runtime may stop anywhere along the chain.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) = 0;  // 21
    virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) = 0;  // 22
};

// ICoreWebView2Settings3: 25 slots.
inline constexpr IID IID_ICoreWebView2Settings3 =
    {0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL*) = 0;  // 23
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL) = 0;  // 24
};

// ICoreWebView2Settings4: 29 slots.
inline constexpr IID IID_ICoreWebView2Settings4 =
    {0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
    virtual HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL*) = 0;  // 25
    virtual HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL) = 0;  // 26
    virtual HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL*) = 0;  // 27
    virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL) = 0;  // 28
};

// ICoreWebView2Settings5: 31 slots.
inline constexpr IID IID_ICoreWebView2Settings5 =
    {0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
// Pinch zoom magnifies the view without changing the zoom factor, so IsZoomControlEnabled does not
// cover it.
struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
    virtual HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL*) = 0;  // 29
    virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL) = 0;  // 30
};

// ICoreWebView2Settings6: 33 slots.
inline constexpr IID IID_ICoreWebView2Settings6 =
    {0x11cb3acd, 0x9bc8, 0x43b8, {0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87}};
struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
    virtual HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL*) = 0;  // 31
    virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL) = 0;  // 32
};

// ICoreWebView2NavigationCompletedEventHandler: 4 slots.
inline constexpr IID IID_ICoreWebView2NavigationCompletedEventHandler =
    {0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) = 0;  // 3
};

// ICoreWebView2NavigationCompletedEventArgs: 6 slots.
inline constexpr IID IID_ICoreWebView2NavigationCompletedEventArgs =
    {0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL*) = 0;  // 3
    // Meaningful when get_IsSuccess gave FALSE; the number may be one that the enum above does not
    // name.
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS*) = 0;  // 4
    // The same id as in the matching NavigationStarting, which tells apart navigations that
    // overlap.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) = 0;  // 5
};

// ICoreWebView2NavigationStartingEventHandler: 4 slots.
inline constexpr IID IID_ICoreWebView2NavigationStartingEventHandler =
    {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) = 0;  // 3
};

// ICoreWebView2NavigationStartingEventArgs: 10 slots.
inline constexpr IID IID_ICoreWebView2NavigationStartingEventArgs =
    {0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
// Use it while the handler runs. There is no GetDeferral among these slots, so the decision to
// cancel cannot be put off until after Invoke returns.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) = 0;  // 4
    // A redirect raises the event again with the same navigation id, so one navigation may start
    // more than once before it completes.
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL*) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) = 0;  // 9
};

// ICoreWebView2WebMessageReceivedEventHandler: 4 slots.
inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventHandler =
    {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) = 0;  // 3
};

// ICoreWebView2WebMessageReceivedEventArgs: 6 slots.
inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventArgs =
    {0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
// Slot 4 gives JSON for whatever was posted, slot 5 succeeds only for a string, so check its
// result before using the pointer. If the page posts the text hi, slot 4 yields four characters
// with the quotes and slot 5 yields two.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR*) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR*) = 0;  // 5
};

// ICoreWebView2WebResourceRequestedEventHandler: 4 slots.
inline constexpr IID IID_ICoreWebView2WebResourceRequestedEventHandler =
    {0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*) = 0;  // 3
};

// ICoreWebView2WebResourceRequestedEventArgs: 8 slots.
inline constexpr IID IID_ICoreWebView2WebResourceRequestedEventArgs =
    {0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
// The handler reads the request, builds a response with CreateWebResourceResponse and hands it
// over with put_Response. If none is set, the request goes on as usual.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest**) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse*) = 0;  // 5
    // Lets the answer come after Invoke returns. The deferral's type is only declared here, so
    // using it needs its interface defined first.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT*) = 0;  // 7
};

// ICoreWebView2WebResourceRequest: 10 slots.
inline constexpr IID IID_ICoreWebView2WebResourceRequest =
    {0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
struct ICoreWebView2WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR*) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream**) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream*) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) = 0;  // 9
};

// ICoreWebView2WebResourceResponse: 10 slots.
inline constexpr IID IID_ICoreWebView2WebResourceResponse =
    {0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
struct ICoreWebView2WebResourceResponse : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream**) = 0;  // 3
    // The runtime may read the stream after the handler has returned, so it must not depend on
    // memory that goes away with the handler.
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream*) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int*) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR*) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) = 0;  // 9
};

// ICoreWebView2HttpResponseHeaders: 8 slots.
inline constexpr IID IID_ICoreWebView2HttpResponseHeaders =
    {0x03c5ff5a, 0x9b45, 0x4a88, {0x88, 0x1c, 0x89, 0xa9, 0xf3, 0x28, 0x61, 0x9c}};
// A name may occur more than once, so there are two ways to read: slot 5 gives the first value,
// slot 6 an iterator over those with that name. AppendHeader leaves existing lines in place.
struct ICoreWebView2HttpResponseHeaders : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR, LPCWSTR) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR, BOOL*) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR, LPWSTR*) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) = 0;  // 7
};

// ICoreWebView2NewWindowRequestedEventHandler: 4 slots.
inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventHandler =
    {0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*) = 0;  // 3
};

// ICoreWebView2NewWindowRequestedEventArgs: 11 slots.
inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventArgs =
    {0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
// Here the setters come before the getters, 4 before 5 and 6 before 7, unlike the property pairs
// above; putting them in the usual order would make calls land on the wrong slot.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) = 0;  // 3
    // Takes another web view in which the page is to open; it must not have been navigated yet.
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) = 0;  // 5
    // TRUE without a NewWindow means that no window opens; left FALSE with none set, the runtime
    // opens a popup of its own.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) = 0;  // 10
};

// ICoreWebView2ProcessFailedEventHandler: 4 slots.
inline constexpr IID IID_ICoreWebView2ProcessFailedEventHandler =
    {0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) = 0;  // 3
};

// ICoreWebView2ProcessFailedEventArgs: 4 slots.
inline constexpr IID IID_ICoreWebView2ProcessFailedEventArgs =
    {0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
// One method after IUnknown's three fills the whole table, so the kind of failure is all that can
// be read through this pointer.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND*) = 0;  // 3
};

}  // namespace dh::webview2
