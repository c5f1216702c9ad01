// Decoding the page's request and dispatching its calls.
#include "desktop/request.h"

#include <gtest/gtest.h>

#include "desktop/calls.h"
#include "recorder.h"

namespace dh {
namespace {

// Throws on malformed text, so a typing error in a test's JSON fails that test instead of reaching
// the decoder.
Json parse(const std::string& text) { return Json::parse(text); }

TEST(DecodeRequest, AcceptsTheLenientForms) {
    auto r = decodeRequest(parse(R"({"id":"s1-1","root":"/tmp","name":"rep","ext":"txt,log","glob":"*.c",
        "regex":"a+","type":"all","maxResults":12,"workers":3,"skipHidden":true,"follow":true,
        "exclude":"node_modules","size":true})"));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->ID, "s1-1");
    EXPECT_EQ(r->Root, "/tmp");
    EXPECT_EQ(r->Name, "rep");
    EXPECT_EQ(r->Extension, "txt,log");
    EXPECT_EQ(r->Glob, "*.c");
    EXPECT_EQ(r->Regex, "a+");
    EXPECT_EQ(r->Type, "all");
    EXPECT_EQ(r->MaxResults, 12);
    EXPECT_EQ(r->Workers, 3);
    EXPECT_TRUE(r->SkipHidden);
    EXPECT_TRUE(r->Follow);
    EXPECT_EQ(r->Exclude, "node_modules");

    // Any letter case, unknown keys ignored, null and missing keys empty.
    r = decodeRequest(parse(R"({"ROOT":"/a","MaxResults":-5,"SKIPHIDDEN":true,"colour":[1,2],"name":null})"));
    // Decoding checks only type and 64-bit range: the negative maxResults passes through
    // unchanged. The result is built anew for each call, so values from the first request do not
    // linger in the missing fields.
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->Root, "/a");
    EXPECT_EQ(r->MaxResults, -5);
    EXPECT_TRUE(r->SkipHidden);
    EXPECT_EQ(r->Name, "");
    EXPECT_EQ(r->ID, "");
    EXPECT_EQ(r->Workers, 0);
    EXPECT_FALSE(r->Follow);

    // Of two spellings of one key the later wins.
    r = decodeRequest(parse(R"({"root":"/first","Root":"/second"})"));
    ASSERT_TRUE(r);
    // This depends on the object keeping its keys in the order of the text. An object sorted by
    // key would put Root ahead of root and give /first.
    EXPECT_EQ(r->Root, "/second");

