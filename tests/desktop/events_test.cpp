// The payloads of the three events as the page receives them.
#include "desktop/events.h"

#include <gtest/gtest.h>

#include "recorder.h"

namespace dh {
namespace {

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
    dir.Path = "/data/sub";
    dir.IsDir = true;
    Result file;
    file.Path = "/data/f\xff.txt";
    file.Size = 9007199254740993;  // beyond a double's exact range: written as an integer
    std::vector<Result> list{dir, file};
    EXPECT_EQ(resultsPayload("s2", list),
              R"({"id":"s2","results":[{"path":"/data/sub","is_dir":true,"size":0,"mod_time":"0001-01-01T00:00:00Z"},)"
              R"({"path":"/data/f\ufffd.txt","is_dir":false,"size":9007199254740993,)"
              R"("mod_time":"0001-01-01T00:00:00Z"}]})");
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
