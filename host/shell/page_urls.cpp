#include "page_urls.h"

#include "unicode_text.h"

#include "config.h"

namespace tessary::shell {

namespace {

constexpr std::string_view asset_prefix = "asset://localhost";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hex_value(text[i + 1]);
        int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

}  // namespace

bool is_page_url(std::string_view url) {
    const std::string_view origin = config::page_origin;
    if (!url.starts_with(origin)) return false;
    auto rest = url.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool caller_is_page(std::optional<std::string_view> origin, std::optional<std::string_view> referer,
                    std::string_view view_uri) {
    if (!is_page_url(view_uri)) return false;
    if (origin) return *origin == config::page_origin;
    return referer && is_page_url(*referer);
}

std::optional<std::string> asset_url_path(std::string_view url) {
    if (!url.starts_with(asset_prefix)) return std::nullopt;
    auto path = url.substr(asset_prefix.size());
    if (path.empty() || path.front() != '/') return std::nullopt;
    if (auto end = path.find_first_of("?#"); end != std::string_view::npos) path = path.substr(0, end);
    auto decoded = percent_decode(path);
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    // The page spells names that are not UTF-8 in the host's path text.
    return core::text_to_path_bytes(*decoded);
}

}  // namespace tessary::shell
