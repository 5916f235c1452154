#include "config.h"

#include <gtest/gtest.h>

#include "case_names.h"

namespace {

using tessary::config::content_security_policy;
using tessary::config::origin_of;

TEST(ContentSecurityPolicy, DirectivesInOrderWithTheUpdateOrigin)
{
    EXPECT_EQ(content_security_policy(),
              "default-src 'self'; "
              "connect-src 'self' "
                  + tessary::config::update_endpoint_origin()
                  + "; "
                    "img-src 'self' asset: http://asset.localhost https://asset.localhost data: blob: https: http:; "
                    "style-src 'self' 'unsafe-inline'; "
                    "font-src 'self' data:; "
                    "script-src 'self'; "
                    "object-src 'none'; "
                    "base-uri 'self'");
}

TEST(ContentSecurityPolicy, UpdateEndpointOriginIsHttpsAndNotEmpty)
{
    auto origin = tessary::config::update_endpoint_origin();
    EXPECT_TRUE(origin.starts_with("https://") || origin.starts_with("http://127.0.0.1")) << origin;
    EXPECT_EQ(origin.find('/', std::string("https://").size()), std::string::npos) << origin;
}

struct OriginRow {
    const char* url;
    const char* origin;
    const char* reason;
};

class OriginOf : public testing::TestWithParam<OriginRow> {};

TEST_P(OriginOf, Table) { EXPECT_EQ(origin_of(GetParam().url), GetParam().origin) << GetParam().reason; }

INSTANTIATE_TEST_SUITE_P(
    Rows, OriginOf,
    testing::Values(OriginRow{"https://api.github.com/repos/a/b/releases/latest", "https://api.github.com",
                              "path dropped"},
                    OriginRow{"https://API.GitHub.com", "https://api.github.com", "no path, case folded"},
                    OriginRow{"http://127.0.0.1:8123/latest?x=1", "http://127.0.0.1:8123", "port kept"},
                    OriginRow{"https://user:pw@example.com/x", "https://example.com", "credentials never in an origin"},
                    OriginRow{"api.github.com/repos", "", "no scheme"}, OriginRow{"https:///x", "", "empty authority"}),
    tessary::test_names::ByReason());

}  // namespace
