#include "page_urls.h"

#include <gtest/gtest.h>

namespace {

using tessary::shell::asset_url_path;
using tessary::shell::caller_is_page;
using tessary::shell::is_page_url;

struct PageUrlRow {
    const char* url;
    bool page;
    const char* reason;
};

TEST(IsPageUrl, OnlyOurOrigin) {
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
    std::optional<std::string_view> origin;
    std::optional<std::string_view> referer;
    const char* view_uri;
    bool trusted;
    const char* reason;
};

TEST(CallerIsPage, OriginRefererAndTheViewsPage) {
    using std::nullopt;
    for (const auto& row : {
             CallerRow{"app://localhost", "app://localhost/index.html", "app://localhost/index.html", true,
                       "our page calling"},
             CallerRow{"app://localhost", nullopt, "app://localhost/index.html", true, "no referer"},
             CallerRow{nullopt, "app://localhost/index.html", "app://localhost/index.html", true,
                       "no origin, our referer"},
             CallerRow{"http://127.0.0.1:4000", "http://127.0.0.1:4000/evil.html", "app://localhost/index.html",
                       false, "a foreign iframe inside our page"},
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
    std::optional<std::string> path;
    const char* reason;
};

TEST(AssetUrlPath, PercentDecodedAbsolutePaths) {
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

}  // namespace
