/*
 * Collects the loader settings for this process from environment variables and registry policies.
 * readOverrides builds the list of value names once and passes it to setting for each option;
 * setting tries the variable, then walks both registry roots through policyValue and stops at the
 * first text it finds. Missing or empty values leave the defaults of Overrides in place.
 */
#include "platform/windows/webview2/overrides.h"

#include <windows.h>
#include <shobjidl.h>

#include <vector>

namespace dh::webview2 {

namespace {

constexpr wchar_t kPolicyKey[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";

std::optional<std::wstring> environment(const wchar_t* name) {
    // The sizing call counts the terminator, the second call does not: for a value of five
    // characters they return 6 and 5. A variable set to nothing ends up empty and counts as unset,
    // so the policy is still asked.
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring out(n, L'\0');
    n = GetEnvironmentVariableW(name, out.data(), n);
    out.resize(n);
    if (out.empty()) return std::nullopt;
    return out;
}

std::wstring exeFileName() {
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0) return {};
        if (n < exe.size()) {
            exe.resize(n);
            break;
        }
        // A full buffer means the path was cut off, so the loop doubles it, 260 to 520 and so on,
        // until the returned length is below the size.
        exe.resize(exe.size() * 2);
    }
    size_t slash = exe.find_last_of(L"\\/");
    return slash == std::wstring::npos ? exe : exe.substr(slash + 1);
}

// The names a policy value may have for this process, most specific first.
std::vector<std::wstring> policyValueNames() {
    std::vector<std::wstring> names;
    PWSTR aumid = nullptr;
    if (SUCCEEDED(GetCurrentProcessExplicitAppUserModelID(&aumid)) && aumid && *aumid) names.emplace_back(aumid);
    CoTaskMemFree(aumid);
    if (std::wstring exe = exeFileName(); !exe.empty()) names.push_back(exe);
    names.emplace_back(L"*");
    return names;
}

// A policy value as text (REG_SZ, or a REG_DWORD written as a number).
std::optional<std::wstring> policyValue(HKEY root, const wchar_t* setting, const std::wstring& name) {
    std::wstring path = std::wstring(kPolicyKey) + setting;
    DWORD bytes = 0;
    DWORD type = 0;
    if (RegGetValueW(root, path.c_str(), name.c_str(), RRF_RT_REG_SZ | RRF_RT_REG_DWORD, &type, nullptr, &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    if (type == REG_DWORD) {
        DWORD v = 0;
        bytes = sizeof v;
        if (RegGetValueW(root, path.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &v, &bytes) != ERROR_SUCCESS)
            return std::nullopt;
        return std::to_wstring(v);
    }
    // One character more than reported leaves room for a terminator; wcsnlen below then cuts the
    // text at the first one.
    std::wstring out(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(out.size() * sizeof(wchar_t));
    if (RegGetValueW(root, path.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, out.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    out.resize(wcsnlen(out.c_str(), out.size()));
    if (out.empty()) return std::nullopt;
    return out;
}

// The variable, else the policy: machine, then user; each by the most
// specific value name.
std::optional<std::wstring> setting(const wchar_t* variable, const wchar_t* policy,
                                    const std::vector<std::wstring>& names) {
    if (auto v = environment(variable)) return v;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        for (const std::wstring& name : names)
            if (auto v = policyValue(root, policy, name)) return v;
    return std::nullopt;
}

}  // namespace

std::optional<unsigned> parseReleaseChannels(const std::wstring& text) {
    unsigned mask = 0;
    for (wchar_t c : text) {
        // Each digit sets one bit, so "0,2" becomes 1 | 4 = 5 and a repeated digit changes
        // nothing; one foreign character, such as the 4 in "0,4", rejects the whole text.
        if (c >= L'0' && c <= L'3')
            mask |= 1u << (c - L'0');
        else if (c != L',' && c != L' ')
            return std::nullopt;
    }
    if (mask == 0) return std::nullopt;
    return mask;
}

Overrides readOverrides() {
    const std::vector<std::wstring> names = policyValueNames();
    Overrides o;
    if (auto v = setting(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder", names))
        o.browserFolder = *v;
    if (auto v = setting(L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder", names)) o.userDataFolder = *v;
    if (auto v = setting(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"AdditionalBrowserArguments", names))
        o.browserArguments = *v;
    // The search order: the current setting, else the older one it replaced;
    // "1" puts the least stable channel first.
    auto kind = setting(L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"ChannelSearchKind", names);
    // The older setting is read only when the current one is absent; a current value of "0"
    // already settles the order.
    if (!kind) kind = setting(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference", names);
    o.leastStableFirst = kind && *kind == L"1";
    // Text that does not parse keeps the default mask 0xF, all four channels.
    if (auto v = setting(L"WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels", names))
        if (auto mask = parseReleaseChannels(*v)) o.releaseChannels = *mask;
    return o;
}

}  // namespace dh::webview2
