#include "page_urls.h"

#include <gtest/gtest.h>

namespace {

using tessary::shell::asset_type_servable;
using tessary::shell::asset_url_path;
using tessary::shell::bridge_request_problem;
using tessary::shell::BridgeRequestHead;
using tessary::shell::caller_is_page;
using tessary::shell::is_page_url;
using tessary::shell::NavigationGate;

struct PageUrlRow {
    const char* url;
    bool page;
    const char* reason;
};

TEST(IsPageUrl, OnlyOurOrigin)
{
    for (const auto& row : {
             PageUrlRow{"app://localhost/index.html", true, "the page"},
             PageUrlRow{"app://localhost/", true, "the root"},
             PageUrlRow{"app://localhost", true, "origin alone"},
             PageUrlRow{"app://localhost/index.html#top", true, "fragment"},
             PageUrlRow{"app://localhost?x", true, "query"},
             PageUrlRow{"app://localhost.evil.example/", false, "a longer host"},
             PageUrlRow{"app://localhost:8080/", false, "a port"},
             PageUrlRow{"app://evil@localhost/", false, "user info"},
             PageUrlRow{"app://other/", false, "another host"},
             PageUrlRow{"http://localhost/", false, "another scheme"},
             PageUrlRow{"http://127.0.0.1:4000/app://localhost/", false, "our origin inside the path"},
             PageUrlRow{"asset://localhost/tmp/a.png", false, "local files are not the page"},
             PageUrlRow{"file:///work/main/page/index.html", false, "file"},
             PageUrlRow{"about:blank", false, "blank"},
             PageUrlRow{"", false, "nothing"},
         }) {
        EXPECT_EQ(is_page_url(row.url), row.page) << row.url << ": " << row.reason;
    }
}

struct CallerRow {
    // nullopt means the header was not sent. That differs from the text "null", which browsers
    // send for an opaque origin.
    std::optional<std::string_view> origin;
    std::optional<std::string_view> referer;
    const char* view_uri;
    bool trusted;
    const char* reason;
};

TEST(CallerIsPage, OriginRefererAndTheViewsPage)
{
    using std::nullopt;
    for (const auto& row : {
             CallerRow{"app://localhost", "app://localhost/index.html", "app://localhost/index.html", true,
                       "our page calling"},
             CallerRow{"app://localhost", nullopt, "app://localhost/index.html", true, "no referer"},
             CallerRow{nullopt, "app://localhost/index.html", "app://localhost/index.html", true,
                       "no origin, our referer"},
             CallerRow{"http://127.0.0.1:4000", "http://127.0.0.1:4000/evil.html", "app://localhost/index.html", false,
                       "a foreign iframe inside our page"},
             CallerRow{"null", nullopt, "app://localhost/index.html", false, "a sandboxed frame"},
             CallerRow{"null", "app://localhost/index.html", "app://localhost/index.html", false,
                       "an opaque origin is not saved by its referer"},
             CallerRow{"app://localhost", "app://localhost/index.html", "http://127.0.0.1:4000/", false,
                       "the view navigated away"},
             CallerRow{"app://localhost", "app://localhost/", "", false, "the view shows nothing"},
             CallerRow{nullopt, nullopt, "app://localhost/index.html", false, "no origin and no referer"},
             CallerRow{nullopt, "http://127.0.0.1:4000/", "app://localhost/index.html", false, "foreign referer"},
             CallerRow{"app://localhost:1", nullopt, "app://localhost/index.html", false, "origin with a port"},
             CallerRow{"APP://LOCALHOST", nullopt, "app://localhost/index.html", false,
                       "the engine sends origins lower-cased; anything else is not it"},
         }) {
        EXPECT_EQ(caller_is_page(row.origin, row.referer, row.view_uri), row.trusted) << row.reason;
    }
}

struct AssetRow {
    const char* url;
    // nullopt means the URL is refused. The string holds raw bytes, which need not be valid UTF-8.
    std::optional<std::string> path;
    const char* reason;
};

TEST(AssetUrlPath, PercentDecodedAbsolutePaths)
{
    using std::nullopt;
    for (const auto& row : {
             AssetRow{"asset://localhost/a%20b/c.png", "/a b/c.png", "encoded space"},
             AssetRow{"asset://localhost/tmp/pic.png", "/tmp/pic.png", "plain"},
             AssetRow{"asset://localhost/%E5%9C%96/%E7%89%87.png", "/\xE5\x9C\x96/\xE7\x89\x87.png", "UTF-8 names"},
             AssetRow{"asset://localhost/a%2fb", "/a/b", "lower-case escape"},
             AssetRow{"asset://localhost/x.png?v=2#frag", "/x.png", "query and fragment dropped"},
             AssetRow{"asset://localhost/a%23b.png", "/a#b.png", "an encoded # is part of the name"},
             AssetRow{"asset://localhost/50%25.png", "/50%.png", "an encoded percent sign"},
             AssetRow{"asset://localhost/d/caf%EF%9F%A9.png", "/d/caf\xE9.png",
                      "a name that is not UTF-8, in the host's path text"},
             AssetRow{"asset://localhost/d/caf%E9.png", "/d/caf\xE9.png", "a raw byte escape passes as it is"},
             AssetRow{"asset://localhost/a%2", nullopt, "truncated escape"},
             AssetRow{"asset://localhost/a%zz", nullopt, "not hex"},
             AssetRow{"asset://localhost/a%00.png", nullopt, "a NUL would cut the path short"},
             AssetRow{"asset://localhost", nullopt, "no path"},
             AssetRow{"asset://localhostx/a.png", nullopt, "another host"},
             AssetRow{"asset://evil/a.png", nullopt, "another host"},
             AssetRow{"app://localhost/a.png", nullopt, "not an asset URL"},
         }) {
        EXPECT_EQ(asset_url_path(row.url), row.path) << row.url << ": " << row.reason;
    }
}

// A call as the page's own script sends it; each row changes one thing.
BridgeRequestHead scripted_call()
{
    BridgeRequestHead head;
    head.method = "POST";
    head.origin = "app://localhost";
    head.referer = "app://localhost/index.html";
    head.content_type = "application/json";
    head.bridge_header = "1";
    head.view_uri = "app://localhost/index.html";
    head.from_our_view = true;
    return head;
}

struct BridgeHeadRow {
    // A plain function pointer, so the lambdas in the table can't capture anything.
    void (*change)(BridgeRequestHead&);
    bool allowed;
    const char* reason;
};

TEST(BridgeRequestProblem, OnlyThePagesScriptGetsThrough)
{
    using std::nullopt;
    for (const auto& row : {
             BridgeHeadRow{[](BridgeRequestHead&) {}, true, "the page's fetch"},
             BridgeHeadRow{[](BridgeRequestHead& h) { h.content_type = "application/json; charset=UTF-8"; }, true,
                           "a charset parameter"},
             BridgeHeadRow{[](BridgeRequestHead& h) { h.content_type = "Application/JSON"; }, true,
                           "media types ignore case"},
             BridgeHeadRow{[](BridgeRequestHead& h) {
                               h.content_type = "text/plain";
                               h.bridge_header = nullopt;
                           },
                           false, "a form post with enctype text/plain (the one-click file write)"},
             BridgeHeadRow{[](BridgeRequestHead& h) { h.bridge_header = nullopt; }, false,
                           "a JSON body without the header"},
             BridgeHeadRow{[](BridgeRequestHead& h) { h.bridge_header = "0"; }, false, "the header with another value"},
             BridgeHeadRow{[](BridgeRequestHead& h) { h.content_type = "text/plain"; }, false,
                           "the header with text/plain"},
             BridgeHeadRow{[](BridgeRequestHead& h) { h.content_type = "application/x-www-form-urlencoded"; }, false,
                           "a form's default encoding"},
             BridgeHeadRow{[](BridgeRequestHead& h) { h.content_type = "multipart/form-data; boundary=x"; }, false,
                           "a multipart form"},
             BridgeHeadRow{[](BridgeRequestHead& h) { h.content_type = "application/jsonp"; }, false,
                           "a type that only starts like JSON"},
             BridgeHeadRow{[](BridgeRequestHead& h) { h.content_type = nullopt; }, false, "no content type"},
             BridgeHeadRow{[](BridgeRequestHead& h) { h.method = "GET"; }, false, "a GET (a link or GET form)"},
             BridgeHeadRow{[](BridgeRequestHead& h) { h.method = nullopt; }, false, "no method"},
             BridgeHeadRow{[](BridgeRequestHead& h) { h.origin = "http://127.0.0.1:4000"; }, false, "a foreign frame"},
             BridgeHeadRow{[](BridgeRequestHead& h) { h.from_our_view = false; }, false, "another web view"},
             BridgeHeadRow{[](BridgeRequestHead& h) { h.view_uri = "http://127.0.0.1:4000/"; }, false,
                           "the view shows another page"},
         }) {
        BridgeRequestHead head = scripted_call();
        row.change(head);
        EXPECT_EQ(bridge_request_problem(head).empty(), row.allowed) << row.reason;
    }
}

struct NavigationRow {
    const char* url;
    bool allowed;
    const char* reason;
};

TEST(NavigationGate, TheExpectedPageLoadAndNothingElse)
{
    NavigationGate gate("app://localhost/index.html");
    EXPECT_FALSE(gate.allow("app://localhost/index.html")) << "nothing before the host loads the page";
    gate.expect_page_load();
    EXPECT_FALSE(gate.allow("app://localhost/__bridge")) << "only the entry is the page load";
    EXPECT_TRUE(gate.allow("app://localhost/index.html")) << "the initial load";
    for (const auto& row : {
             NavigationRow{"app://localhost/index.html", false, "a second copy of the app (link or frame)"},
             NavigationRow{"app://localhost/__bridge", false, "a form posting to the bridge"},
             NavigationRow{"app://localhost/chapter2.md", false, "a relative link"},
             NavigationRow{"app://localhost/index.html#top", false, "a fragment navigation"},
             NavigationRow{"app://localhost/index.html?q=1", false, "a GET form"},
             NavigationRow{"asset://localhost/etc/passwd", false, "a local file"},
             NavigationRow{"http://127.0.0.1:4000/", false, "a web page"},
             NavigationRow{"about:blank", false, "a blank frame"},
             NavigationRow{"file:///tmp/a.md", false, "a dropped file"},
         }) {
        EXPECT_EQ(gate.allow(row.url), row.allowed) << row.url << ": " << row.reason;
    }
    gate.expect_page_load();
    EXPECT_TRUE(gate.allow("app://localhost/index.html")) << "the host reloads the page itself";
    EXPECT_FALSE(gate.allow("app://localhost/index.html")) << "once";
}

struct AssetTypeRow {
    const char* mime;
    bool servable;
    const char* reason;
};

TEST(AssetTypeServable, ImagesAndMediaOnly)
{
    for (const auto& row : {
             AssetTypeRow{"image/png", true, "an image"},
             AssetTypeRow{"image/svg+xml", true, "a vector image"},
             AssetTypeRow{"IMAGE/JPEG", true, "case"},
             AssetTypeRow{"video/webm", true, "video"},
             AssetTypeRow{"audio/ogg", true, "audio"},
             AssetTypeRow{"text/plain", false, "a text file (~/.bashrc)"},
             AssetTypeRow{"text/markdown", false, "another document"},
             AssetTypeRow{"application/x-shellscript", false, "a script"},
             AssetTypeRow{"application/octet-stream", false, "unknown bytes"},
             AssetTypeRow{"inode/directory", false, "a folder"},
             AssetTypeRow{"image/", false, "no subtype"},
             AssetTypeRow{"imagex/png", false, "a longer top-level type"},
             AssetTypeRow{"", false, "no type"},
         }) {
        EXPECT_EQ(asset_type_servable(row.mime), row.servable) << row.mime << ": " << row.reason;
    }
}

}  // namespace
