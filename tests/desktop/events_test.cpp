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
}

TEST(Payloads, ResultsTravelWithEachDirectoryOnce) {
    // The walk's results of one directory share its text.
    const std::string_view data = "/data/";
    Result dir;
    dir.Path = ResultPath::fromParts(data, "sub");
    dir.IsDir = true;
    Result file;
    file.Path = ResultPath::fromParts(data, "f\xff.txt");  // a name that is not UTF-8
    file.Size = 9007199254740993;  // beyond a double's exact range: written as an integer
    Result other;
    other.Path = ResultPath::fromParts("/x\"y/", "z");
    Result again;
    again.Path = ResultPath::fromParts(data, "last");
    std::vector<Result> list{dir, file, other, again};
    const std::string wire = resultsPayload("s2", list);
    EXPECT_EQ(wire, R"({"id":"s2","dirs":["/data/","/x\"y/"],"entries":[)"
                    R"(0,"sub",1,0,"0001-01-01T00:00:00Z",)"
                    R"(0,"f\ufffd.txt",0,9007199254740993,"0001-01-01T00:00:00Z",)"
                    R"(1,"z",0,0,"0001-01-01T00:00:00Z",)"
                    R"(0,"last",0,0,"0001-01-01T00:00:00Z"]})");

    // What the page's handlers get: the records, in order, with the same paths.
    auto record = testing::resultsRecord(nlohmann::ordered_json::parse(wire));
    EXPECT_EQ(record.dump(),
              R"({"id":"s2","results":[{"path":"/data/sub","is_dir":true,"size":0,"mod_time":"0001-01-01T00:00:00Z"},)"
              "{\"path\":\"/data/f\xef\xbf\xbd.txt\",\"is_dir\":false,\"size\":9007199254740993,"
              R"("mod_time":"0001-01-01T00:00:00Z"},)"
              R"({"path":"/x\"y/z","is_dir":false,"size":0,"mod_time":"0001-01-01T00:00:00Z"},)"
              R"({"path":"/data/last","is_dir":false,"size":0,"mod_time":"0001-01-01T00:00:00Z"}]})");
    EXPECT_EQ(resultsPayload("s3", {}), R"({"id":"s3","dirs":[],"entries":[]})");
}

TEST(EmitEvent, HandsTheNameTheSearchAndOnePayloadToTheEmitter) {
    testing::recorder().clear();
    emitEvent("search-progress", "emit-1", R"({"id":"emit-1","dirs":1})");
    auto ev = testing::recorder().of("emit-1");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].name, "search-progress");
    EXPECT_EQ(ev[0].raw, R"({"id":"emit-1","dirs":1})");
}

}  // namespace
}  // namespace dh
