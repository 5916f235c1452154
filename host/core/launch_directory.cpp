#include "launch_directory.h"

#include <mutex>
#include <optional>

#include "file_status.h"
#include "path_rules.h"

namespace tessary::core {

namespace {

std::mutex directory_mutex;
std::optional<std::string> remembered;

std::string working_directory() { return platform::current_directory().value_or("/"); }

}  // namespace

void remember_launch_directory() { set_launch_directory(working_directory()); }

void set_launch_directory(std::string directory)
{
    std::lock_guard lock(directory_mutex);
    if (directory.empty())
        remembered.reset();
    else
        remembered = std::move(directory);
}

std::string launch_directory()
{
    {
        // The lock ends with this block, so the fallback lookup runs without holding it.
        std::lock_guard lock(directory_mutex);
        if (remembered)
            return *remembered;
    }
    return working_directory();
}

std::string resolve_against_launch(std::string_view path)
{
    if (path.empty() || platform::is_absolute_path(path))
        return std::string(path);
    std::string base = launch_directory();
    return (!base.empty() && platform::is_path_separator(base.back()) ? base : base + "/") + std::string(path);
}

std::string absolute_lexically(std::string_view path, std::string_view base)
{
    std::string joined = platform::is_absolute_path(path) ? std::string(path)
                                                          : std::string(base) + "/" + std::string(path);
    std::string_view root = platform::root_of(joined);
    std::string result(root);
    // A drive's root is "C:" + separator; the separator is written below.
    bool separator_due = !root.empty() && !platform::is_path_separator(root.back());
    size_t at = platform::root_length(joined);
    while (at < joined.size()) {
        size_t slash = joined.find_first_of(platform::path_separators, at);
        if (slash == std::string::npos)
            slash = joined.size();
        std::string_view component(joined.data() + at, slash - at);
        if (!component.empty() && component != ".") {
            if (separator_due)
                result += '/';
            result += component;
            separator_due = true;
        }
        at = slash + 1;
    }
    if (result.empty())
        return "/";
    return separator_due && result == root ? result + "/" : result;
}

}  // namespace tessary::core
