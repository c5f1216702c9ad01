// Text at the Win32 boundary: the program's UTF-8 strings to and from the
// UTF-16 of the wide calls, and the long-path form.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace dh::platform::win {

// UTF-8 to UTF-16. Encoded lone surrogates (WTF-8) come back as the lone
// surrogates they were, so every name the system lists can be opened again;
// bytes that are not UTF-8 become U+FFFD.
std::wstring toWide(std::string_view s);
void appendWide(std::wstring& out, std::string_view s);

// UTF-16 to UTF-8; a lone surrogate is kept in its three-byte (WTF-8) form.
std::string toUtf8(std::wstring_view w);
void appendUtf8(std::string& out, std::wstring_view w);

// An absolute path in the \\?\ form that the wide calls accept beyond
// MAX_PATH and that they take literally (names ending in a dot or a blank,
// device names). Paths already in a \\?\ or \\.\ form stay as they are.
std::wstring extendedPath(std::string_view absolute);

}  // namespace dh::platform::win
