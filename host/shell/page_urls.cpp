#include "page_urls.h"

#include "unicode_text.h"

#include "config.h"

namespace tessary::shell {

namespace {

constexpr std::string_view asset_prefix = "asset://localhost";

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = hex_value(text[i + 1]);
        int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

}  // namespace

bool is_page_url(std::string_view url)
{
    const std::string_view origin = config::page_origin;
    if (!url.starts_with(origin))
        return false;
    auto rest = url.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool caller_is_page(std::optional<std::string_view> origin, std::optional<std::string_view> referer,
                    std::string_view view_uri)
{
    if (!is_page_url(view_uri))
        return false;
    if (origin)
        return *origin == config::page_origin;
    return referer && is_page_url(*referer);
}

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool is_json_content_type(std::string_view value)
{
    return equal_ignoring_case(trimmed(value.substr(0, value.find(';'))), "application/json");
}

}  // namespace

std::string bridge_request_problem(const BridgeRequestHead& head)
{
    if (!head.from_our_view || !caller_is_page(head.origin, head.referer, head.view_uri))
        return "caller is not the page";
    if (!head.method || *head.method != "POST")
        return "bridge calls must be POST requests";
    if (!head.bridge_header || *head.bridge_header != bridge_header_value)
        return "bridge calls must carry the bridge header";
    if (!head.content_type || !is_json_content_type(*head.content_type))
        return "bridge calls must be sent as application/json";
    return {};
}

bool NavigationGate::allow(std::string_view url)
{
    if (!m_expecting || url != m_entry_url)
        return false;
    m_expecting = false;
    return true;
}

bool asset_type_servable(std::string_view mime)
{
    for (std::string_view kind : {"image/", "audio/", "video/"}) {
        if (mime.size() > kind.size() && equal_ignoring_case(mime.substr(0, kind.size()), kind))
            return true;
    }
    return false;
}

std::optional<std::string> asset_url_path(std::string_view url)
{
    if (!url.starts_with(asset_prefix))
        return std::nullopt;
    auto path = url.substr(asset_prefix.size());
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    if (auto end = path.find_first_of("?#"); end != std::string_view::npos)
        path = path.substr(0, end);
    auto decoded = percent_decode(path);
    if (!decoded || decoded->find('\0') != std::string::npos)
        return std::nullopt;
    // The page spells names that are not UTF-8 in the host's path text.
    return core::text_to_path_bytes(*decoded);
}

}  // namespace tessary::shell
