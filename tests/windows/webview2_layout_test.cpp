// Proves the layout of our WebView2 declarations: every interface is
// implemented by an object whose methods record their own names; each slot
// is called through the raw vtable by its number and the recorded name is
// compared with the runtime's slot table. The IIDs are compared too.
//
// Prints "ok NAME" or "FAIL NAME: detail" per interface; run under Wine by
// tests/windows/run.sh.
#include <windows.h>

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/windows/webview2/webview2_decl.h"

using namespace dh::webview2;

namespace {

// The runtime's slot tables: slot k of each interface, from 0, as
// Microsoft's SDK 1.0.3719.77 orders them (shared/WEBVIEW2.md).
struct Expected {
    // Must match, letter for letter, the interface name that SUBJECT turns into text, because main
    // pairs a table with its object by this string. A spelling that differs on one side gives two
    // failures: "not declared" for the table and "has no slot table here" for the subject.
    const char* name;
    // Compared as text with the result of iidText, so it is written the way StringFromGUID2 prints
    // a GUID: braces, hyphens and capital hex digits. The same GUID in small letters would count
    // as a mismatch.
    const char* iid;
    // The position in the vector is the slot number, so the order is the data being tested.
    // QueryInterface, AddRef and Release take 0, 1 and 2, as in every COM interface, and an
    // interface's own methods start at 3. The pointers refer to string literals, which live as
    // long as the program.
    std::vector<const char*> slots;
};

// A derived interface repeats its base's whole list before its own methods, because its vtable
// does the same. ICoreWebView2Settings fills slots 0 to 20; Settings2 adds 21 and 22, Settings3 23
// and 24, Settings4 25 to 28, Settings5 29 and 30, Settings6 31 and 32. A change to a base list
// therefore has to be repeated in each list that extends it. Names are spelled exactly like the
// C++ methods, since they are compared with __func__. A new row also needs a SUBJECT entry in
// main.
const Expected kExpected[] = {
    {"ICoreWebView2Environment", "{B96D755E-0319-4E92-A296-23436F46A1FC}", {
        "QueryInterface", "AddRef", "Release", "CreateCoreWebView2Controller", "CreateWebResourceResponse",
        "get_BrowserVersionString", "add_NewBrowserVersionAvailable", "remove_NewBrowserVersionAvailable",
    }},
    {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", "{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}", {
        "QueryInterface", "AddRef", "Release", "Invoke",
    }},
    {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler", "{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}", {
        "QueryInterface", "AddRef", "Release", "Invoke",
    }},
    {"ICoreWebView2Controller", "{4D00C0D1-9434-4EB6-8078-8697A560334F}", {
        "QueryInterface", "AddRef", "Release", "get_IsVisible", "put_IsVisible", "get_Bounds", "put_Bounds",
        "get_ZoomFactor", "put_ZoomFactor", "add_ZoomFactorChanged", "remove_ZoomFactorChanged",
        "SetBoundsAndZoomFactor", "MoveFocus", "add_MoveFocusRequested", "remove_MoveFocusRequested",
        "add_GotFocus", "remove_GotFocus", "add_LostFocus", "remove_LostFocus", "add_AcceleratorKeyPressed",
        "remove_AcceleratorKeyPressed", "get_ParentWindow", "put_ParentWindow",
        "NotifyParentWindowPositionChanged", "Close", "get_CoreWebView2",
    }},
    {"ICoreWebView2Controller2", "{C979903E-D4CA-4228-92EB-47EE3FA96EAB}", {
        "QueryInterface", "AddRef", "Release", "get_IsVisible", "put_IsVisible", "get_Bounds", "put_Bounds",
        "get_ZoomFactor", "put_ZoomFactor", "add_ZoomFactorChanged", "remove_ZoomFactorChanged",
        "SetBoundsAndZoomFactor", "MoveFocus", "add_MoveFocusRequested", "remove_MoveFocusRequested",
        "add_GotFocus", "remove_GotFocus", "add_LostFocus", "remove_LostFocus", "add_AcceleratorKeyPressed",
        "remove_AcceleratorKeyPressed", "get_ParentWindow", "put_ParentWindow",
        "NotifyParentWindowPositionChanged", "Close", "get_CoreWebView2", "get_DefaultBackgroundColor",
        "put_DefaultBackgroundColor",
    }},
    {"ICoreWebView2", "{76ECEACB-0462-4D94-AC83-423A6793775E}", {
        "QueryInterface", "AddRef", "Release", "get_Settings", "get_Source", "Navigate", "NavigateToString",
        "add_NavigationStarting", "remove_NavigationStarting", "add_ContentLoading", "remove_ContentLoading",
        "add_SourceChanged", "remove_SourceChanged", "add_HistoryChanged", "remove_HistoryChanged",
        "add_NavigationCompleted", "remove_NavigationCompleted", "add_FrameNavigationStarting",
        "remove_FrameNavigationStarting", "add_FrameNavigationCompleted", "remove_FrameNavigationCompleted",
        "add_ScriptDialogOpening", "remove_ScriptDialogOpening", "add_PermissionRequested",
        "remove_PermissionRequested", "add_ProcessFailed", "remove_ProcessFailed",
        "AddScriptToExecuteOnDocumentCreated", "RemoveScriptToExecuteOnDocumentCreated", "ExecuteScript",
        "CapturePreview", "Reload", "PostWebMessageAsJson", "PostWebMessageAsString",
        "add_WebMessageReceived", "remove_WebMessageReceived", "CallDevToolsProtocolMethod",
        "get_BrowserProcessId", "get_CanGoBack", "get_CanGoForward", "GoBack", "GoForward",
        "GetDevToolsProtocolEventReceiver", "Stop", "add_NewWindowRequested", "remove_NewWindowRequested",
        "add_DocumentTitleChanged", "remove_DocumentTitleChanged", "get_DocumentTitle",
        "AddHostObjectToScript", "RemoveHostObjectFromScript", "OpenDevToolsWindow",
        "add_ContainsFullScreenElementChanged", "remove_ContainsFullScreenElementChanged",
        "get_ContainsFullScreenElement", "add_WebResourceRequested", "remove_WebResourceRequested",
        "AddWebResourceRequestedFilter", "RemoveWebResourceRequestedFilter", "add_WindowCloseRequested",
        "remove_WindowCloseRequested",
    }},
    {"ICoreWebView2Settings", "{E562E4F0-D7FA-43AC-8D71-C05150499F00}", {
        "QueryInterface", "AddRef", "Release", "get_IsScriptEnabled", "put_IsScriptEnabled",
        "get_IsWebMessageEnabled", "put_IsWebMessageEnabled", "get_AreDefaultScriptDialogsEnabled",
        "put_AreDefaultScriptDialogsEnabled", "get_IsStatusBarEnabled", "put_IsStatusBarEnabled",
        "get_AreDevToolsEnabled", "put_AreDevToolsEnabled", "get_AreDefaultContextMenusEnabled",
        "put_AreDefaultContextMenusEnabled", "get_AreHostObjectsAllowed", "put_AreHostObjectsAllowed",
        "get_IsZoomControlEnabled", "put_IsZoomControlEnabled", "get_IsBuiltInErrorPageEnabled",
        "put_IsBuiltInErrorPageEnabled",
    }},
    {"ICoreWebView2Settings2", "{EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A}", {
        "QueryInterface", "AddRef", "Release", "get_IsScriptEnabled", "put_IsScriptEnabled",
        "get_IsWebMessageEnabled", "put_IsWebMessageEnabled", "get_AreDefaultScriptDialogsEnabled",
        "put_AreDefaultScriptDialogsEnabled", "get_IsStatusBarEnabled", "put_IsStatusBarEnabled",
        "get_AreDevToolsEnabled", "put_AreDevToolsEnabled", "get_AreDefaultContextMenusEnabled",
        "put_AreDefaultContextMenusEnabled", "get_AreHostObjectsAllowed", "put_AreHostObjectsAllowed",
        "get_IsZoomControlEnabled", "put_IsZoomControlEnabled", "get_IsBuiltInErrorPageEnabled",
        "put_IsBuiltInErrorPageEnabled", "get_UserAgent", "put_UserAgent",
    }},
    {"ICoreWebView2Settings3", "{FDB5AB74-AF33-4854-84F0-0A631DEB5EBA}", {
        "QueryInterface", "AddRef", "Release", "get_IsScriptEnabled", "put_IsScriptEnabled",
        "get_IsWebMessageEnabled", "put_IsWebMessageEnabled", "get_AreDefaultScriptDialogsEnabled",
        "put_AreDefaultScriptDialogsEnabled", "get_IsStatusBarEnabled", "put_IsStatusBarEnabled",
        "get_AreDevToolsEnabled", "put_AreDevToolsEnabled", "get_AreDefaultContextMenusEnabled",
        "put_AreDefaultContextMenusEnabled", "get_AreHostObjectsAllowed", "put_AreHostObjectsAllowed",
        "get_IsZoomControlEnabled", "put_IsZoomControlEnabled", "get_IsBuiltInErrorPageEnabled",
        "put_IsBuiltInErrorPageEnabled", "get_UserAgent", "put_UserAgent",
        "get_AreBrowserAcceleratorKeysEnabled", "put_AreBrowserAcceleratorKeysEnabled",
    }},
    {"ICoreWebView2Settings4", "{CB56846C-4168-4D53-B04F-03B6D6796FF2}", {
        "QueryInterface", "AddRef", "Release", "get_IsScriptEnabled", "put_IsScriptEnabled",
        "get_IsWebMessageEnabled", "put_IsWebMessageEnabled", "get_AreDefaultScriptDialogsEnabled",
        "put_AreDefaultScriptDialogsEnabled", "get_IsStatusBarEnabled", "put_IsStatusBarEnabled",
        "get_AreDevToolsEnabled", "put_AreDevToolsEnabled", "get_AreDefaultContextMenusEnabled",
        "put_AreDefaultContextMenusEnabled", "get_AreHostObjectsAllowed", "put_AreHostObjectsAllowed",
        "get_IsZoomControlEnabled", "put_IsZoomControlEnabled", "get_IsBuiltInErrorPageEnabled",
        "put_IsBuiltInErrorPageEnabled", "get_UserAgent", "put_UserAgent",
        "get_AreBrowserAcceleratorKeysEnabled", "put_AreBrowserAcceleratorKeysEnabled",
        "get_IsPasswordAutosaveEnabled", "put_IsPasswordAutosaveEnabled", "get_IsGeneralAutofillEnabled",
        "put_IsGeneralAutofillEnabled",
    }},
    {"ICoreWebView2Settings5", "{183E7052-1D03-43A0-AB99-98E043B66B39}", {
        "QueryInterface", "AddRef", "Release", "get_IsScriptEnabled", "put_IsScriptEnabled",
        "get_IsWebMessageEnabled", "put_IsWebMessageEnabled", "get_AreDefaultScriptDialogsEnabled",
        "put_AreDefaultScriptDialogsEnabled", "get_IsStatusBarEnabled", "put_IsStatusBarEnabled",
        "get_AreDevToolsEnabled", "put_AreDevToolsEnabled", "get_AreDefaultContextMenusEnabled",
        "put_AreDefaultContextMenusEnabled", "get_AreHostObjectsAllowed", "put_AreHostObjectsAllowed",
        "get_IsZoomControlEnabled", "put_IsZoomControlEnabled", "get_IsBuiltInErrorPageEnabled",
        "put_IsBuiltInErrorPageEnabled", "get_UserAgent", "put_UserAgent",
        "get_AreBrowserAcceleratorKeysEnabled", "put_AreBrowserAcceleratorKeysEnabled",
        "get_IsPasswordAutosaveEnabled", "put_IsPasswordAutosaveEnabled", "get_IsGeneralAutofillEnabled",
        "put_IsGeneralAutofillEnabled",
        "get_IsPinchZoomEnabled", "put_IsPinchZoomEnabled",
    }},
    {"ICoreWebView2Settings6", "{11CB3ACD-9BC8-43B8-83BF-F40753714F87}", {
        "QueryInterface", "AddRef", "Release", "get_IsScriptEnabled", "put_IsScriptEnabled",
        "get_IsWebMessageEnabled", "put_IsWebMessageEnabled", "get_AreDefaultScriptDialogsEnabled",
        "put_AreDefaultScriptDialogsEnabled", "get_IsStatusBarEnabled", "put_IsStatusBarEnabled",
        "get_AreDevToolsEnabled", "put_AreDevToolsEnabled", "get_AreDefaultContextMenusEnabled",
        "put_AreDefaultContextMenusEnabled", "get_AreHostObjectsAllowed", "put_AreHostObjectsAllowed",
        "get_IsZoomControlEnabled", "put_IsZoomControlEnabled", "get_IsBuiltInErrorPageEnabled",
        "put_IsBuiltInErrorPageEnabled", "get_UserAgent", "put_UserAgent",
        "get_AreBrowserAcceleratorKeysEnabled", "put_AreBrowserAcceleratorKeysEnabled",
        "get_IsPasswordAutosaveEnabled", "put_IsPasswordAutosaveEnabled", "get_IsGeneralAutofillEnabled",
        "put_IsGeneralAutofillEnabled",
        "get_IsPinchZoomEnabled", "put_IsPinchZoomEnabled",
        "get_IsSwipeNavigationEnabled", "put_IsSwipeNavigationEnabled",
    }},
    {"ICoreWebView2NavigationCompletedEventHandler", "{D33A35BF-1C49-4F98-93AB-006E0533FE1C}", {
        "QueryInterface", "AddRef", "Release", "Invoke",
    }},
    {"ICoreWebView2NavigationCompletedEventArgs", "{30D68B7D-20D9-4752-A9CA-EC8448FBB5C1}", {
        "QueryInterface", "AddRef", "Release", "get_IsSuccess", "get_WebErrorStatus", "get_NavigationId",
    }},
    {"ICoreWebView2NavigationStartingEventHandler", "{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}", {
        "QueryInterface", "AddRef", "Release", "Invoke",
    }},
    {"ICoreWebView2NavigationStartingEventArgs", "{5B495469-E119-438A-9B18-7604F25F2E49}", {
        "QueryInterface", "AddRef", "Release", "get_Uri", "get_IsUserInitiated", "get_IsRedirected",
        "get_RequestHeaders", "get_Cancel", "put_Cancel", "get_NavigationId",
    }},
    {"ICoreWebView2WebMessageReceivedEventHandler", "{57213F19-00E6-49FA-8E07-898EA01ECBD2}", {
        "QueryInterface", "AddRef", "Release", "Invoke",
    }},
    {"ICoreWebView2WebMessageReceivedEventArgs", "{0F99A40C-E962-4207-9E92-E3D542EFF849}", {
        "QueryInterface", "AddRef", "Release", "get_Source", "get_WebMessageAsJson",
        "TryGetWebMessageAsString",
    }},
    {"ICoreWebView2WebResourceRequestedEventHandler", "{AB00B74C-15F1-4646-80E8-E76341D25D71}", {
        "QueryInterface", "AddRef", "Release", "Invoke",
    }},
    {"ICoreWebView2WebResourceRequestedEventArgs", "{453E667F-12C7-49D4-BE6D-DDBE7956F57A}", {
        "QueryInterface", "AddRef", "Release", "get_Request", "get_Response", "put_Response", "GetDeferral",
        "get_ResourceContext",
    }},
    {"ICoreWebView2WebResourceRequest", "{97055CD4-512C-4264-8B5F-E3F446CEA6A5}", {
        "QueryInterface", "AddRef", "Release", "get_Uri", "put_Uri", "get_Method", "put_Method",
        "get_Content", "put_Content", "get_Headers",
    }},
    {"ICoreWebView2WebResourceResponse", "{AAFCC94F-FA27-48FD-97DF-830EF75AAEC9}", {
        "QueryInterface", "AddRef", "Release", "get_Content", "put_Content", "get_Headers", "get_StatusCode",
        "put_StatusCode", "get_ReasonPhrase", "put_ReasonPhrase",
    }},
    {"ICoreWebView2HttpResponseHeaders", "{03C5FF5A-9B45-4A88-881C-89A9F328619C}", {
        "QueryInterface", "AddRef", "Release", "AppendHeader", "Contains", "GetHeader", "GetHeaders",
        "GetIterator",
    }},
    {"ICoreWebView2NewWindowRequestedEventHandler", "{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}", {
        "QueryInterface", "AddRef", "Release", "Invoke",
    }},
    {"ICoreWebView2NewWindowRequestedEventArgs", "{34ACB11C-FC37-4418-9132-F9C21D1EAFB9}", {
        "QueryInterface", "AddRef", "Release", "get_Uri", "put_NewWindow", "get_NewWindow", "put_Handled",
        "get_Handled", "get_IsUserInitiated", "GetDeferral", "get_WindowFeatures",
    }},
    {"ICoreWebView2ProcessFailedEventHandler", "{79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}", {
        "QueryInterface", "AddRef", "Release", "Invoke",
    }},
    {"ICoreWebView2ProcessFailedEventArgs", "{8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}", {
        "QueryInterface", "AddRef", "Release", "get_ProcessFailedKind",
    }},
};

