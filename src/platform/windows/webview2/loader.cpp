#include "platform/windows/webview2/loader.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>

#include "platform/windows/webview2/com_handler.h"

namespace dh::webview2 {

namespace {

// The runtime's entry point that Microsoft's loader calls: the bool is
// always true; runtime type 0 is an installed Evergreen runtime, 1 one in a
// fixed-version folder.
using CreateInternal = HRESULT(STDMETHODCALLTYPE*)(bool, int, PCWSTR, IUnknown*,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// This build's folder below EBWebView, and the others a runtime may carry.
constexpr wchar_t kArchitecture[] = L"x64";
constexpr const wchar_t* kOtherArchitectures[] = {L"arm64", L"x86"};

std::wstring dllPath(const std::wstring& folder, const wchar_t* arch) {
    return folder + L"\\EBWebView\\" + arch + L"\\EmbeddedBrowserWebView.dll";
}

// A REG_SZ value in one view of the registry (KEY_WOW64_32KEY or
// KEY_WOW64_64KEY), or empty when the key or value is missing.
std::wstring readText(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return {};
    std::wstring out;
    DWORD bytes = 0;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) == ERROR_SUCCESS &&
        bytes >= sizeof(wchar_t)) {
        out.resize(bytes / sizeof(wchar_t));
        if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, out.data(), &bytes) == ERROR_SUCCESS)
            out.resize(wcsnlen(out.c_str(), out.size()));
        else
            out.clear();
    }
    RegCloseKey(key);
    return out;
}

// Edge Update's rule: installed when "pv" is set and not 0.0.0.0.
bool installedVersion(const std::wstring& pv) { return !pv.empty() && pv != L"0.0.0.0"; }

bool isFile(const std::wstring& path) {
    DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool hasOtherArchitecture(const std::wstring& folder) {
    for (const wchar_t* arch : kOtherArchitectures)
        if (isFile(dllPath(folder, arch))) return true;
    return false;
}

void trimSlashes(std::wstring& path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
}

// The runtime of one channel under one root, if it is installed there.
// Edge Update is a 32-bit program: machine-wide it writes to the 32-bit
// view (WOW6432Node), which is read first; the native view is read next.
std::expected<Runtime, RuntimeLookupError> channelRuntime(HKEY root, const Channel& channel) {
    const std::wstring clients = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + channel.clientGuid;
    const std::wstring state = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + channel.clientGuid;
    const REGSAM views[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
    std::wstring pv;
    for (REGSAM view : views)
        if (pv = readText(root, clients, L"pv", view); installedVersion(pv)) break;
    if (!installedVersion(pv)) return std::unexpected(RuntimeLookupError{kRuntimeNotFound, {}});
    std::wstring folder;
    for (REGSAM view : views)
        if (folder = readText(root, state, L"EBWebView", view); !folder.empty()) break;
    trimSlashes(folder);
    if (folder.empty()) return std::unexpected(RuntimeLookupError{kRuntimeNotFound, {}});
    Runtime r{pv, folder, dllPath(folder, kArchitecture), 0, {}};
    if (!isFile(r.dll)) {
        if (hasOtherArchitecture(folder)) return std::unexpected(RuntimeLookupError{kRuntimeOtherArchitecture, pv});
        return std::unexpected(RuntimeLookupError{kRuntimeNotFound, {}});
    }
    return r;
}

std::wstring exePath() {
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0) return {};
        if (n < exe.size()) {
            exe.resize(n);
            return exe;
        }
        exe.resize(exe.size() * 2);
    }
}

// A relative folder is taken relative to the executable's folder.
std::wstring besideExe(std::wstring folder) {
    const bool absolute = folder.size() >= 2 && (folder[1] == L':' || (folder[0] == L'\\' && folder[1] == L'\\'));
    if (absolute) return folder;
    std::wstring exe = exePath();
    size_t slash = exe.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring(L".") : exe.substr(0, slash)) + L"\\" + folder;
}

