// How the host takes paths apart. Paths are native byte strings; on this
// platform only "/" separates components. Nothing here touches the disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessary::core {

// last_component()
//
// The last component of `path`; a trailing separator does not count as a
// component. Empty for "" and for the root.
// Example: last_component("docs/notes.md/") == "notes.md"
[[nodiscard]] std::string_view last_component(std::string_view path);

// extension_of()
//
// The part of `name` after its last "."; none when `name` has no ".", when
// its only "." is its first character, or when it is "..".
// Example: extension_of(".md") is none; extension_of("a.tar.md") == "md";
//          extension_of("a.") == ""
[[nodiscard]] std::optional<std::string_view> extension_of(std::string_view name);

// True when `extension` equals `expected` (lower-case ASCII) ignoring ASCII case.
[[nodiscard]] bool extension_is(std::optional<std::string_view> extension, std::string_view expected);

// remove_last_component()
//
// `path` without its last component, or none when there is nothing to
// remove (the empty path, the root). A single relative name gives "".
// Example: remove_last_component("/a/b.md") == "/a";
//          remove_last_component("/b.md") == "/";
//          remove_last_component("b.md") == "";
//          remove_last_component("/") is none
[[nodiscard]] std::optional<std::string> remove_last_component(std::string_view path);

// normalized_absolute()
//
// `path` made absolute against `base` (an absolute directory) and lexically
// normalised: repeated separators, "." components and a trailing separator
// do not matter, and "x/.." folds away. Never touches the disk.
[[nodiscard]] std::filesystem::path normalized_absolute(const std::filesystem::path& path,
                                                        const std::filesystem::path& base);

}  // namespace tessary::core
