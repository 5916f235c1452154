#include "dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "path_parts.h"
#include "system_error.h"
#include "unicode_text.h"

namespace tessary::core {

namespace {

struct Entry {
    std::string name;  // raw bytes, as the directory reports them
    bool is_dir;
    std::string sort_key;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool names_a_directory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string listing_sort_key(std::string_view raw_name) { return full_lower_case(to_text_lossy(raw_name)); }

Result<Json> list_folder(const std::string& path)
{
    std::string folder = path;
    if (!names_a_directory(path))
        folder = remove_last_component(path).value_or(path);

    // The empty folder stands for the current directory when opened, but is
    // kept empty in the answer (its entries' paths are then bare names).
    std::unique_ptr<DIR, DirCloser> directory(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!directory)
        return Failure{system_error_text(errno)};
    int folder_fd = ::dirfd(directory.get());

    std::vector<Entry> kept;
    while (dirent* record = ::readdir(directory.get())) {
        std::string name = record->d_name;
        if (name.starts_with('.'))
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
            is_dir = ::fstatat(folder_fd, record->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        auto extension = extension_of(name);
        if (!is_dir && !extension_is(extension, "md") && !extension_is(extension, "markdown"))
            continue;
        std::string key = listing_sort_key(name);
        kept.push_back(Entry{std::move(name), is_dir, std::move(key)});
    }

    std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) {
        if (a.is_dir != b.is_dir)
            return a.is_dir;
        return a.sort_key < b.sort_key;  // std::string compares as unsigned bytes
    });

    std::string prefix = folder.empty() || folder.ends_with('/') ? folder : folder + "/";
    Json entries = Json::array();
    for (const Entry& entry : kept) {
        Json record = Json::object();
        record["name"] = path_bytes_to_text(entry.name);
        record["path"] = path_bytes_to_text(prefix + entry.name);
        record["is_dir"] = entry.is_dir;
        entries.push_back(std::move(record));
    }

    Json listing = Json::object();
    listing["dir"] = path_bytes_to_text(folder);
    if (auto parent = remove_last_component(folder))
        listing["parent"] = path_bytes_to_text(*parent);
    else
        listing["parent"] = nullptr;
    listing["entries"] = std::move(entries);
    return listing;
}

}  // namespace tessary::core
