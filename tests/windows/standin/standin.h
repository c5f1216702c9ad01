// A stand-in for the WebView2 runtime, for the tests of the Windows window
// under Wine, where no real runtime exists. It is built as
// EmbeddedBrowserWebView.dll, registered in the test's Wine prefix the way
// the Evergreen runtime is, and implements the interfaces dirhound calls.
//
// It has no browser. A test plays the page through a TCP connection on
// 127.0.0.1 (DIRHOUND_STANDIN_PORT): it sends one JSON command per line
// (request a file, navigate, open a window, post a message, fail a process,
// look at the window, close it) and receives the answers and what dirhound
// did to the web view (navigations, posted messages, focus) as JSON lines.
// DIRHOUND_STANDIN_FAIL makes creation fail ("create", "environment",
// "controller"); DIRHOUND_STANDIN_LOG names a file that records how the
// runtime was started.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <wrl/client.h>

#include "unimplemented.h"

namespace standin {

using Microsoft::WRL::ComPtr;
using Json = nlohmann::json;

// Reference counting and QueryInterface for an object that offers `Base`
// under each of `Iids` (a derived interface and the ones it extends).
template <class Base, const IID&... Iids>
class Com : public Base {
public:
    virtual ~Com() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || ((riid == Iids) || ...)) {
            *out = static_cast<Base*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

template <class T, class... A>
ComPtr<T> make(A&&... args) {
    ComPtr<T> p;
    p.Attach(new T(std::forward<A>(args)...));
    return p;
}

// Hands `p` to an out parameter with a reference of its own.
template <class T, class U>
HRESULT give(const ComPtr<T>& p, U** out) {
    if (!out) return E_POINTER;
    *out = p.Get();
    if (*out) (*out)->AddRef();
    return S_OK;
}

std::string utf8(const wchar_t* w);
std::wstring wide(const std::string& s);
// A copy the caller frees with CoTaskMemFree, as the runtime's strings are.
LPWSTR coString(const std::wstring& s);

// Runs `task` on the thread that created the environment (the program's
// window thread), from its message loop, as the runtime delivers
// completions and events.
void later(std::function<void()> task);

// A line to the test: an event or the answer to a command.
void send(const Json& message);
// Appends a line to DIRHOUND_STANDIN_LOG.
void log(const std::string& line);

// Starts listening for the test (once).
void startControl();
// Carries out one command of the test on the window thread.
Json command(const Json& request);

// The controller and web view of the current environment (the last made).
class Controller;
class WebView;
Controller* currentController();
WebView* currentView();
int environmentsCreated();

}  // namespace standin