// A virtual destructor takes vtable entries of its own, so declaring one in an interface would
// push the methods after it off their slots. C++ habit suggests adding one to any class with
// virtual methods; these assertions stop the build if somebody does so in the header. COM objects
// are destroyed through Release, not by deleting an interface pointer.
static_assert(!std::has_virtual_destructor_v<ICoreWebView2Environment>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2Controller>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2Controller2>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2Settings>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2Settings2>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2Settings3>);
// This also covers Settings4 and Settings5. A class whose base has a virtual destructor has one
// itself, and the assertions below fix that Settings6 derives from both, so a virtual destructor
// anywhere in the chain would make this one fail.
static_assert(!std::has_virtual_destructor_v<ICoreWebView2Settings6>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2NavigationCompletedEventHandler>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2NavigationCompletedEventArgs>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2NavigationStartingEventHandler>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2NavigationStartingEventArgs>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2WebMessageReceivedEventHandler>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2WebMessageReceivedEventArgs>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2WebResourceRequestedEventHandler>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2WebResourceRequestedEventArgs>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2WebResourceRequest>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2WebResourceResponse>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2HttpResponseHeaders>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2NewWindowRequestedEventHandler>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2NewWindowRequestedEventArgs>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2ProcessFailedEventHandler>);
static_assert(!std::has_virtual_destructor_v<ICoreWebView2ProcessFailedEventArgs>);
// The inheritance itself is part of the layout. Controller2 has to start with the 26 slots of
// Controller, 0 to 25, so that its own two methods land on 26 and 27. Deriving straight from
// IUnknown without repeating those methods would put them on 3 and 4.
static_assert(std::is_base_of_v<ICoreWebView2Controller, ICoreWebView2Controller2>);
// The settings interfaces form one chain, each extending the one before it, and each link is
// asserted separately. Skipping a link would drop the slots that the skipped interface adds and
// move everything declared after them.
static_assert(std::is_base_of_v<ICoreWebView2Settings, ICoreWebView2Settings2>);
static_assert(std::is_base_of_v<ICoreWebView2Settings2, ICoreWebView2Settings3>);
static_assert(std::is_base_of_v<ICoreWebView2Settings3, ICoreWebView2Settings4>);
static_assert(std::is_base_of_v<ICoreWebView2Settings4, ICoreWebView2Settings5>);
static_assert(std::is_base_of_v<ICoreWebView2Settings5, ICoreWebView2Settings6>);

