// The embedded page as the shell serves it: the files of frontend/dist at
// the root of the page's origin, each with its media type.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell.h"

namespace dh {

struct EmbeddedFile {
    std::string_view path;  // relative to the page's root: "index.html", "assets/x.js"
    std::string_view bytes;
};

// The files compiled into the program (page_files.cpp).
std::span<const EmbeddedFile> pageFiles();
// The window icon, PNG (window_icon.cpp).
std::string_view windowIconPNG();

// The file for a request path; "/" is the document. In the document the
// root field starts at `home` instead of the Windows drive root.
std::optional<shell::PageFile> servePageFile(std::span<const EmbeddedFile> files, std::string_view path,
                                             std::string_view home);

std::string_view mimeType(std::string_view path);

// The document with the root input's value and placeholder set to `home`.
std::string withHomeRoot(std::string_view html, std::string_view home);

}  // namespace dh
