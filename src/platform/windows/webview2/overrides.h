// The settings that Microsoft's WebView2 loader takes from outside the
// program, for every WebView2 app on the machine: an environment variable
// first, then a policy value under
// [HKLM, then HKCU]\Software\Policies\Microsoft\Edge\WebView2\<setting>,
// named after the executable's file name or "*". They belong to the
// runtime's loader, which this program replaces, so it reads them here.
#pragma once

#include <optional>
#include <string>

namespace dh::webview2 {

struct Overrides {
    std::wstring browserFolder;       // a fixed-version runtime's folder; empty: installed runtime
    std::wstring userDataFolder;      // empty: the program's own choice
    std::wstring browserArguments;    // extra command-line arguments for the browser
    bool leastStableFirst = false;    // search Canary, Dev, Beta, then the runtime
    unsigned releaseChannels = 0xF;   // COREWEBVIEW2_RELEASE_CHANNELS mask of channels to search
};

// The overrides in force for this process.
Overrides readOverrides();

// "0,2" (0 stable, 1 beta, 2 dev, 3 canary) as a COREWEBVIEW2_RELEASE_CHANNELS
// mask; none for text that names no channel.
std::optional<unsigned> parseReleaseChannels(const std::wstring& text);

}  // namespace dh::webview2