// A fixed-version runtime in the folder an override names.
std::expected<Runtime, RuntimeLookupError> fixedRuntime(const Overrides& overrides) {
    std::wstring folder = besideExe(overrides.browserFolder);
    trimSlashes(folder);
    std::wstring lower = folder;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
    // Edge's own browser cannot serve as a WebView2 runtime.
    if (lower.find(L"\\edge\\application") != std::wstring::npos)
        return std::unexpected(RuntimeLookupError{kRuntimeFolderRefused, {}});
    Runtime r{{}, folder, dllPath(folder, kArchitecture), 1, overrides};
    if (!isFile(r.dll)) {
        if (hasOtherArchitecture(folder)) return std::unexpected(RuntimeLookupError{kRuntimeOtherArchitecture, {}});
        return std::unexpected(RuntimeLookupError{kRuntimeNotFound, {}});
    }
    return r;
}

// The options object handed to the runtime: only the additional browser
// arguments are ours to set; the rest keep the runtime's defaults.
class Options final : public ICoreWebView2EnvironmentOptions {
public:
    explicit Options(std::wstring arguments) : arguments_(std::move(arguments)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ICoreWebView2EnvironmentOptions) {
            *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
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
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* out) override { return give(arguments_, out); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR v) override { return keep(arguments_, v); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* out) override { return give(language_, out); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR v) override { return keep(language_, v); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* out) override { return give(target_, out); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR v) override { return keep(target_, v); }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* out) override {
        if (!out) return E_POINTER;
        *out = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

private:
    static HRESULT give(const std::wstring& s, LPWSTR* out) {
        if (!out) return E_POINTER;
        *out = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
        if (!*out) return E_OUTOFMEMORY;
        memcpy(*out, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
        return S_OK;
    }
    static HRESULT keep(std::wstring& s, LPCWSTR v) {
        s = v ? v : L"";
        return S_OK;
    }

    std::atomic<ULONG> refs_{1};
    std::wstring arguments_;
    std::wstring language_;
    // Asks for no more than any runtime offers: the oldest version that
    // loaders are known to accept. Newer interfaces are found by
    // QueryInterface, never assumed from the version.
    std::wstring target_ = L"86.0.616.0";
};

}  // namespace

std::expected<Runtime, RuntimeLookupError> findRuntime(const Overrides& overrides) {
    if (!overrides.browserFolder.empty()) return fixedRuntime(overrides);
    RuntimeLookupError last{kRuntimeNotFound, {}};
    const size_t n = std::size(kChannels);
    for (size_t i = 0; i < n; ++i) {
        const Channel& channel = kChannels[overrides.leastStableFirst ? n - 1 - i : i];
        if (!(overrides.releaseChannels & channel.bit)) continue;
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            auto r = channelRuntime(root, channel);
            if (r) {
                r->overrides = overrides;
                return r;
            }
            // A runtime of another architecture is what is reported when
            // nothing usable turns up.
            if (r.error().code != kRuntimeNotFound) last = r.error();
        }
    }
    return std::unexpected(last);
}

std::expected<std::wstring, HRESULT> userDataFolder(const Overrides& overrides) {
    if (!overrides.userDataFolder.empty()) return besideExe(overrides.userDataFolder);
    wchar_t* roaming = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &roaming);
    if (FAILED(hr)) {
        CoTaskMemFree(roaming);
        return std::unexpected(hr);
    }
    std::wstring folder(roaming);
    CoTaskMemFree(roaming);
    std::wstring exe = exePath();
    if (exe.empty()) return std::unexpected(HRESULT_FROM_WIN32(GetLastError()));
    size_t slash = exe.find_last_of(L"\\/");
    return folder + L"\\" + exe.substr(slash == std::wstring::npos ? 0 : slash + 1);
}

HRESULT createEnvironment(const Runtime& runtime, const std::wstring& userData,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    if (!done) return E_POINTER;
    // Never freed: the runtime's objects live in it until the process ends.
    HMODULE dll = LoadLibraryExW(runtime.dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!dll) return HRESULT_FROM_WIN32(GetLastError());
    auto create = reinterpret_cast<CreateInternal>(
        reinterpret_cast<void*>(GetProcAddress(dll, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (!create) return HRESULT_FROM_WIN32(GetLastError());
    // Options only when there is something to say: without them the
    // runtime keeps all its defaults.
    ComPtr<ICoreWebView2EnvironmentOptions> options;
    if (!runtime.overrides.browserArguments.empty())
        options.Attach(new Options(runtime.overrides.browserArguments));
    return create(true, runtime.type, userData.c_str(), options.Get(), done);
}

}  // namespace dh::webview2
