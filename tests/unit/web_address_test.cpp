#include <gtest/gtest.h>

#include <string_view>

#include "platform/shell.h"

namespace dh {
namespace {

// Only http and https addresses go to the browser, the scheme in any case;
// the same answer for narrow and wide text.
TEST(WebAddress, OnlyHttpAndHttpsInAnyCase) {
    struct Case {
        std::string_view address;
        std::wstring_view wide;
        bool web;
    };
    const Case cases[] = {
        {"https://velmora.dev/dirhound", L"https://velmora.dev/dirhound", true},
        {"http://example.com", L"http://example.com", true},
        {"HTTPS://EXAMPLE.COM", L"HTTPS://EXAMPLE.COM", true},
        {"hTtP://x", L"hTtP://x", true},
        {"https://", L"https://", true},
        {"https:/x", L"https:/x", false},
        {"http", L"http", false},
        {"", L"", false},
        {"ftp://example.com", L"ftp://example.com", false},
        {"file:///etc/passwd", L"file:///etc/passwd", false},
        {"javascript:alert(1)", L"javascript:alert(1)", false},
        {" https://x", L" https://x", false},
        {"httpx://x", L"httpx://x", false},
        // A capital I with a dot is no ASCII letter, whatever it lower-cases to.
        {"h\xc4\xb0tps://x", L"h\u0130tps://x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::isWebAddress(c.address), c.web) << c.address;
        EXPECT_EQ(shell::isWebAddress(c.wide), c.web) << c.address;
    }
}

}  // namespace
}  // namespace dh
