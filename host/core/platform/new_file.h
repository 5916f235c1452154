// Claiming a name for a new file, in one step no other program can come
// between.
#pragma once

#include <string>

namespace tessary::core::platform {

enum class NewFile { created, exists, failed };

// create_new_file()
//
// Creates `path` as an empty file only when nothing has that name (a link,
// even a dangling one, counts as taken). On `failed`, `error_number` is the
// system's error code.
[[nodiscard]] NewFile create_new_file(const std::string& path, int& error_number);

}  // namespace tessary::core::platform
