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

// Saves `bytes` (an image by its content) in the folder "images" beside the
// document at `document_path` (an absolute native path), making the folder
// when needed. The name is the host's own, from `now`
// ("image-20260104-101500.png", then "-2", "-3"…); an existing file is never
// replaced, and neither the folder nor the file may be a symbolic link.
// Answers the path relative to the document's folder ("images/NAME").
[[nodiscard]] Result<std::string> save_image_beside(const std::string& document_path, std::string_view bytes,
                                                    std::time_t now);

// The `save_image` command's two kinds: a pasted image as its base64 bytes,
// or a dropped image file (an absolute native path) copied in. Both save as
// save_image_beside does and answer "images/NAME"; `now` names the file.
[[nodiscard]] Result<std::string> save_pasted_image(const std::string& document_path, std::string_view base64,
                                                    std::time_t now);
[[nodiscard]] Result<std::string> save_dropped_image(const std::string& document_path, const std::string& source,
                                                     std::time_t now);

}  // namespace tessary::core
