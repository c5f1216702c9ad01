// Finds the installed WebView2 runtime and starts it, without Microsoft's
// loader DLL: the Evergreen runtime is looked up in the registry the way
// Edge Update records it, and its own DLL is asked for an environment.
// The overrides an administrator or developer sets for every WebView2 app
// (environment variables and policies, see overrides.h) are honoured as
// Microsoft's loader honours them.
#pragma once

#include <windows.h>

#include <expected>
#include <string>

#include "platform/windows/webview2/overrides.h"
#include "platform/windows/webview2/webview2_decl.h"

namespace dh::webview2 {

// The channels a runtime may come from, most stable first; the name is
// Edge Update's client GUID, the bit is the channel's place in a
// COREWEBVIEW2_RELEASE_CHANNELS mask.
struct Channel {
    const wchar_t* name;
    const wchar_t* clientGuid;
    unsigned bit;
};
inline constexpr Channel kChannels[] = {
    {L"WebView2 Runtime", L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", 1},
    {L"Beta", L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", 2},
    {L"Dev", L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", 4},
    {L"Canary", L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", 8},
};

struct Runtime {
    std::wstring version;  // the registry's "pv"; empty for a fixed-version folder
    std::wstring folder;   // the versioned runtime folder
    std::wstring dll;      // folder\EBWebView\x64\EmbeddedBrowserWebView.dll
    int type = 0;          // the entry point's runtime type: 0 installed, 1 fixed version
    Overrides overrides;   // what the runtime is started with
};

// Failures of the search, besides what the system reports.
// Nothing found, as Microsoft's loader answers.
inline constexpr HRESULT kRuntimeNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
// A runtime is registered but has no DLL for this process's architecture
// (an x64 program on a machine that has only the ARM64 or x86 runtime).
inline constexpr HRESULT kRuntimeOtherArchitecture = HRESULT_FROM_WIN32(ERROR_EXE_MACHINE_TYPE_MISMATCH);
// A fixed-version folder inside Edge's own installation, which WebView2
// may not use.
inline constexpr HRESULT kRuntimeFolderRefused = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

struct RuntimeLookupError {
    HRESULT code;
    std::wstring version;  // for kRuntimeOtherArchitecture: the registered version
};

// The runtime to start: the fixed-version folder an override names, else
// the first installed runtime, channel by channel in the order and among
// the channels the overrides allow, machine-wide before per user.
std::expected<Runtime, RuntimeLookupError> findRuntime(const Overrides& overrides);

// The web view's profile folder: the user data folder an override names,
// else the executable's file name inside the user's roaming
// application-data folder.
std::expected<std::wstring, HRESULT> userDataFolder(const Overrides& overrides);

// Loads the runtime's DLL, keeps it for the life of the process, and asks
// it for an environment; `done` is invoked later on this thread's message
// loop. The result is the runtime's immediate answer.
HRESULT createEnvironment(const Runtime& runtime, const std::wstring& userData,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

}  // namespace dh::webview2