// Remembers the name of the last method called.
struct Recorder {
    // Shared channel between a recording method and main: the method writes its name here, main
    // reads it back after the call and empties it before the next one.
    std::string last;
    // Returns S_OK, which is 0, so the same call can serve as the return expression of methods
    // returning HRESULT and of AddRef and Release, which return ULONG. Main ignores the value and
    // looks at last alone.
    HRESULT hit(const char* name) {
        last = name;
        return S_OK;
    }
};

// __func__ is a variable local to each function body, so although the macro is written once, each
// of the three methods records its own name. They are recorders and not a working IUnknown:
// QueryInterface reports success without writing its out pointer, and AddRef and Release keep no
// count and delete nothing. That suits objects that live on main's stack, but code expecting real
// COM behaviour must not be handed one.
#define IUNKNOWN_RECORDED                                                            \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return hit(__func__); } \
    ULONG STDMETHODCALLTYPE AddRef() override { return hit(__func__); }              \
    ULONG STDMETHODCALLTYPE Release() override { return hit(__func__); }

// The pattern used by all the Rec classes. The interface comes from the header under test, and its
// declaration order alone decides the slots; the order of the overrides here has no effect. The
// override keyword makes the build fail if a name or parameter list differs from the header, and a
// method left out keeps the class abstract, so main could not create the object. Recorder has no
// virtual methods and so adds no vtable of its own.
struct RecEnvironment final : ICoreWebView2Environment, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*) override { return hit(__func__); }
    // The longest parameter list in these classes: this and five arguments. On x64 Windows the
    // first four values travel in registers and the rest on the stack. callSlot passes this alone,
    // so the parameters are left unnamed and the body must not read them.
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return hit(__func__); }
    // The handler type appears only as a pointer here, so a forward declaration in the header is
    // enough for it. It has no slot table or recording class in this test, and its own layout is
    // not checked.
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return hit(__func__); }
};

