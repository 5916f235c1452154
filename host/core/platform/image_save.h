// Images pasted or dropped into the source editor, saved beside the document.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace tessary::core {

// Images larger than this are refused: a screenshot is far below it.
inline constexpr std::size_t image_size_limit = 32u << 20;

// The file name extension for these bytes by their content ("png", "jpg",
// "gif", "webp"), or none when they are no image of those kinds.
[[nodiscard]] std::optional<std::string_view> image_kind(std::string_view bytes);

// Saves `bytes` (an image by its content) in the folder "images" beside the
// document at `document_path` (an absolute native path), making the folder
// when needed. The name is the host's own, from `now`
// ("image-20260104-101500.png", then "-2", "-3"…); an existing file is never
// replaced, and neither the folder nor the file may be a symbolic link.
// Answers the path relative to the document's folder ("images/NAME").
[[nodiscard]] Result<std::string> save_image_beside(const std::string& document_path, std::string_view bytes,
                                                    std::time_t now);

// Standard base64 (RFC 4648, padding optional); none for any other character.
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text);

}  // namespace tessary::core

#include "commands.h"

namespace tessary::core {

// The `save_image` command: {path: the document, data: base64 bytes} or
// {path, source: an image file to copy in}; answers "images/NAME".
[[nodiscard]] Result<Json> save_image_command(const Json& args, CommandContext& context);

}  // namespace tessary::core
