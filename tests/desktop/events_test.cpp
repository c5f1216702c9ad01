// The payloads of the three events as the page receives them.
#include "desktop/events.h"

#include <gtest/gtest.h>

#include "desktop/json_write.h"
#include "recorder.h"

namespace dh {
namespace {

TEST(JsonText, EscapesWhatJsonRequiresAndReplacesInvalidUtf8) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain/path.txt", R"("plain/path.txt")"},
        {"quote\" back\\slash", R"("quote\" back\\slash")"},
        {"tab\tnl\ncr\rbs\bff\f", R"("tab\tnl\ncr\rbs\bff\f")"},
        {std::string("nul\0x\x1f", 6), R"("nul\u0000x\u001f")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xb6", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xb6\""},
        {"bad\xff" "byte", "\"bad\xef\xbf\xbd" "byte\""},
        {"cut\xe2\x82", "\"cut\xef\xbf\xbd\xef\xbf\xbd\""},           // truncated sequence: one U+FFFD a byte
        {"over\xc0\xaf", "\"over\xef\xbf\xbd\xef\xbf\xbd\""},         // overlong slash
        {"sur\xed\xa0\x80", "\"sur\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // UTF-16 surrogate
        {"line\xe2\x80\xa8sep", R"("line\u2028sep")"},
        {"", R"("")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json::quoteString(c.in), c.out);
        // Whatever goes in, the output is valid JSON that reads back.
        EXPECT_FALSE(nlohmann::json::parse(json::quoteString(c.in), nullptr, false).is_discarded());
    }
}

TEST(Payloads, KeysInTheirOrder) {
    Stats st;
    st.Dirs = 3;
    st.Files = 40;
    st.Matches = 5;
    st.Errors = 1;
    st.Skipped = 2;
    EXPECT_EQ(progressPayload("s0", st, "1.5s"),
              R"({"id":"s0","dirs":3,"files":40,"matches":5,"skipped":2,"errors":1,"elapsed":"1.5s"})");
    EXPECT_EQ(donePayload("s0", "250ms", ""), R"({"id":"s0","elapsed":"250ms"})");
    EXPECT_EQ(donePayload("s\"1", "0s", "search root: gone"),
              R"({"id":"s\"1","elapsed":"0s","error":"search root: gone"})");

    Result dir;
    dir.Path = ResultPath("/data/sub");
    dir.IsDir = true;
    Result file;
    file.Path = ResultPath("/data/f\xff.txt");
    file.Size = 9007199254740993;  // beyond a double's exact range: written as an integer
    std::vector<Result> list{dir, file};
    EXPECT_EQ(resultsPayload("s2", list),
              R"({"id":"s2","results":[{"path":"/data/sub","is_dir":true,"size":0,"mod_time":"0001-01-01T00:00:00Z"},)"
              "{\"path\":\"/data/f\xef\xbf\xbd.txt\",\"is_dir\":false,\"size\":9007199254740993,"
              R"("mod_time":"0001-01-01T00:00:00Z"}]})");
}

TEST(Payloads, ModTimeIsRfc3339WithTheLocalOffset) {
    setenv("TZ", "UTC", 1);
    tzset();
    Result r;
    r.Path = ResultPath("/x");
    r.ModTime = FileTime{1700000000, 500000000, true};
    std::string out;
    appendResultJson(out, r);
    EXPECT_EQ(out, R"({"path":"/x","is_dir":false,"size":0,"mod_time":"2023-11-14T22:13:20.5Z"})");
}

TEST(EmitEvent, HandsTheNameAndOnePayloadToTheEmitter) {
    testing::recorder().clear();
    emitEvent("search-progress", R"({"id":"emit-1","dirs":1})");
    auto ev = testing::recorder().of("emit-1");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].name, "search-progress");
    EXPECT_EQ(ev[0].raw, R"({"id":"emit-1","dirs":1})");
}

}  // namespace
}  // namespace dh
