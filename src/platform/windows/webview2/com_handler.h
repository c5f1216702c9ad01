// COM objects for the WebView2 callbacks we implement: a completion or event
// handler is an object with one Invoke method, here forwarding to a function.
#pragma once

#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <utility>

#include "platform/windows/webview2/webview2_decl.h"

namespace dh::webview2 {

using Microsoft::WRL::ComPtr;

// `from` seen as the interface `iid` names; empty when it does not offer it.
template <class T>
ComPtr<T> query(IUnknown* from, const IID& iid) {
    ComPtr<T> out;
    if (from) from->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf()));
    return out;
}

template <class Iface, const IID& Iid, class Method>
class Handler;

// Handlers are called on the window thread only; the count is atomic
// because the runtime may release them from elsewhere.
template <class Iface, const IID& Iid, class... Args>
class Handler<Iface, Iid, HRESULT (Iface::*)(Args...)> final : public Iface {
public:
    explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == Iid) {
            *out = static_cast<Iface*>(this);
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
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

private:
    std::atomic<ULONG> refs_{1};
    std::function<HRESULT(Args...)> fn_;
};

// A handler object for interface `Iface` whose Invoke calls `fn`.
template <class Iface, const IID& Iid, class Fn>
ComPtr<Iface> makeHandler(Fn fn) {
    ComPtr<Iface> out;
    out.Attach(new Handler<Iface, Iid, decltype(&Iface::Invoke)>(std::move(fn)));
    return out;
}

// A string the runtime allocated, freed when it goes.
class CoString {
public:
    CoString() = default;
    ~CoString() { CoTaskMemFree(p_); }
    CoString(const CoString&) = delete;
    CoString& operator=(const CoString&) = delete;
    LPWSTR* put() {
        CoTaskMemFree(p_);
        p_ = nullptr;
        return &p_;
    }
    const wchar_t* get() const { return p_ ? p_ : L""; }

private:
    LPWSTR p_ = nullptr;
};

}  // namespace dh::webview2
