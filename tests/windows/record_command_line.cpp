// Stands in for a program dirhound starts (Explorer, the browser): appends
// the arguments it was given, split by CommandLineToArgvW, as one JSON list
// per line to the file DIRHOUND_RECORD_FILE names, then ends.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    wchar_t file[1024];
    if (!GetEnvironmentVariableW(L"DIRHOUND_RECORD_FILE", file, 1024)) return 2;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string line = "[";
    for (int i = 1; i < argc; ++i) line += (i > 1 ? "," : "") + jsonString(utf8(argv[i]));
    line += "]\n";
    if (FILE* f = _wfopen(file, L"ab")) {
        std::fputs(line.c_str(), f);
        std::fclose(f);
    }
    return 0;
}
