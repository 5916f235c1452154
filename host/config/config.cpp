#include "config.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tessary::config {

std::string_view update_endpoint() { return TESSARY_UPDATE_ENDPOINT; }

std::string origin_of(std::string_view url)
{
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0)
        return {};
    auto authority_start = scheme_end + 3;
    auto authority_end = url.find_first_of("/?#", authority_start);
    auto authority = url.substr(authority_start, authority_end == std::string_view::npos
                                                     ? std::string_view::npos
                                                     : authority_end - authority_start);
    // Credentials never belong in an origin.
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.empty())
        return {};
    std::string origin(url.substr(0, scheme_end + 3));
    origin.append(authority);
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin;
}

std::string update_endpoint_origin() { return origin_of(update_endpoint()); }

std::string content_security_policy()
{
    struct Directive {
        std::string_view name;
        std::string sources;
    };
    const std::array<Directive, 8> directives{{
        {"default-src", "'self'"},
        {"connect-src", "'self' " + update_endpoint_origin()},
        // The local-file origin over http and https is how other webviews spell
        // asset URLs; listing it keeps the policy one text for every backend.
        {"img-src", "'self' asset: http://asset.localhost https://asset.localhost data: blob: https: http:"},
        {"style-src", "'self' 'unsafe-inline'"},
        {"font-src", "'self' data:"},
        {"script-src", "'self'"},
        {"object-src", "'none'"},
        {"base-uri", "'self'"},
    }};
    std::string policy;
    for (const auto& directive : directives) {
        if (!policy.empty())
            policy += "; ";
        policy.append(directive.name);
        policy += ' ';
        policy += directive.sources;
    }
    return policy;
}

}  // namespace tessary::config