// Each completion or event handler has the same four slot names, ending with Invoke at slot 3, so
// the names cannot tell one handler from another. What separates them is the IID, compared at run
// time, and the parameter list of Invoke, which override checks against the header at compile
// time.
struct RecCreateCoreWebView2EnvironmentCompletedHandler final : ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT, ICoreWebView2Environment*) override { return hit(__func__); }
};

// Takes the controller where the environment handler above takes the environment. Both receive an
// HRESULT first, so the second parameter type is the difference that the compiler checks between
// the two Invoke methods.
struct RecCreateCoreWebView2ControllerCompletedHandler final : ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT, ICoreWebView2Controller*) override { return hit(__func__); }
};

// Stands for two interfaces. Controller2 derives from Controller, so one object can be viewed as
// either, and main lists it twice: once against the 26 slots of the base table and once against
// the 28 of the derived one. A separate recorder for the base would test the same declarations
// again.
struct RecController2 final : ICoreWebView2Controller2, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return hit(__func__); }
    // RECT is passed by value and is 16 bytes, which x64 Windows hands over as a hidden pointer to
    // a copy. callSlot supplies no such pointer, so naming the parameter and reading it would
    // follow whatever the register happened to hold.
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return hit(__func__); }
    // Slot 11, after the zoom event pair at 9 and 10 and before MoveFocus at 12. It sits away from
    // put_Bounds at 6 and put_ZoomFactor at 8, so tidying the header by grouping related methods
    // would break the layout.
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE Close() override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2**) override { return hit(__func__); }
    // The first method that Controller2 adds, at slot 26, directly after get_CoreWebView2 at 25.
    // If the base in the header lost a method, this one would move down to 25.
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR) override { return hit(__func__); }
};

