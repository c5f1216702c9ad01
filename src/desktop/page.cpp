/*
 * Serves the embedded page files from memory by exact path and picks the media type from the
 * extension. The index document alone is changed on the way out: withHomeRoot finds the root
 * input's tag and swaps its drive-root value and placeholder for the escaped home directory.
 */
#include "desktop/page.h"

#include "base/text.h"

namespace dh {

namespace {

std::string htmlEscape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// Replaces matches that end at or before `to`, which moves with each change in length: value="C:\"
// (11 characters) becoming value="/home/a" (15) moves it by 4. The search resumes behind the
// inserted text, so a replacement that contains `what` is not replaced again.
void replaceAll(std::string& s, size_t from, size_t to, std::string_view what, std::string_view with) {
    for (size_t at = s.find(what, from); at != std::string::npos && at + what.size() <= to;
         at = s.find(what, at + with.size())) {
        s.replace(at, what.size(), with);
        to = to + with.size() - what.size();
    }
}

}  // namespace

std::string_view mimeType(std::string_view path) {
    struct Entry {
        std::string_view ext, mime;
    };
    static constexpr Entry kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
        {".ico", "image/x-icon"}, {".jpg", "image/jpeg"}, {".webp", "image/webp"},
        {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".txt", "text/plain; charset=utf-8"},
        {".map", "application/json"},
    };
    // Lowercased so that "LOGO.PNG" still matches. The leading dot keeps ".js" from matching
    // "x.mjs", so the order of the table does not matter.
    std::string lower = text::toLower(path);
    for (const Entry& e : kTypes)
        if (lower.ends_with(e.ext)) return e.mime;
    return "application/octet-stream";
}

std::string withHomeRoot(std::string_view html, std::string_view home) {
    std::string out(html);
    size_t id = out.find("id=\"root\"");
    if (id == std::string::npos) return out;
    // The tag runs from the nearest '<' before the id to the first '>' after it; without both, the
    // page goes out unchanged.
    size_t open = out.rfind('<', id);
    size_t close = out.find('>', id);
    if (open == std::string::npos || close == std::string::npos) return out;
    std::string escaped = htmlEscape(home);
    replaceAll(out, open, close, "value=\"C:\\\"", "value=\"" + escaped + "\"");
    // The first replacement may have moved the tag's end. Escaping turns a '>' in `home` into
    // &gt;, so this still finds the tag's own.
    close = out.find('>', id);
    replaceAll(out, open, close, "placeholder=\"C:\\\"", "placeholder=\"" + escaped + "\"");
    return out;
}

std::optional<shell::PageFile> servePageFile(std::span<const EmbeddedFile> files, std::string_view path,
                                             std::string_view home) {
    while (path.starts_with('/')) path.remove_prefix(1);
    if (path.empty()) path = "index.html";
    for (const EmbeddedFile& f : files) {
        if (f.path != path) continue;
        shell::PageFile out;
        out.mime = std::string(mimeType(f.path));
        out.isDocument = out.mime.starts_with("text/html");
        out.bytes = f.path == "index.html" ? withHomeRoot(f.bytes, home) : std::string(f.bytes);
        return out;
    }
    return std::nullopt;
}

}  // namespace dh
