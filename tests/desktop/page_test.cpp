// Serving the embedded page: paths, media types, the document's root field.
#include "desktop/page.h"

#include <gtest/gtest.h>

namespace dh {
namespace {

// Names are stored without a leading slash. The page has two inputs with the same value and
// placeholder, so a test can tell whether only the one with id root is rewritten.
const EmbeddedFile kFiles[] = {
    {"index.html",
     "<html><head><title>dirhound</title></head><body>"
     "<input id=\"name\" value=\"C:\\\" placeholder=\"C:\\\">"
     "<input id=\"root\" type=\"text\" value=\"C:\\\" placeholder=\"C:\\\" spellcheck=\"false\">"
     "</body></html>"},
    {"style.css", "body{}"},
    {"assets/index-abc.js", "export {}"},
};

TEST(Page, ServesFilesWithTheirMediaTypes) {
    struct Case {
        const char* path;
        const char* mime;
        bool document;
    };
    const Case cases[] = {
        {"/", "text/html; charset=utf-8", true},
        {"/index.html", "text/html; charset=utf-8", true},
        {"/style.css", "text/css; charset=utf-8", false},
        {"/assets/index-abc.js", "text/javascript; charset=utf-8", false},
    };
    // The bare slash stands for index.html, and only that file counts as the document, whichever
    // of the two paths asks for it.
    for (const Case& c : cases) {
        auto f = servePageFile(kFiles, c.path, "/home/u");
        ASSERT_TRUE(f) << c.path;
        EXPECT_EQ(f->mime, c.mime) << c.path;
        EXPECT_EQ(f->isDocument, c.document) << c.path;
    }
    EXPECT_EQ(servePageFile(kFiles, "/style.css", "/h")->bytes, "body{}");
    // A path has to match a stored name exactly, letter case included. Folders are not listed, dot
    // segments are not resolved and a double slash is not collapsed.
    for (const char* missing : {"/nope.html", "/assets/", "/assets", "/../index.html", "/STYLE.CSS", "//x"})
        EXPECT_FALSE(servePageFile(kFiles, missing, "/h")) << missing;
}

TEST(Page, TheRootFieldStartsAtTheHomeFolder) {
    auto f = servePageFile(kFiles, "/", "/home/a&b \"q\" <x>");
    ASSERT_TRUE(f);
    // The folder name goes into both attributes escaped for HTML. A raw quote would end the
    // attribute early and cut the path off at /home/a&b.
    const std::string esc = "/home/a&amp;b &quot;q&quot; &lt;x&gt;";
    EXPECT_NE(f->bytes.find("<input id=\"root\" type=\"text\" value=\"" + esc + "\" placeholder=\"" + esc +
                            "\" spellcheck=\"false\">"),
              std::string::npos)
        << f->bytes;
    // Only the root input changes.
    EXPECT_NE(f->bytes.find("<input id=\"name\" value=\"C:\\\" placeholder=\"C:\\\">"), std::string::npos);
}

TEST(Page, MediaTypes) {
    EXPECT_EQ(mimeType("a/b.svg"), "image/svg+xml");
    // The extension is matched in any letter case, unlike the file lookup above; an unknown one
    // falls back to plain bytes.
    EXPECT_EQ(mimeType("icon.PNG"), "image/png");
    EXPECT_EQ(mimeType("font.woff2"), "font/woff2");
    EXPECT_EQ(mimeType("data.bin"), "application/octet-stream");
}

TEST(Page, TheBuiltPageIsEmbedded) {
    auto files = pageFiles();
    if (files.empty()) GTEST_SKIP() << "frontend/dist was empty at build time";
    auto doc = servePageFile(files, "/", "/home/tester");
    ASSERT_TRUE(doc);
    EXPECT_NE(doc->bytes.find("<title>dirhound</title>"), std::string::npos);
    EXPECT_NE(doc->bytes.find("value=\"/home/tester\""), std::string::npos);
    // The placeholder drive path must be gone from the built page as well, so its root input has
    // to keep the form that the replacement looks for.
    EXPECT_EQ(doc->bytes.find("\"C:\\\""), std::string::npos);
    EXPECT_TRUE(servePageFile(files, "/style.css", ""));
    EXPECT_FALSE(windowIconPNG().empty());
    // These four bytes open the PNG signature. The hex escape ends before the P, which is not a
    // hex digit.
    EXPECT_TRUE(windowIconPNG().starts_with("\x89PNG"));
}

}  // namespace
}  // namespace dh
