// Which characters separate a path's components, and which paths are
// absolute: on Linux "/" alone; on Windows "\" as well, and an absolute path
// starts with a drive ("C:\") or a share ("\\server\").
#pragma once

#include <cstddef>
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

// The root of an absolute path, in the spelling the host writes it: "/" on
// Linux; on Windows the drive ("C:/") or the two separators of a share
// ("//", the server being the first component). Empty for a relative path.
[[nodiscard]] constexpr std::string_view root_of(std::string_view path)
{
    if (!is_absolute_path(path))
        return {};
#ifdef _WIN32
    if (is_path_separator(path[0]))
        return "//";
    return path.substr(0, 2);  // the drive; its separator is written by the caller
#else
    return "/";
#endif
}

// How many characters of `path` its root takes.
[[nodiscard]] constexpr std::size_t root_length(std::string_view path)
{
#ifdef _WIN32
    if (!is_absolute_path(path))
        return 0;
    return is_path_separator(path[0]) ? 2 : 3;
#else
    return is_absolute_path(path) ? 1 : 0;
#endif
}

}  // namespace tessary::core::platform
