// Finds the installed WebView2 runtime and starts it, without Microsoft's
// loader DLL: the Evergreen runtime is looked up in the registry the way
// Edge Update records it, and its own DLL is asked for an environment.
#pragma once

#include <windows.h>

#include <expected>
#include <string>

#include "platform/windows/webview2/webview2_decl.h"

namespace dh::webview2 {

// The channels a runtime may come from, most stable first; the name is
// Edge Update's client GUID.
struct Channel {
    const wchar_t* name;
    const wchar_t* clientGuid;
};
inline constexpr Channel kChannels[] = {
    {L"WebView2 Runtime", L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {L"Beta", L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
    {L"Dev", L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
    {L"Canary", L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"},
};

struct Runtime {
    std::wstring version;  // the registry's "pv"
    std::wstring folder;   // the versioned runtime folder
    std::wstring dll;      // folder\EBWebView\x64\EmbeddedBrowserWebView.dll
};

// The first usable runtime: channel by channel, machine-wide before per
// user. HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is none, as
// Microsoft's loader answers.
std::expected<Runtime, HRESULT> findRuntime();

// The web view's profile folder: the executable's file name inside the
// user's roaming application-data folder.
std::expected<std::wstring, HRESULT> userDataFolder();

// Loads the runtime's DLL, keeps it for the life of the process, and asks
// it for an environment; `done` is invoked later on this thread's message
// loop. The result is the runtime's immediate answer.
HRESULT createEnvironment(const Runtime& runtime, const std::wstring& userData,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

}  // namespace dh::webview2
