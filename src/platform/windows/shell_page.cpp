// The page's origin: every request to https://dirhound.invalid/ is answered
// from memory by the shared file handler, with the same media types,
// headers and security policy as on Linux, and a real 404.
#include <windows.h>
#include <shlwapi.h>

#include "platform/windows/shell_win.h"
#include "platform/windows/win_text.h"

namespace dh::shell::win {

namespace {

using namespace webview2;

int hexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// The path of an address of the origin, percent-decoded to UTF-8; query
// and fragment dropped. Empty for addresses outside the origin.
std::string requestPath(std::wstring_view uri) {
    if (!isAppAddress(uri)) return {};
    std::wstring_view rest = uri.substr(kOrigin.size());
    rest = rest.substr(0, rest.find_first_of(L"?#"));
    std::string encoded = platform::win::toUtf8(rest);
    std::string path;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            int hi = hexValue(static_cast<unsigned char>(encoded[i + 1]));
            int lo = hexValue(static_cast<unsigned char>(encoded[i + 2]));
            if (hi >= 0 && lo >= 0) {
                path.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        path.push_back(encoded[i]);
    }
    return path.empty() ? "/" : path;
}

HRESULT respond(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
                int status, const wchar_t* reason, const PageFile& file) {
    // Holds a copy of the bytes: the runtime reads the stream on a thread
    // of its own after the handler has returned.
    ComPtr<IStream> body;
    body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(file.bytes.data()),
                                  static_cast<UINT>(file.bytes.size())));
    if (!body) return E_OUTOFMEMORY;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    HRESULT hr = environment->CreateWebResourceResponse(body.Get(), status, reason, nullptr, &response);
    if (FAILED(hr)) return hr;
    // Header by header, so no separator has to be agreed on.
    ComPtr<ICoreWebView2HttpResponseHeaders> headers;
    hr = response->get_Headers(&headers);
    if (FAILED(hr)) return hr;
    for (const auto& [name, value] : responseHeaders(file)) {
        hr = headers->AppendHeader(platform::win::toWide(name).c_str(), platform::win::toWide(value).c_str());
        if (FAILED(hr)) return hr;
    }
    return args->put_Response(response.Get());
}

}  // namespace

HRESULT servePageRequest(ICoreWebView2Environment* environment, const FileHandler& files,
                         ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    HRESULT hr = args->get_Request(&request);
    if (FAILED(hr)) return hr;
    CoString uri;
    hr = request->get_Uri(uri.put());
    if (FAILED(hr)) return hr;
    // The filter sends only the origin's requests; anything else is left
    // to the runtime, which has nowhere to fetch it from.
    std::string path = requestPath(uri.get());
    if (path.empty()) return S_OK;
    if (std::optional<PageFile> file = files(path)) return respond(environment, args, 200, L"OK", *file);
    return respond(environment, args, 404, L"Not Found",
                   PageFile{"text/html; charset=utf-8", std::string(kNotFoundPage), true});
}

}  // namespace dh::shell::win
