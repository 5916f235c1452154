#include "file_status.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace tessary::core::platform {

bool path_exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool path_is_missing(const std::string& path)
{
    struct stat info {};
    // errno is read only once stat has failed; ENOENT alone counts, so EACCES or ENOTDIR gives
    // false.
    return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

bool names_a_directory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<long long> modified_time_ns(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

std::optional<FileStamp> file_stamp(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    auto ns = [](const timespec& time) { return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec; };
    return FileStamp{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
                     static_cast<long long>(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
}

std::optional<std::string> current_directory()
{
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return std::string(buffer.data());
        if (errno != ERANGE)
            return std::nullopt;
        // ERANGE means the path did not fit: PATH_MAX is just the first size tried, and it doubles
        // until getcwd succeeds.
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace tessary::core::platform
