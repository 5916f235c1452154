// What a path names, links followed. Paths are native byte strings.
#pragma once

#include <optional>
#include <string>

namespace tessary::core::platform {

// True when `path` names something that exists (a dangling link does not).
[[nodiscard]] bool path_exists(const std::string& path);

// True when nothing is at `path` (links followed: a dangling link counts as
// missing); false also when the system cannot tell (no permission).
[[nodiscard]] bool path_is_missing(const std::string& path);

// True when `path` names a directory, or a link to one.
[[nodiscard]] bool names_a_directory(const std::string& path);

// When `path` (links followed) was last modified, in nanoseconds since the
// Unix epoch; none when it cannot be read.
[[nodiscard]] std::optional<long long> modified_time_ns(const std::string& path);

// What tells a file changed without reading it again. The modification
// time alone can be put back (`cp -p`, `touch -r`); the change time cannot,
// and a file renamed over the path is another file (device and index).
struct FileStamp {
    unsigned long long device = 0;
    unsigned long long index = 0;
    long long size = 0;
    long long modified_ns = 0;
    long long changed_ns = 0;
    [[nodiscard]] bool operator==(const FileStamp&) const = default;
};

// The stamp of `path` (links followed); none when it cannot be read.
[[nodiscard]] std::optional<FileStamp> file_stamp(const std::string& path);

// The process's current working directory; none when the system cannot say
// (it was removed, or is out of reach).
[[nodiscard]] std::optional<std::string> current_directory();

}  // namespace tessary::core::platform
