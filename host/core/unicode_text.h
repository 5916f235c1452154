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

// A native path as text, for the page.
[[nodiscard]] std::string path_to_text(const std::filesystem::path& path);

// full_lower_case()
//
// `text` (valid UTF-8) after full Unicode lower-casing, locale-independent
// (so "İ" becomes "i̇", two code points). Used as a sort key: comparing the
// results bytewise is code point order.
[[nodiscard]] std::string full_lower_case(std::string_view text);

}  // namespace tessary::core