// The largest interface in the test, with 61 slots from 0 to 60. Most of its events come as an add
// and remove pair on neighbouring slots, with add first, so one missing method moves all the later
// ones and the first wrong slot points at the place to look.
struct RecCoreWebView2 final : ICoreWebView2, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings**) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override { return hit(__func__); }
    // Takes the same handler type as add_NavigationStarting, so the two have identical signatures.
    // Exchanging them in the header would still compile here, and callers would still compile too;
    // the recorded names are what tell slot 7 from slot 17.
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override { return hit(__func__); }
    // Shares its handler type with add_NavigationCompleted in the same way: slot 19 for this one,
    // slot 15 for the other, with nothing in the parameter types to keep them apart.
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*, ICoreWebView2CapturePreviewCompletedHandler*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE Reload() override { return hit(__func__); }
    // Json comes before String, at slots 32 and 33. Both take a single LPCWSTR, so an exchange
    // would go unnoticed by the compiler and would send text through the method meant for the
    // other form.
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return hit(__func__); }
    // GoBack and GoForward, at 40 and 41, follow the two getters that report whether they can be
    // used, at 38 and 39. All the values are fixed by the declaration order in the header, not by
    // the order of these lines.
    HRESULT STDMETHODCALLTYPE GoBack() override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE GoForward() override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE Stop() override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override { return hit(__func__); }
    // The filter methods at 57 and 58 have the same parameters, a string and a resource context.
    // As with the other look-alike pairs, it is the name recorded through the raw slot that shows
    // which of them is really there.
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*, EventRegistrationToken*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override { return hit(__func__); }
};