    // null as the whole request: an empty one (Start then refuses it).
    r = decodeRequest(parse("null"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Root, "");

    // The 64-bit range, both ends.
    r = decodeRequest(parse(R"({"maxResults":9223372036854775807,"workers":-9223372036854775808})"));
    ASSERT_TRUE(r) << r.error().text();
    // Both limits arrive exactly, which a detour through a double would not allow for the upper
    // one. The next number beyond either end is refused in the test below.
    EXPECT_EQ(r->MaxResults, INT64_MAX);
    EXPECT_EQ(r->Workers, INT64_MIN);
}

TEST(DecodeRequest, RefusesWrongTypesAndNumbersThatDoNotFit) {
    struct Case {
        const char* json;
        const char* description;
    };
    // The messages name the field in its usual spelling, even when the key came as ROOT. Numbers
    // are printed as the parser holds them: 1e3 is a floating value, so it is refused and shown as
    // 1000.0. One above the signed maximum still fits an unsigned integer and prints in full,
    // while one below the minimum fits no integer and becomes a rounded double.
    const Case cases[] = {
        {R"({"root":5})", "cannot unmarshal number 5 into field \"root\" of type string"},
        {R"({"ROOT":true})", "cannot unmarshal bool into field \"root\" of type string"},
        {R"({"name":["a"]})", "cannot unmarshal array into field \"name\" of type string"},
        {R"({"ext":{}})", "cannot unmarshal object into field \"ext\" of type string"},
        {R"({"maxResults":2.5})", "cannot unmarshal number 2.5 into field \"maxResults\" of type int64"},
        {R"({"maxResults":"7"})", "cannot unmarshal string into field \"maxResults\" of type int64"},
        {R"({"workers":1e3})", "cannot unmarshal number 1000.0 into field \"workers\" of type int64"},
        {R"({"maxResults":9223372036854775808})",
         "cannot unmarshal number 9223372036854775808 into field \"maxResults\" of type int64"},
        {R"({"maxResults":-9223372036854775809})",
         "cannot unmarshal number -9.223372036854776e+18 into field \"maxResults\" of type int64"},
        {R"({"skipHidden":"true"})", "cannot unmarshal string into field \"skipHidden\" of type bool"},
        {R"({"follow":1})", "cannot unmarshal number 1 into field \"follow\" of type bool"},
        {R"({"size":0})", "cannot unmarshal number 0 into field \"size\" of type bool"},
        {R"("root")", "cannot unmarshal string into a value of type SearchRequest"},
        {R"([{"root":"/"}])", "cannot unmarshal array into a value of type SearchRequest"},
        {R"(42)", "cannot unmarshal number into a value of type SearchRequest"},
    };
    for (const Case& c : cases) {
        auto r = decodeRequest(parse(c.json), 0);
        ASSERT_FALSE(r) << c.json;
        EXPECT_EQ(r.error().text(), std::string("could not parse argument #0: ") + c.description) << c.json;
    }
}

TEST(DecodeText, TakesStringsAndNullOnly) {
    EXPECT_EQ(decodeText(parse(R"("s1")"), 0).value(), "s1");
    // Null decodes to the empty string, as a null text field does inside a request.
    EXPECT_EQ(decodeText(parse("null"), 0).value(), "");
    auto r = decodeText(parse("12"), 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "could not parse argument #0: cannot unmarshal number into a value of type string");
}

class Calls : public ::testing::Test {
protected:
    // The recorder is shared by the whole test binary, so events of earlier tests are dropped
    // first. Its first use also installs it as the emitter, which therefore happens before any
    // call reaches the service.
    void SetUp() override { testing::recorder().clear(); }
    SearchService service;
    // Takes the raw message text and gives back either the answer as JSON text or the failure, the
    // same path for every operation.
    Expected<std::string> call(const std::string& message) { return handleCall(service, message); }
};

TEST_F(Calls, AnswerWithJson) {
    // The expected text is built from the service's own values, so a new version number does not
    // break the test; the key names and their order are still checked.
    EXPECT_EQ(call(R"({"op":"About","args":[]})").value(),
              R"({"name":"dirhound","version":)" + Json(service.About().Version).dump() +
                  R"(,"copyright":)" + Json(service.About().Copyright).dump() +
                  R"(,"url":)" + Json(service.About().URL).dump() + "}");
    // A missing argument list counts as an empty one. The first 19 characters reach just past the
    // comma after the name.
    EXPECT_EQ(call(R"({"op":"About"})").value().substr(0, 19), R"({"name":"dirhound",)");
    EXPECT_EQ(call(R"({"op":"Version","args":[]})").value(), Json(service.Version()).dump());
    // An id that was never started is answered with false and is not an error, whereas Cancel
    // refuses an unknown id.
    EXPECT_EQ(call(R"({"op":"IsRunning","args":["nope"]})").value(), "false");

    testing::TempTree t;
    // The path is dumped as JSON so that special characters in it are escaped. The answer is the
    // id given in the request, again as a JSON string with its quotes.
    auto id = call(R"({"op":"Start","args":[{"root":)" + Json(t.root()).dump() + R"(,"id":"call-1"}]})");
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_EQ(*id, "\"call-1\"");
    testing::recorder().waitDone("call-1");
    // The done event can be recorded while the search is still registered, so IsRunning is polled
    // instead of being checked once.
    EXPECT_TRUE(testing::eventually([&] { return call(R"({"op":"IsRunning","args":["call-1"]})").value() == "false"; }));
}

TEST_F(Calls, FailWithTheOperationsText) {
    struct Case {
        std::string message;
        std::string failure;
    };
    // An operation name of one mebibyte has to come back whole in the failure text; the test's own
    // messages are cut to 80 characters to stay readable.
    const std::string huge(1 << 20, 'x');
    // The number of arguments is checked before any of them is decoded, so two empty objects fail
    // on the count. A wrong maxResults stops the call before the root is walked. The javascript
    // case needs the x delimiter, because its text contains a bracket followed by a quote, which
    // would end a plain raw string.
    const Case cases[] = {
        {R"({"op":"Start","args":[{"root":""}]})", "search root must not be empty"},
        {R"({"op":"Start","args":[{"root":"/","maxResults":2.5}]})",
         "could not parse argument #0: cannot unmarshal number 2.5 into field \"maxResults\" of type int64"},
        {R"({"op":"Start","args":["/"]})",
         "could not parse argument #0: cannot unmarshal string into a value of type SearchRequest"},
        {R"({"op":"Start","args":[]})", "operation \"Start\" takes 1 argument, got 0"},
        {R"({"op":"Start","args":[{},{}]})", "operation \"Start\" takes 1 argument, got 2"},
        {R"({"op":"About","args":[1]})", "operation \"About\" takes 0 arguments, got 1"},
        {R"({"op":"Cancel","args":["never"]})", "no such search"},
        {R"({"op":"Cancel","args":[7]})",
         "could not parse argument #0: cannot unmarshal number into a value of type string"},
        {R"({"op":"IsRunning","args":[{"id":"x"}]})",
         "could not parse argument #0: cannot unmarshal object into a value of type string"},
        {R"({"op":"Launch","args":[]})", "unknown operation \"Launch\""},
        {R"({"op":")" + huge + R"(","args":[]})", "unknown operation \"" + huge + "\""},
        {R"({"op":"CopyToClipboard","args":[]})", "operation \"CopyToClipboard\" takes 1 argument, got 0"},
        {R"({"op":"CopyToClipboard","args":[["/a"]]})",
         "could not parse argument #0: cannot unmarshal array into a value of type string"},
        {R"({"op":"OpenURL","args":["file:///etc/passwd"]})",
         "refusing to open \"file:///etc/passwd\": only http and https addresses are opened"},
        {R"x({"op":"OpenURL","args":["javascript:alert(1)"]})x",
         "refusing to open \"javascript:alert(1)\": only http and https addresses are opened"},
        {R"({"args":[]})", "malformed call: no operation name"},
        {R"({"op":5})", "malformed call: no operation name"},
        {R"({"op":"About","args":{}})", "malformed call: arguments are not a list"},
        {R"([1,2])", "malformed call: not a JSON object"},
        {R"({"op":"About",)", "malformed call: not a JSON object"},
        {"", "malformed call: not a JSON object"},
    };
    // Taken before the loop, because the recorder's total covers the events of every search and
    // not just those of one id.
    const size_t before = testing::recorder().total();
    for (const Case& c : cases) {
        auto r = call(c.message);
        ASSERT_FALSE(r) << c.message.substr(0, 80);
        EXPECT_EQ(r.error().text(), c.failure) << c.message.substr(0, 80);
    }
    EXPECT_EQ(testing::recorder().total(), before) << "a failed call started a search";
}

}  // namespace
}  // namespace dh
