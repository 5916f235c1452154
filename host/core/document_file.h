// Reading and saving a whole document.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace tessary::core {

// read_document()
//
// The whole file at `path` as text, bytes unchanged (a byte-order mark and
// line endings kept). Fails with "Failed to read " + path + ": " + reason;
// the reason is the system error text, "stream did not contain valid UTF-8",
// or "not a regular file" for a FIFO, device or socket, which is refused
// before any read so it can neither block nor run without end.
[[nodiscard]] Result<std::string> read_document(const std::string& path);

// write_document()
//
// Saves `content` as the whole file at `path`. Whatever fails, the file holds
// its old bytes or its new bytes:
//  - normally a temporary file in the same folder is written, synced, given
//    the old file's mode, owner and extended attributes, and renamed over it;
//  - a symbolic link is written through to its target, never replaced;
//  - a file with several hard links, or one whose folder refuses new files
//    (or whose owner cannot be kept), is rewritten in place after reserving
//    its space, with its old bytes kept in memory and put back on failure;
//  - anything that is not a regular file is written in place as before.
// Missing folders are not created. Fails with
// "Failed to write " + path + ": " + system error text (or
// "failed to write whole buffer").
[[nodiscard]] Result<Done> write_document(const std::string& path, std::string_view content);

}  // namespace tessary::core
