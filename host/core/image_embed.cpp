#include "image_embed.h"

#include <algorithm>
#include <cerrno>

#include "file_access.h"
#include "system_error.h"

namespace tessary::core {

using platform::File;
using platform::FileInfo;
using platform::FileKind;

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the first element of this XML text is <svg>: what may come before
// it is a byte-order mark, white space, the XML declaration, comments,
// processing instructions and a doctype (whose internal subset may hold ">").
bool is_svg(std::string_view text)
{
    // An SVG's prologue is short; a text whose first element comes later is
    // not looked at further.
    text = text.substr(0, 4096);
    if (text.starts_with("\xef\xbb\xbf"))
        text.remove_prefix(3);
    for (;;) {
        while (!text.empty() && is_xml_space(text.front()))
            text.remove_prefix(1);
        std::string_view end;
        if (text.starts_with("<?"))
            end = "?>";
        else if (text.starts_with("<!--"))
            end = "-->";
        else if (text.starts_with("<!DOCTYPE") || text.starts_with("<!doctype"))
            end = text.substr(0, text.find('>')).find('[') == std::string_view::npos ? ">" : "]>";
        else
            break;
        auto at = text.find(end);
        if (at == std::string_view::npos)
            return false;
        text.remove_prefix(at + end.size());
    }
    if (!text.starts_with("<svg") || text.size() == 4)
        return false;
    char after = text[4];
    return is_xml_space(after) || after == '>' || after == '/';
}

}  // namespace

std::optional<std::string_view> embeddable_image_type(std::string_view bytes)
{
    using namespace std::literals;
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (bytes.starts_with("\xff\xd8\xff"))
        return "image/jpeg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "image/gif";
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    if (bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp"
        && (bytes.substr(8, 4) == "avif" || bytes.substr(8, 4) == "avis"))
        return "image/avif";
    // "BM", the file size, then four reserved bytes that are zero
    if (bytes.size() >= 26 && bytes.starts_with("BM") && bytes.substr(6, 4) == "\0\0\0\0"sv)
        return "image/bmp";
    // reserved 0, type 1 (icon), then at least one image
    if (bytes.size() >= 6 && bytes.starts_with("\0\0\1\0"sv) && bytes.substr(4, 2) != "\0\0"sv)
        return "image/x-icon";
    if (is_svg(bytes))
        return "image/svg+xml";
    return std::nullopt;
}

std::optional<std::string_view> image_kind(std::string_view bytes)
{
    auto type = embeddable_image_type(bytes);
    if (type == "image/png")
        return "png";
    if (type == "image/jpeg")
        return "jpg";
    if (type == "image/gif")
        return "gif";
    if (type == "image/webp")
        return "webp";
    return std::nullopt;
}

std::string encode_base64(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])); };
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        unsigned group = byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
        for (int shift = 18; shift >= 0; shift -= 6)
            out.push_back(alphabet[(group >> shift) & 63]);
    }
    if (std::size_t rest = bytes.size() - at; rest > 0) {
        unsigned group = byte(at) << 16 | (rest == 2 ? byte(at + 1) << 8 : 0u);
        out.push_back(alphabet[(group >> 18) & 63]);
        out.push_back(alphabet[(group >> 12) & 63]);
        out.push_back(rest == 2 ? alphabet[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> decode_base64(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v = value(c);
        if (v < 0)
            return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

Result<EmbeddedImage> read_image_for_embedding(const std::string& path)
{
    auto fail = [&](const std::string& reason) { return Failure{"Failed to read " + path + ": " + reason}; };
    // Not blocking: a FIFO named like an image must not hang the export.
    int error = 0;
    File file = platform::open_for_reading(path, platform::Links::follow, error);
    if (!file)
        return fail(system_error_text(error));
    FileInfo info;
    if (int info_error = file.info(info); info_error != 0)
        return fail(system_error_text(info_error));
    if (info.kind != FileKind::regular)
        return fail("not a regular file");
    if (info.size > embedded_image_limit)
        return fail("larger than 10 MB");
    file.make_blocking();
    std::string bytes(static_cast<std::size_t>(info.size) + 1, '\0');
    std::size_t length = 0;
    for (;;) {
        // a file that grew since it was measured is read to the limit and no further
        if (length == bytes.size()) {
            if (bytes.size() > embedded_image_limit)
                return fail("larger than 10 MB");
            bytes.resize(std::min(bytes.size() * 2 + 4096, embedded_image_limit + 1));
        }
        long long got = file.read(bytes.data() + length, bytes.size() - length, error);
        if (got < 0)
            return fail(system_error_text(error));
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    bytes.resize(length);
    auto type = embeddable_image_type(bytes);
    if (!type)
        return fail("not an image");
    return EmbeddedImage{std::string(*type), encode_base64(bytes)};
}

}  // namespace tessary::core
