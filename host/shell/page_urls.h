// Deciding, from URLs and request headers alone, what belongs to our page:
// which navigations stay, which bridge callers are ours, and which file an
// asset URL names. No platform code, so every rule is tested as a table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary::shell {

// is_page_url()
//
// True for URLs of our page's origin, app://localhost, and nothing else: no
// other host, no port, no user info.
// Example: is_page_url("app://localhost/index.html") is true,
//          is_page_url("app://localhost.evil/") and is_page_url("app://localhost:1/") are false.
[[nodiscard]] bool is_page_url(std::string_view url);

// caller_is_page()
//
// Whether a bridge request comes from our page, given the request's Origin
// and Referer headers (absent: nullopt) and the URI the web view shows. The
// view must show our page; the Origin header, when sent, must be exactly our
// origin (a sandboxed frame sends "null"); without one, the Referer must be a
// page URL.
[[nodiscard]] bool caller_is_page(std::optional<std::string_view> origin, std::optional<std::string_view> referer,
                                  std::string_view view_uri);

// asset_url_path()
//
// The absolute file path that `url` (asset://localhost/<percent-encoded
// path>) names, percent-decoded; query and fragment dropped. nullopt when the
// URL is not an asset URL of host "localhost", has a broken escape, decodes
// to a NUL byte, or names no absolute path.
// Example: asset_url_path("asset://localhost/a%20b/c.png") == "/a b/c.png"
[[nodiscard]] std::optional<std::string> asset_url_path(std::string_view url);

}  // namespace tessary::shell
