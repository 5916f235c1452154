// One level of a folder for the file explorer: its folders and documents.
#pragma once

#include <string>
#include <string_view>

#include "events.h"

#include "result.h"

namespace tessary::core {

// list_folder()
//
// The `DirListing` for `path`: {"dir", "parent", "entries": [{"name",
// "path", "is_dir"}...]}. The folder is `path` when it names a directory
// (links followed), else `path` without its last component. Entries whose
// name starts with "." are skipped; directories (a link to one included) and
// names with the extension "md" or "markdown" (ASCII case ignored) are kept.
// Directories come first; within each group names are ordered by their full
// Unicode lower-case forms in code point order, ties kept in the system's
// order. Fails with the bare system error text when the folder cannot be read.
[[nodiscard]] Result<Json> list_folder(const std::string& path);

// listing_sort_key()
//
// The key `list_folder` orders names of one group by: the name (raw bytes,
// ill-formed UTF-8 replaced) after full Unicode lower-casing. Keys compare
// bytewise, which is code point order.
// Example: listing_sort_key("B.md") == "b.md"; listing_sort_key("\xFF") == "\uFFFD"
[[nodiscard]] std::string listing_sort_key(std::string_view raw_name);

}  // namespace tessary::core
