// The JSON form of a result, shared by the command line's JSON Lines and the
// window's events.
#include "search/result_json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace dh {
namespace {

TEST(ResultJson, KeysInOrderEscapedPathAndRfc3339Time) {
    // The expected times end in Z, so the zone is pinned before a time is formatted; tzset makes
    // the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        const char* what;
        Result r;
        std::string want;
    };
    // Splits after the last slash, which stays with the directory: "/data/sub" becomes "/data/"
    // and "sub". The path views its text, so callers pass string literals, which outlive the
    // Result.
    auto result = [](const char* path, bool dir, int64_t size, FileTime t) {
        Result r;
        r.Path = ResultPath::fromParts(std::string_view(path).substr(0, std::string_view(path).rfind('/') + 1),
                                       std::string_view(path).substr(std::string_view(path).rfind('/') + 1));
        r.IsDir = dir;
        r.Size = size;
        r.ModTime = t;
        return r;
    };
    const Case cases[] = {
        {"zero time, directory", result("/data/sub", true, 0, {}),
         R"({"path":"/data/sub","is_dir":true,"size":0,"mod_time":"0001-01-01T00:00:00Z"})"},
        {"fraction kept to its last digit", result("/x", false, 7, {1700000000, 500000000, true}),
         R"({"path":"/x","is_dir":false,"size":7,"mod_time":"2023-11-14T22:13:20.5Z"})"},
        {"size beyond a double's exact range", result("/big", false, 9007199254740993, {1700000000, 0, true}),
         R"({"path":"/big","is_dir":false,"size":9007199254740993,"mod_time":"2023-11-14T22:13:20Z"})"},
        {"quotes, backslashes and bytes that are not UTF-8",
         result("/d\"ir\\/f\xff.txt", false, 0, {}),
         R"({"path":"/d\"ir\\/f\ufffd.txt","is_dir":false,"size":0,"mod_time":"0001-01-01T00:00:00Z"})"},
    };
    for (const Case& c : cases) {
        // Starting with text in the buffer shows that the call appends and leaves what was there.
        std::string out = "prefix ";
        appendResultJson(out, c.r);
        EXPECT_EQ(out, "prefix " + c.want) << c.what;
    }
}

}  // namespace
}  // namespace dh
