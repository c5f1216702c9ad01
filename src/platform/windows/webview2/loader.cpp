#include "platform/windows/webview2/loader.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace dh::webview2 {

namespace {

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// The runtime's entry point that Microsoft's loader calls: the bool is
// always true; runtime type 0 is an installed Evergreen runtime.
using CreateInternal = HRESULT(STDMETHODCALLTYPE*)(bool, int, PCWSTR, IUnknown*,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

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

// The runtime of one channel under one root, if it is installed there.
// Edge Update is a 32-bit program: machine-wide it writes to the 32-bit
// view (WOW6432Node), which is read first; the native view is read next.
std::expected<Runtime, HRESULT> channelRuntime(HKEY root, const Channel& channel) {
    const std::wstring clients = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + channel.clientGuid;
    const std::wstring state = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + channel.clientGuid;
    const REGSAM views[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
    std::wstring pv;
    for (REGSAM view : views)
        if (pv = readText(root, clients, L"pv", view); installedVersion(pv)) break;
    if (!installedVersion(pv)) return std::unexpected(kNotFound);
    std::wstring folder;
    for (REGSAM view : views)
        if (folder = readText(root, state, L"EBWebView", view); !folder.empty()) break;
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    if (folder.empty()) return std::unexpected(kNotFound);
    Runtime r{pv, folder, folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"};
    if (!isFile(r.dll)) return std::unexpected(kNotFound);
    return r;
}

}  // namespace

std::expected<Runtime, HRESULT> findRuntime() {
    for (const Channel& channel : kChannels) {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            if (auto r = channelRuntime(root, channel)) return r;
        }
    }
    return std::unexpected(kNotFound);
}

std::expected<std::wstring, HRESULT> userDataFolder() {
    wchar_t* roaming = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &roaming);
    if (FAILED(hr)) {
        CoTaskMemFree(roaming);
        return std::unexpected(hr);
    }
    std::wstring folder(roaming);
    CoTaskMemFree(roaming);

    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0) return std::unexpected(HRESULT_FROM_WIN32(GetLastError()));
        if (n < exe.size()) {
            exe.resize(n);
            break;
        }
        exe.resize(exe.size() * 2);
    }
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
    return create(true, 0, userData.c_str(), nullptr, done);
}

}  // namespace dh::webview2
