// The web view shows the page and nothing else. Navigations away from its
// origin are cancelled; new windows are never opened inside the program.
// Web addresses go to the default browser instead, started from a thread of
// its own so that the window thread does not wait for it.
#include <thread>

#include "platform/windows/shell_win.h"
#include "platform/windows/win_text.h"

namespace dh::shell::win {

namespace {

using namespace webview2;

void openInBrowser(std::wstring_view uri) {
    std::thread([address = platform::win::toUtf8(uri)] { (void)openURL(address); }).detach();
}

}  // namespace

HRESULT navigationStarting(ICoreWebView2NavigationStartingEventArgs* args, bool mainFrame) {
    CoString uri;
    HRESULT hr = args->get_Uri(uri.put());
    if (FAILED(hr)) return args->put_Cancel(TRUE);
    if (isAppAddress(uri.get())) return S_OK;
    hr = args->put_Cancel(TRUE);
    // A link to the web that the user followed in the page opens in the
    // browser, as on Linux; the page itself cannot send the user anywhere.
    BOOL byUser = FALSE;
    if (mainFrame && isWebAddress(uri.get()) && SUCCEEDED(args->get_IsUserInitiated(&byUser)) && byUser)
        openInBrowser(uri.get());
    return hr;
}

HRESULT newWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Handled with no new window set: nothing opens inside the program.
    HRESULT hr = args->put_Handled(TRUE);
    CoString uri;
    if (SUCCEEDED(args->get_Uri(uri.put())) && isWebAddress(uri.get())) openInBrowser(uri.get());
    return hr;
}

}  // namespace dh::shell::win