// Stands for all six settings interfaces, since Settings6 derives from each of the others. Main
// views the one object as each of them in turn and checks 21, 23, 25, 29, 31 and 33 slots. Apart
// from the user agent pair, each getter takes BOOL* and each setter BOOL, so the compiler cannot
// notice two properties in the wrong order; a caller would quietly change a different setting.
struct RecSettings6 final : ICoreWebView2Settings6, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) override { return hit(__func__); }
    // The setter takes LPCWSTR while its getter takes LPWSTR*: text going in is constant, and text
    // coming out is written through a pointer. This pair is all that Settings2 adds, at slots 21
    // and 22.
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL) override { return hit(__func__); }
    // Settings4 begins here, at slot 25. It is the one link in the chain that adds two properties
    // rather than one, which is why Settings5 starts at 29 and not at 27.
    HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL) override { return hit(__func__); }
};

// The sender comes first and the event arguments second, the shape shared by all the event
// handlers here. The completion handlers above differ in taking an HRESULT first.
struct RecNavigationCompletedEventHandler final : ICoreWebView2NavigationCompletedEventHandler, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) override { return hit(__func__); }
};

// Covers slots 3 to 5. get_NavigationId sits at 5 here but at 9 in the navigation starting
// arguments, so the two argument types cannot stand in for one another although they share a
// method.
struct RecNavigationCompletedEventArgs final : ICoreWebView2NavigationCompletedEventArgs, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) override { return hit(__func__); }
};

// Its Invoke differs from that of the completed handler only in the argument type. A mix-up of the
// two in the header would be caught by the override check here or by the IID comparison in main.
struct RecNavigationStartingEventHandler final : ICoreWebView2NavigationStartingEventHandler, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) override { return hit(__func__); }
};

// Slots 3 to 9. If get_Cancel and put_Cancel were declared in the opposite order, the test would
// report "slot 7 is put_Cancel, want get_Cancel" and go no further with this interface.
struct RecNavigationStartingEventArgs final : ICoreWebView2NavigationStartingEventArgs, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) override { return hit(__func__); }
};

struct RecWebMessageReceivedEventHandler final : ICoreWebView2WebMessageReceivedEventHandler, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) override { return hit(__func__); }
};

// Slots 3 to 5, all taking LPWSTR*, so their signatures are alike and only the names distinguish
// the source, the JSON form and the string form of a message.
struct RecWebMessageReceivedEventArgs final : ICoreWebView2WebMessageReceivedEventArgs, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR*) override { return hit(__func__); }
};

struct RecWebResourceRequestedEventHandler final : ICoreWebView2WebResourceRequestedEventHandler, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*) override { return hit(__func__); }
};

// Slots 3 to 7. The request has a getter alone, while the response has a getter at 4 and a setter
// at 5, so the rhythm of pairs that the settings follow does not hold here.
struct RecWebResourceRequestedEventArgs final : ICoreWebView2WebResourceRequestedEventArgs, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest**) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) override { return hit(__func__); }
    // Takes the response as a plain interface pointer, where the getter above takes a pointer to a
    // pointer. The recorder neither stores it nor touches its reference count.
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT*) override { return hit(__func__); }
};

// Ten slots, the same number as the response below but in another order: the content pair is at 7
// and 8 here and at 3 and 4 there. Matching lengths are therefore no sign that two tables agree.
struct RecWebResourceRequest final : ICoreWebView2WebResourceRequest, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override { return hit(__func__); }
};

// get_Headers at slot 5 yields response headers, whereas the request's getter of the same name, at
// slot 9, yields request headers. The recorded name is the same for both, so the type is held by
// override alone.
struct RecWebResourceResponse final : ICoreWebView2WebResourceResponse, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return hit(__func__); }
};

// Slots 3 to 7. GetHeader and GetHeaders are neighbours at 5 and 6 and differ by one letter; the
// comparison covers the whole name, so an exchange of the two is still reported.
struct RecHttpResponseHeaders final : ICoreWebView2HttpResponseHeaders, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR, LPCWSTR) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR, BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR, LPWSTR*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override { return hit(__func__); }
};

struct RecNewWindowRequestedEventHandler final : ICoreWebView2NewWindowRequestedEventHandler, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*) override { return hit(__func__); }
};

// In this interface each setter comes before its getter: put_NewWindow at 4 and get_NewWindow at
// 5, then put_Handled at 6 and get_Handled at 7. Elsewhere in these classes the getter comes
// first. Reordering the header to look uniform would make a caller's put_Handled run get_Handled.
struct RecNewWindowRequestedEventArgs final : ICoreWebView2NewWindowRequestedEventArgs, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return hit(__func__); }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return hit(__func__); }
    // Last of the eleven slots, at 10. Like the deferral at 9, the type it returns is used here
    // just as a pointer and has no table of its own in this test.
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return hit(__func__); }
};

struct RecProcessFailedEventHandler final : ICoreWebView2ProcessFailedEventHandler, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) override { return hit(__func__); }
};

// The smallest of the argument interfaces, with a single method of its own at slot 3. That leaves
// little for the slot check to catch, so the IID comparison carries most of the weight.
struct RecProcessFailedEventArgs final : ICoreWebView2ProcessFailedEventArgs, Recorder {
    IUNKNOWN_RECORDED
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND*) override { return hit(__func__); }
};

