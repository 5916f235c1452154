// Deciding, from URLs and request headers alone, what belongs to our page:
// which navigations stay, which bridge callers are ours, and which file an
// asset URL names. No platform code, so every rule is tested as a table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// The request header every bridge call of the page's script carries. A form,
// a link or a navigation can set no header of its own, and a script of
// another origin cannot send one to us without a preflight we never grant.
inline constexpr std::string_view bridge_header_name = "X-Tessary-Bridge";
inline constexpr std::string_view bridge_header_value = "1";

// What the backend knows of a request to the bridge path before its body is read.
struct BridgeRequestHead {
    std::optional<std::string_view> method;
    std::optional<std::string_view> origin;
    std::optional<std::string_view> referer;
    std::optional<std::string_view> content_type;
    std::optional<std::string_view> bridge_header;
    std::string_view view_uri;  // what the web view shows
    bool from_our_view = false;  // the request belongs to the app's own web view
};

// bridge_request_problem()
//
// Empty when the request may reach the bridge, else why not. It must come
// from our view showing our page (caller_is_page), be a POST, carry the
// bridge header and have the content type application/json (parameters
// such as a charset allowed). A form post can do none of the last two.
// Example: a form with enctype="text/plain" posting to /__bridge is refused.
[[nodiscard]] std::string bridge_request_problem(const BridgeRequestHead& head);

// NavigationGate
//
// The view loads our page once, when the host asks, and nothing after it:
// no link, form, location change or frame of the page may navigate the main
// frame or load a frame, whatever its URL (an app:// frame would be a second
// copy of the app with the bridge). The host opens the gate just before it
// loads the page; the first navigation to the page's entry takes it.
class NavigationGate {
public:
    explicit NavigationGate(std::string entry_url) : m_entry_url(std::move(entry_url)) {}

    // The host is about to load the page (at start, or again after a crash).
    void expect_page_load() { m_expecting = true; }

    // Whether a navigation to `url` may go ahead; consumes the expected load.
    [[nodiscard]] bool allow(std::string_view url);

private:
    std::string m_entry_url;
    bool m_expecting = false;
};

// asset_type_servable()
//
// Whether a file of MIME type `mime` (as sniffed from the file's first
// bytes, never its name) may be served through asset://: only what a
// document can show, images, audio and video.
// Example: "image/png" and "video/webm" are servable, "text/plain" and
//          "application/x-shellscript" are not.
[[nodiscard]] bool asset_type_servable(std::string_view mime);

// asset_url_path()
//
// The absolute file path that `url` (asset://localhost/<percent-encoded
// path>) names, percent-decoded; query and fragment dropped. nullopt when the
// URL is not an asset URL of host "localhost", has a broken escape, decodes
// to a NUL byte, or names no absolute path.
// Example: asset_url_path("asset://localhost/a%20b/c.png") == "/a b/c.png"
[[nodiscard]] std::optional<std::string> asset_url_path(std::string_view url);

}  // namespace tessary::shell
