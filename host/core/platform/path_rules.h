// Which characters separate a path's components, and which paths are
// absolute: on Linux "/" alone; on Windows "\" as well, and an absolute path
// starts with a drive ("C:\") or a share ("\\server\").
#pragma once

#include <string_view>

namespace tessary::core::platform {

#ifdef _WIN32
inline constexpr std::string_view path_separators = "/\\";
#else
inline constexpr std::string_view path_separators = "/";
#endif

[[nodiscard]] constexpr bool is_path_separator(char c) { return path_separators.find(c) != std::string_view::npos; }

[[nodiscard]] constexpr bool is_absolute_path(std::string_view path)
{
#ifdef _WIN32
    bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))
                 && path[1] == ':' && is_path_separator(path[2]);
    bool share = path.size() >= 2 && is_path_separator(path[0]) && is_path_separator(path[1]);
    return drive || share;
#else
    return path.starts_with('/');
#endif
}

}  // namespace tessary::core::platform
