/*
 * Turns a path into a JSON listing of one folder level. list_folder() settles which folder is
 * meant, scans it, filters and sorts the entries, and converts names to page text only at the end,
 * so filtering and path joining work on the raw bytes. No state is kept between calls.
 */
#include "dir_listing.h"

#include <algorithm>
#include <vector>

#include "directory_scan.h"
#include "file_status.h"
#include "path_parts.h"
#include "unicode_text.h"

namespace tessary::core {

namespace {

struct Entry {
    std::string name;  // raw bytes, as the directory reports them
    bool is_dir;
    std::string sort_key;
};

}  // namespace

std::string listing_sort_key(std::string_view raw_name) { return full_lower_case(to_text_lossy(raw_name)); }

Result<Json> list_folder(const std::string& path)
{
    std::string folder = path;
    // A document's path lists the folder around it: "/docs/a.md" scans "/docs".
    if (!platform::names_a_directory(path))
        folder = remove_last_component(path).value_or(path);

    // The empty folder stands for the current directory when opened, but is
    // kept empty in the answer (its entries' paths are then bare names).
    auto scanned = platform::scan_directory(folder, [](std::string_view name) { return !name.starts_with('.'); });
    if (!scanned.ok())
        return Failure{scanned.error()};

    std::vector<Entry> kept;
    for (platform::DirectoryEntry& entry : std::move(scanned).value()) {
        auto extension = extension_of(entry.name);
        // The extension matters only for non-directories; a folder called "old.txt" is kept.
        if (!entry.is_dir && !extension_is(extension, "md") && !extension_is(extension, "markdown"))
            continue;
        // The key is made before the name is moved away below, and storing it saves lower-casing
        // again in every comparison.
        std::string key = listing_sort_key(entry.name);
        kept.push_back(Entry{std::move(entry.name), entry.is_dir, std::move(key)});
    }

    std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) {
        if (a.is_dir != b.is_dir)
            return a.is_dir;
        return a.sort_key < b.sort_key;  // std::string compares as unsigned bytes
    });

    // A slash is added only where needed: "/" gives "/a.md", not "//a.md", and an empty folder
    // must not turn "a.md" into a path under the root.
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
