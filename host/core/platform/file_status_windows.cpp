#include "file_status.h"

#include "windows_support.h"

namespace tessary::core::platform {

namespace {

// Attributes of what `path` names, links followed (the handle is opened
// through them); none with the errno when it cannot be read.
std::optional<BY_HANDLE_FILE_INFORMATION> followed_info(const std::string& path, int& error)
{
    auto wide = windows::to_wide(path.empty() ? "." : path);
    if (!wide) {
        error = EILSEQ;
        return std::nullopt;
    }
    HANDLE handle = ::CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = windows::last_errno();
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool read = ::GetFileInformationByHandle(handle, &info) != 0;
    error = read ? 0 : windows::last_errno();
    ::CloseHandle(handle);
    if (!read)
        return std::nullopt;
    return info;
}

}  // namespace

bool path_exists(const std::string& path)
{
    int error = 0;
    return followed_info(path, error).has_value();
}

bool path_is_missing(const std::string& path)
{
    int error = 0;
    return !followed_info(path, error) && error == ENOENT;
}

bool names_a_directory(const std::string& path)
{
    int error = 0;
    auto info = followed_info(path, error);
    return info && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<long long> modified_time_ns(const std::string& path)
{
    int error = 0;
    auto info = followed_info(path, error);
    if (!info)
        return std::nullopt;
    // FILETIME counts 100 ns from 1601-01-01.
    constexpr long long unix_epoch_in_filetime = 116444736000000000LL;
    long long ticks = (static_cast<long long>(info->ftLastWriteTime.dwHighDateTime) << 32)
                      | info->ftLastWriteTime.dwLowDateTime;
    return (ticks - unix_epoch_in_filetime) * 100;
}

// The handle's information has no change time: the last write stands for
// both.
std::optional<FileStamp> file_stamp(const std::string& path)
{
    int error = 0;
    auto info = followed_info(path, error);
    if (!info)
        return std::nullopt;
    auto modified = modified_time_ns(path);
    long long written = modified.value_or(0);
    return FileStamp{
        info->dwVolumeSerialNumber, (static_cast<unsigned long long>(info->nFileIndexHigh) << 32) | info->nFileIndexLow,
        static_cast<long long>((static_cast<unsigned long long>(info->nFileSizeHigh) << 32) | info->nFileSizeLow),
        written, written};
}

std::optional<std::string> current_directory()
{
    DWORD length = ::GetCurrentDirectoryW(0, nullptr);
    if (length == 0)
        return std::nullopt;
    std::wstring wide(length, L'\0');
    length = ::GetCurrentDirectoryW(length, wide.data());
    if (length == 0)
        return std::nullopt;
    wide.resize(length);
    return windows::from_wide(wide);
}

}  // namespace tessary::core::platform
