// Log lines the window writes while it goes on running (a page that does not
// load, a renderer that keeps dying): the standard log form on standard
// error, as the line that ends a failed start. A program started from the
// desktop has no standard error; its lines go to a file in the web view's
// profile folder instead, so that the text in the window can name a place
// where the details are.
#include <ctime>
#include <cstdio>

#include "platform/platform.h"
#include "platform/windows/console_windows.h"
#include "platform/windows/shell_win.h"
#include "platform/windows/win_text.h"

namespace dh::shell::win {

namespace {

// "2026/03/05 14:07:09 text\n" in local time.
std::string logLine(std::string_view text) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (std::tm* lt = std::localtime(&now)) tm = *lt;
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
    return std::string(stamp) + " " + std::string(text) + "\n";
}

}  // namespace

std::wstring writeLogLine(std::string_view text, const std::wstring& profileFolder) {
    const std::string line = logLine(text);
    if (platform::win::stdHandleUsable(STD_ERROR_HANDLE) && platform::writeStream(platform::Stream::Err, line))
        return L"standard error";
    if (profileFolder.empty()) return L"nowhere (no standard error and no profile folder)";
    CreateDirectoryW(profileFolder.c_str(), nullptr);
    const std::wstring file = profileFolder + L"\\dirhound.log";
    if (FILE* f = _wfopen(file.c_str(), L"ab")) {
        const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
        if (std::fclose(f) == 0 && written) return file;
    }
    return L"nowhere (" + file + L" could not be written)";
}

}  // namespace dh::shell::win