// One view of one object, so an object that implements several interfaces has several of these.
// The pointers own nothing; they refer to locals of main and to IID objects from the header, and
// are valid while those exist.
struct Subject {
    const char* name;
    // Being void*, it loses its type, so it must be stored after the conversion to the interface
    // and not taken from the address of the whole object. callSlot expects a vtable pointer at
    // exactly this address.
    void* iface;  // the object seen as that interface
    const IID* iid;
    // Points to the Recorder part of the same object, which lies at a different address from
    // iface. It is kept separately because no conversion back from void* could find it without
    // knowing the concrete class.
    Recorder* recorder;
};

// Builds all four fields from one interface name, so the text, the cast and the IID cannot drift
// apart: SUBJECT(ICoreWebView2, x) gives the string "ICoreWebView2", a pointer of that type and
// &IID_ICoreWebView2. The static_cast also makes the build fail if the object does not implement
// the interface. The last &object converts to Recorder* by itself. The object must be a plain
// variable, as its address is taken.
#define SUBJECT(I, object) Subject{#I, static_cast<I*>(&object), &IID_##I, &object}

// Calls slot `slot` of `iface` with no arguments beyond `this`: the
// recording methods read none, and on x64 the missing ones are only
// registers that nobody looks at.
void callSlot(void* iface, size_t slot) {
    using Method = HRESULT(STDMETHODCALLTYPE*)(void*);
    // An object with virtual methods seen through its interface starts with a pointer to the
    // vtable, an array of code addresses. Reading it directly avoids naming a method: a normal
    // call such as p->Close() would use the slot the header assigns and could not reveal a wrong
    // one.
    void** vtable = *static_cast<void***>(iface);
    // The object goes in explicitly as the first argument, which is how COM methods receive this.
    // The result is dropped, so treating the ULONG of AddRef and Release as an HRESULT makes no
    // difference. Calling with too few arguments also depends on the x64 convention, where the
    // caller cleans up the stack; under 32-bit __stdcall the method itself would remove arguments
    // that had not been pushed.
    reinterpret_cast<Method>(vtable[slot])(iface);
}

// Turns an IID into text so that it can be both compared with the table and printed in a failure
// message.
std::string iidText(const IID& iid) {
    // A GUID in this form has 38 characters, braces and hyphens included, and needs 39 places with
    // its terminator, so 64 is enough.
    wchar_t buf[64];
    // The returned length counts the terminating null, so it is 39 for a GUID; 0 would mean that
    // the buffer was too small.
    int n = StringFromGUID2(iid, buf, 64);
    std::string out;
    // Stopping at i + 1 < n leaves out the terminator: with n at 39 the loop copies indexes 0 to
    // 37. A null copied into the string would make it differ from the table text. With n at 0 the
    // loop does not run and the result is empty. The cast from wchar_t loses nothing because the
    // text is plain ASCII.
    for (int i = 0; i + 1 < n; ++i) out.push_back(static_cast<char>(buf[i]));
    return out;
}

}  // namespace

