/*
 * Lists one folder, asks the caller's filter about each name and settles for the accepted ones
 * whether they are directories. The type in the directory record decides where it can; otherwise a
 * stat call does.
 */
#include "directory_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "system_error.h"

namespace tessary::core::platform {

namespace {

// Lets unique_ptr close the stream on each way out, including an exception from `wanted`.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Result<std::vector<DirectoryEntry>> scan_directory(const std::string& folder,
                                                   const std::function<bool(std::string_view name)>& wanted)
{
    std::unique_ptr<DIR, DirCloser> directory(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!directory)
        return Failure{system_error_text(errno)};
    // Belongs to the stream and is closed with it, so it must not be closed separately.
    int folder_fd = ::dirfd(directory.get());

    std::vector<DirectoryEntry> entries;
    while (dirent* record = ::readdir(directory.get())) {
        // A view into the record, which the next readdir may overwrite; the entry therefore stores
        // a copy.
        std::string_view name = record->d_name;
        if (name == "." || name == ".." || !wanted(name))
            continue;
        bool is_dir;
        if (record->d_type == DT_DIR) {
            is_dir = true;
        } else if (record->d_type == DT_REG || record->d_type == DT_FIFO || record->d_type == DT_CHR
                   || record->d_type == DT_BLK || record->d_type == DT_SOCK) {
            is_dir = false;
        } else {
            // A link (followed: a dangling one is not a directory) or a file
            // system that does not report types.
            struct stat info {};
            // Looking the name up relative to the open folder avoids joining paths. A failed
            // lookup counts as not a directory.
            is_dir = ::fstatat(folder_fd, record->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back(DirectoryEntry{std::string(name), is_dir});
    }
    return entries;
}

}  // namespace tessary::core::platform
