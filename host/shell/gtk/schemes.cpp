// The two schemes the view loads: app:// (the embedded page and the bridge)
// and asset:// (local files shown as images).
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "asset_file.h"
#include "bundle.h"
#include "config.h"
#include "page_urls.h"
#include "web_shell.h"

namespace tessary::shell::gtk {

namespace {

constexpr std::string_view bridge_path = "/__bridge";

struct Header {
    const char* name;
    std::string value;
};

GBytesPtr bytes_of(std::string text)
{
    auto* owned = new std::string(std::move(text));
    return GBytesPtr(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned));
}

// Bytes that stay shared with their owner (a kept bundle body) until WebKit is done with them.
GBytesPtr bytes_of(std::shared_ptr<const std::string> text)
{
    auto* owned = new std::shared_ptr<const std::string>(std::move(text));
    return GBytesPtr(g_bytes_new_with_free_func(
        (*owned)->data(), (*owned)->size(),
        [](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, owned));
}

// The body's pieces, handed to WebKit in order without joining them (a
// document's text is not copied again on its way out).
void finish_pieces(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view content_type,
                   std::vector<GBytesPtr> pieces, std::initializer_list<Header> headers = {})
{
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new());
    gint64 size = 0;
    for (auto& piece : pieces) {
        if (g_bytes_get_size(piece.get()) == 0)
            continue;
        size += static_cast<gint64>(g_bytes_get_size(piece.get()));
        g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream.get()), piece.get());
    }
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
    // WebKit takes this as the bare MIME type ("text/css; charset=utf-8" would
    // fail the stylesheet MIME check); the parameters travel in the header.
    std::string_view mime = content_type.substr(0, content_type.find(';'));
    while (!mime.empty() && mime.back() == ' ')
        mime.remove_suffix(1);
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(mime).c_str());
    SoupMessageHeaders* http_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(http_headers, "Content-Type", std::string(content_type).c_str());
    for (const auto& header : headers)
        soup_message_headers_append(http_headers, header.name, header.value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), http_headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view content_type,
            std::string body, std::initializer_list<Header> headers = {})
{
    std::vector<GBytesPtr> pieces;
    pieces.push_back(bytes_of(std::move(body)));
    finish_pieces(request, status, reason, content_type, std::move(pieces), headers);
}

void finish_not_found(WebKitURISchemeRequest* request) { finish(request, 404, "Not Found", "text/plain", "not found"); }

// Runs `work` on the default main context: at once when called there, else
// queued for the loop.
void on_main_loop(std::function<void()> work)
{
    auto* owned = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::optional<std::string_view> header(WebKitURISchemeRequest* request, const char* name)
{
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    if (!value)
        return std::nullopt;
    return std::string_view(value);
}

// The request body, or nullopt once it grows past what the bridge takes
// (the rest is never read).
std::optional<std::string> read_body(WebKitURISchemeRequest* request)
{
    GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    std::string body;
    if (!stream)
        return body;
    char buffer[64 * 1024];
    for (;;) {
        gssize read = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
        if (read <= 0)
            break;
        if (body.size() + static_cast<std::size_t>(read) > max_request_bytes)
            return std::nullopt;
        body.append(buffer, static_cast<std::size_t>(read));
    }
    return body;
}

void finish_forbidden(WebKitURISchemeRequest* request) { finish(request, 403, "Forbidden", "text/plain", "forbidden"); }

}  // namespace

void WebShell::serve_page(WebKitURISchemeRequest* request)
{
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (path == bridge_path) {
        answer_bridge(request);
        return;
    }
    if (method && std::string_view(method) != "GET" && std::string_view(method) != "HEAD") {
        finish(request, 405, "Method Not Allowed", "text/plain", "method not allowed");
        return;
    }
    auto asset = bundle::lookup(path);
    if (!asset) {
        finish_not_found(request);
        return;
    }
    std::vector<GBytesPtr> pieces;
    pieces.push_back(bytes_of(std::move(asset->body)));
    finish_pieces(
        request, 200, "OK", asset->mime_type, std::move(pieces),
        {{"Content-Security-Policy", config::content_security_policy()}, {"X-Content-Type-Options", "nosniff"}});
}

void WebShell::answer_bridge(WebKitURISchemeRequest* request)
{
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    BridgeRequestHead head;
    if (method)
        head.method = method;
    head.origin = header(request, "Origin");
    head.referer = header(request, "Referer");
    head.content_type = header(request, "Content-Type");
    head.bridge_header = header(request, std::string(bridge_header_name).c_str());
    head.view_uri = m_view && webkit_web_view_get_uri(m_view) ? webkit_web_view_get_uri(m_view) : "";
    head.from_our_view = webkit_uri_scheme_request_get_web_view(request) == m_view;
    // The handler runs for cross-origin callers and for form posts too (CORS
    // only hides the answer), so nothing reaches a command, and no body is
    // read, unless the request is our script's.
    if (auto problem = bridge_request_problem(head); !problem.empty()) {
        finish(request, 403, "Forbidden", "application/json", answer_body(failure(std::move(problem))));
        return;
    }
    auto body = read_body(request);
    if (!body) {
        finish(request, 413, "Content Too Large", "application/json",
               answer_body(failure("bridge request is too large")));
        return;
    }
    bool framed = accepts_framed_answer(header(request, "Accept"));
    g_object_ref(request);
    m_bridge->handle(*body, [request, framed](BridgeAnswer answer) {
        // Commands that touch the disk answer from their worker thread, where
        // the answer is also written; the request is finished on the main
        // loop, which owns it.
        std::vector<std::string> texts;
        if (framed) {
            auto parts = framed_answer(std::move(answer));
            texts.reserve(parts.raw.size() + 1);
            texts.push_back(std::move(parts.head));
            for (auto& raw : parts.raw)
                texts.push_back(std::move(raw));
        } else {
            texts.push_back(answer_body(answer));
        }
        on_main_loop([request, framed, texts = std::move(texts)]() mutable {
            std::vector<GBytesPtr> pieces;
            for (auto& text : texts)
                pieces.push_back(bytes_of(std::move(text)));
            finish_pieces(request, 200, "OK", framed ? framed_answer_type : std::string_view("application/json"),
                          std::move(pieces));
            g_object_unref(request);
        });
    });
}

void WebShell::serve_asset(WebKitURISchemeRequest* request)
{
    if (webkit_uri_scheme_request_get_web_view(request) != m_view || !showing_page()) {
        finish_forbidden(request);
        return;
    }
    auto path = asset_url_path(webkit_uri_scheme_request_get_uri(request));
    if (!path) {
        finish_not_found(request);
        return;
    }
    auto opened = open_asset_file(*path);
    if (auto* refusal = std::get_if<AssetRefusal>(&opened)) {
        if (*refusal == AssetRefusal::forbidden) {
            finish_forbidden(request);
        } else {
            finish_not_found(request);
        }
        return;
    }
    auto& file = std::get<AssetFile>(opened);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(file.stream.get(), file.size));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), file.mime_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace tessary::shell::gtk
