// Local images read for the HTML export, which carries them inside the file
// as data URLs so that it stands alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace tessary::core {

// A larger image stays a reference beside the export: as a data URL it
// would be a third bigger again, and every browser opening the file would
// have to decode it before showing the page.
inline constexpr std::size_t embedded_image_limit = 10u << 20;

// The MIME type of an image a browser shows in <img>, told from its bytes
// alone (never from a file name): PNG, JPEG, GIF, WebP, AVIF, BMP, ICO or
// SVG; none for anything else.
[[nodiscard]] std::optional<std::string_view> embeddable_image_type(std::string_view bytes);

// The file name extension a pasted or dropped image is saved under, by its
// content ("png", "jpg", "gif", "webp"), or none when it is no image of
// those kinds.
[[nodiscard]] std::optional<std::string_view> image_kind(std::string_view bytes);

// Standard base64 (RFC 4648) with padding.
[[nodiscard]] std::string encode_base64(std::string_view bytes);

// Standard base64 (RFC 4648, padding optional); none for any other character.
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text);

struct EmbeddedImage {
    std::string type;  // from embeddable_image_type
    std::string base64;
};

// read_image_for_embedding()
//
// The regular file at `path` (links followed) as an image to embed. Fails,
// with the reason, for what is missing, unreadable, not a regular file,
// larger than embedded_image_limit, or no image by its bytes.
[[nodiscard]] Result<EmbeddedImage> read_image_for_embedding(const std::string& path);

}  // namespace tessary::core
