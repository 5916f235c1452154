// The fixed configuration the host hands to the shell once at start: who the
// application is, the one window it opens and the policy its page runs under.
// Values only; nothing here is read from disk or changed at run time.
#pragma once

#include <string>
#include <string_view>

#include "build_settings.h"

namespace tessary::config {

// The name, version and id come from the top-level CMakeLists.txt.
inline constexpr std::string_view product_name = TESSARY_PRODUCT_NAME;
inline constexpr std::string_view version = TESSARY_VERSION;
struct VersionParts {
    unsigned major;
    unsigned minor;
    unsigned patch;
};
inline constexpr VersionParts version_parts{TESSARY_VERSION_MAJOR, TESSARY_VERSION_MINOR, TESSARY_VERSION_PATCH};
// Reverse-domain application id: names the desktop entry, the icon and the
// folders that keep the page's local storage.
inline constexpr std::string_view identifier = TESSARY_IDENTIFIER;

struct MainWindow {
    std::string_view label = "main";
    std::string_view title = product_name;
    std::string_view entry = "/index.html";  // bundle key of the page document
    int width = 900;  // logical pixels
    int height = 720;
    int min_width = 400;
    int min_height = 300;
};
inline constexpr MainWindow main_window{};

// The origin the page serves from and the scheme of local files it may show.
inline constexpr std::string_view page_scheme = "app";
inline constexpr std::string_view page_origin = "app://localhost";
inline constexpr std::string_view asset_scheme = "asset";

// The update endpoint (a build-time setting) and its origin, which the
// policy's connect-src must name.
[[nodiscard]] std::string_view update_endpoint();
[[nodiscard]] std::string update_endpoint_origin();

// content_security_policy()
//
// The policy sent with every page response, directive by directive:
// default-src, connect-src, img-src, style-src, font-src, script-src,
// object-src, base-uri; directives joined by "; ", sources by " ".
[[nodiscard]] std::string content_security_policy();

// origin_of()
//
// "scheme://host[:port]" of an absolute URL, lower-cased scheme and host;
// empty when `url` has no scheme and authority.
// Example: origin_of("https://API.github.com/repos/x") == "https://api.github.com"
[[nodiscard]] std::string origin_of(std::string_view url);

}  // namespace tessary::config
