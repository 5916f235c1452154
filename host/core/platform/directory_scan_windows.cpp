#include "directory_scan.h"

#include "file_status.h"
#include "system_error.h"
#include "windows_support.h"

namespace tessary::core::platform {

Result<std::vector<DirectoryEntry>> scan_directory(const std::string& folder,
                                                   const std::function<bool(std::string_view name)>& wanted)
{
    std::string base = folder.empty() ? "." : folder;
    auto pattern = windows::to_wide(base + (base.ends_with('/') || base.ends_with('\\') ? "*" : "\\*"));
    if (!pattern)
        return Failure{system_error_text(EILSEQ)};
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD code = ::GetLastError();
        // An empty drive answers "no file" instead of an empty list.
        if (code == ERROR_FILE_NOT_FOUND && names_a_directory(base))
            return std::vector<DirectoryEntry>{};
        return Failure{system_error_text(windows::errno_from(code))};
    }
    std::vector<DirectoryEntry> entries;
    do {
        std::string name = windows::from_wide(found.cFileName);
        if (name == "." || name == ".." || !wanted(name))
            continue;
        bool is_dir = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A link's attributes are its own: ask what it leads to (a dangling
        // one is not a directory).
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            is_dir = names_a_directory(base + "\\" + name);
        entries.push_back(DirectoryEntry{std::move(name), is_dir});
    } while (::FindNextFileW(search, &found));
    DWORD code = ::GetLastError();
    ::FindClose(search);
    if (code != ERROR_NO_MORE_FILES)
        return Failure{system_error_text(windows::errno_from(code))};
    return entries;
}

}  // namespace tessary::core::platform
