// The URL rules on arbitrary text: asset paths, the page's origin, the bridge
// caller checks and the navigation gate. Each must answer without crashing,
// and what it lets through must keep the promises the backend relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "page_urls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace tessary::shell;

    if (auto path = asset_url_path(text)) {
        if (path->empty() || path->front() != '/')
            std::abort();
        if (path->find('\0') != std::string::npos)
            std::abort();
    }
    (void)asset_type_servable(text);

    // the text split in parts stands for the request's headers
    std::string_view parts[4];
    std::size_t at = 0;
    for (auto& part : parts) {
        std::size_t end = text.find('\n', at);
        part = text.substr(std::min(at, text.size()),
                           end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    BridgeRequestHead head{parts[0], parts[1], parts[2], parts[3], bridge_header_value, "app://localhost/index.html",
                           true};
    bool allowed = bridge_request_problem(head).empty();
    if (allowed && (parts[0] != "POST" || !caller_is_page(parts[1], parts[2], head.view_uri)))
        std::abort();

    NavigationGate gate("app://localhost/index.html");
    if (gate.allow(text))
        std::abort();  // nothing before the host loads the page
    gate.expect_page_load();
    if (gate.allow(text) != (text == "app://localhost/index.html"))
        std::abort();
    if (gate.allow(text))
        std::abort();  // and never again
    (void)is_page_url(text);
    return 0;
}
