// Text helpers: UTF-8 checking, paths to text, and the sort key of names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessary::core {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// to_text_lossy()
//
// `bytes` as UTF-8 text, each maximal ill-formed subsequence replaced by one
// U+FFFD.
// Example: to_text_lossy("a\xFF" "b") == "a\uFFFDb"
[[nodiscard]] std::string to_text_lossy(std::string_view bytes);

// A native path as text, for the page; lossless (see path_bytes_to_text).
[[nodiscard]] std::string path_to_text(const std::filesystem::path& path);

// path_bytes_to_text()
//
// A native path (any bytes) as valid UTF-8 that text_to_path_bytes() turns
// back into the same bytes, so a file whose name is not UTF-8 can still be
// listed, opened, saved and watched through the page. Well-formed UTF-8
// passes unchanged; each byte of an ill-formed sequence becomes the private
// use character U+F700 + byte (U+F780..U+F7FF). The few names that hold
// those characters themselves have their bytes escaped the same way, so the
// mapping stays reversible.
// Example: path_bytes_to_text("caf\xE9.md") == "caf\uF7E9.md"
[[nodiscard]] std::string path_bytes_to_text(std::string_view bytes);

// text_to_path_bytes()
//
// The inverse of path_bytes_to_text(): every U+F780..U+F7FF becomes the byte
// it stands for; everything else passes unchanged.
[[nodiscard]] std::string text_to_path_bytes(std::string_view text);

// full_lower_case()
//
// `text` (valid UTF-8) after full Unicode lower-casing, locale-independent
// (so "İ" becomes "i̇", two code points). Used as a sort key: comparing the
// results bytewise is code point order.
[[nodiscard]] std::string full_lower_case(std::string_view text);

}  // namespace tessary::core