// Checks in both directions: each table against its object first, then each object for a table.
// All failures are printed before the program ends, so one run shows the state of every interface.
int main() {
    // The recorders are locals and stay alive until main returns, which the raw pointers in
    // subjects rely on. There are 21 objects for 27 interfaces, because controller2 serves two and
    // settings6 serves six.
    RecEnvironment environment;
    RecCreateCoreWebView2EnvironmentCompletedHandler createCoreWebView2EnvironmentCompletedHandler;
    RecCreateCoreWebView2ControllerCompletedHandler createCoreWebView2ControllerCompletedHandler;
    RecController2 controller2;
    RecCoreWebView2 coreWebView2;
    RecSettings6 settings6;
    RecNavigationCompletedEventHandler navigationCompletedEventHandler;
    RecNavigationCompletedEventArgs navigationCompletedEventArgs;
    RecNavigationStartingEventHandler navigationStartingEventHandler;
    RecNavigationStartingEventArgs navigationStartingEventArgs;
    RecWebMessageReceivedEventHandler webMessageReceivedEventHandler;
    RecWebMessageReceivedEventArgs webMessageReceivedEventArgs;
    RecWebResourceRequestedEventHandler webResourceRequestedEventHandler;
    RecWebResourceRequestedEventArgs webResourceRequestedEventArgs;
    RecWebResourceRequest webResourceRequest;
    RecWebResourceResponse webResourceResponse;
    RecHttpResponseHeaders httpResponseHeaders;
    RecNewWindowRequestedEventHandler newWindowRequestedEventHandler;
    RecNewWindowRequestedEventArgs newWindowRequestedEventArgs;
    RecProcessFailedEventHandler processFailedEventHandler;
    RecProcessFailedEventArgs processFailedEventArgs;
    // The order of entries is free, since the lookup below goes by name. An interface added to the
    // header is not noticed by itself; it joins the test when it gets an entry here and a table in
    // kExpected.
    const Subject subjects[] = {
        SUBJECT(ICoreWebView2Environment, environment),
        SUBJECT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, createCoreWebView2EnvironmentCompletedHandler),
        SUBJECT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, createCoreWebView2ControllerCompletedHandler),
        SUBJECT(ICoreWebView2Controller, controller2),
        SUBJECT(ICoreWebView2Controller2, controller2),
        SUBJECT(ICoreWebView2, coreWebView2),
        SUBJECT(ICoreWebView2Settings, settings6),
        SUBJECT(ICoreWebView2Settings2, settings6),
        SUBJECT(ICoreWebView2Settings3, settings6),
        SUBJECT(ICoreWebView2Settings4, settings6),
        SUBJECT(ICoreWebView2Settings5, settings6),
        SUBJECT(ICoreWebView2Settings6, settings6),
        SUBJECT(ICoreWebView2NavigationCompletedEventHandler, navigationCompletedEventHandler),
        SUBJECT(ICoreWebView2NavigationCompletedEventArgs, navigationCompletedEventArgs),
        SUBJECT(ICoreWebView2NavigationStartingEventHandler, navigationStartingEventHandler),
        SUBJECT(ICoreWebView2NavigationStartingEventArgs, navigationStartingEventArgs),
        SUBJECT(ICoreWebView2WebMessageReceivedEventHandler, webMessageReceivedEventHandler),
        SUBJECT(ICoreWebView2WebMessageReceivedEventArgs, webMessageReceivedEventArgs),
        SUBJECT(ICoreWebView2WebResourceRequestedEventHandler, webResourceRequestedEventHandler),
        SUBJECT(ICoreWebView2WebResourceRequestedEventArgs, webResourceRequestedEventArgs),
        SUBJECT(ICoreWebView2WebResourceRequest, webResourceRequest),
        SUBJECT(ICoreWebView2WebResourceResponse, webResourceResponse),
        SUBJECT(ICoreWebView2HttpResponseHeaders, httpResponseHeaders),
        SUBJECT(ICoreWebView2NewWindowRequestedEventHandler, newWindowRequestedEventHandler),
        SUBJECT(ICoreWebView2NewWindowRequestedEventArgs, newWindowRequestedEventArgs),
        SUBJECT(ICoreWebView2ProcessFailedEventHandler, processFailedEventHandler),
        SUBJECT(ICoreWebView2ProcessFailedEventArgs, processFailedEventArgs),
    };

    int failures = 0;
    for (const Expected& want : kExpected) {
        // Stays null when no entry carries the table's name, which is then reported instead of
        // being followed.
        const Subject* subject = nullptr;
        // The names are compared as std::string because == on two const char* values would compare
        // addresses, and equal text in separate literals need not share one.
        for (const Subject& s : subjects)
            if (std::string(s.name) == want.name) subject = &s;
        // Empty means that the interface has passed so far. The same string ends the slot loop,
        // chooses between the ok and FAIL lines and supplies the detail.
        std::string problem;
        if (!subject) {
            problem = "not declared";
        } else if (iidText(*subject->iid) != want.iid) {
            // With a wrong IID the slots are not called at all, so the report shows this first
            // difference and says nothing about the layout until the IID matches.
            problem = "IID " + iidText(*subject->iid) + ", want " + want.iid;
        } else {
            // Stops at the first wrong slot, because one method missing or added shifts all the
            // later ones and would repeat the same cause many times. The table's length alone sets
            // how many slots are called, so a table must not be longer than the vtable behind it.
            // A shorter one is fine: ICoreWebView2Controller stops at 25 although the object
            // behind it goes on to 27.
            for (size_t slot = 0; slot < want.slots.size() && problem.empty(); ++slot) {
                // Cleared before each call so that a name left from the previous slot cannot be
                // taken for the answer to this one. If nothing were recorded, the comparison would
                // see an empty string.
                subject->recorder->last.clear();
                callSlot(subject->iface, slot);
                // Compares text, since last is a std::string. Names that occur in several
                // interfaces, such as get_Uri, cause no confusion because the recorder belongs to
                // the object being called.
                if (subject->recorder->last != want.slots[slot])
                    problem = "slot " + std::to_string(slot) + " is " + subject->recorder->last + ", want " +
                              want.slots[slot];
            }
        }
        if (problem.empty()) {
            // The slot count comes from the table, so ICoreWebView2 prints 61 slots. It tells how
            // many slots were called and matched, not how many methods the object has in all.
            std::printf("ok webview2 layout: %s (%zu slots)\n", want.name, want.slots.size());
        } else {
            // Counts interfaces and not slots, as the loop above leaves at most one problem for
            // each table.
            ++failures;
            std::printf("FAIL webview2 layout: %s: %s\n", want.name, problem.c_str());
        }
    }
    // Every declared interface has its table.
    for (const Subject& s : subjects) {
        // Starts false for each subject and turns true once any table has the same name. Without
        // this second pass, an interface listed in subjects but lacking a table would go untested
        // and the run would still look complete.
        bool known = false;
        for (const Expected& want : kExpected) known = known || std::string(s.name) == want.name;
        if (!known) {
            ++failures;
            std::printf("FAIL webview2 layout: %s has no slot table here\n", s.name);
        }
    }
    // Any number of failures becomes 1, so the exit status says pass or fail and the printed lines
    // carry the detail. Returning the count itself would risk a status of 0 where just the low
    // eight bits are kept, as with 256.
    return failures ? 1 : 0;
}
