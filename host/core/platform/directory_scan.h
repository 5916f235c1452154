// Reading one level of a folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tessary::core::platform {

struct DirectoryEntry {
    std::string name;  // raw bytes, as the directory reports them
    bool is_dir;  // a directory, or a link to one (a dangling link is not)
};

// scan_directory()
//
// The entries of `folder` ("" is the current directory) in the system's
// order, "." and ".." left out, and only those whose name `wanted` accepts
// (asked before the entry's kind is looked up, which may cost a call per
// entry). Fails with the bare system error text when the folder cannot be read.
[[nodiscard]] Result<std::vector<DirectoryEntry>>
scan_directory(const std::string& folder, const std::function<bool(std::string_view name)>& wanted);

}  // namespace tessary::core::platform
