#include "path_parts.h"

#include "path_rules.h"

namespace tessary::core {

namespace {

using platform::is_path_separator;
using platform::path_separators;

std::string_view without_trailing_separators(std::string_view path)
{
    while (path.size() > 1 && is_path_separator(path.back()))
        path.remove_suffix(1);
    return path;
}

bool is_root(std::string_view path) { return path.size() == 1 && is_path_separator(path[0]); }

}  // namespace

std::string_view last_component(std::string_view path)
{
    path = without_trailing_separators(path);
    if (is_root(path))
        return {};
    size_t slash = path.find_last_of(path_separators);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string_view> extension_of(std::string_view name)
{
    // The last dot of ".." is at index 1, so without this test it would get an empty extension.
    if (name == "..")
        return std::nullopt;
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

bool extension_is(std::optional<std::string_view> extension, std::string_view expected)
{
    if (!extension || extension->size() != expected.size())
        return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        char c = (*extension)[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != expected[i])
            return false;
    }
    return true;
}

std::optional<std::string> remove_last_component(std::string_view path)
{
    path = without_trailing_separators(path);
    if (path.empty() || is_root(path))
        return std::nullopt;
    size_t slash = path.find_last_of(path_separators);
    if (slash == std::string_view::npos)
        return std::string();
    std::string_view parent = without_trailing_separators(path.substr(0, slash + 1));
    return std::string(parent);
}

std::filesystem::path normalized_absolute(const std::filesystem::path& path, const std::filesystem::path& base)
{
    std::filesystem::path joined = path.is_absolute() ? path : base / path;
    // "/a/b/" ends in an empty filename, so parent_path() gives "/a/b". The root has no filename
    // either, but no relative part, and stays.
    std::filesystem::path normal = joined.lexically_normal();
    // lexically_normal keeps a trailing separator as an empty last element.
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

}  // namespace tessary::core
