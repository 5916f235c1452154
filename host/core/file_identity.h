// What the page knows about the file it read: enough to tell, before a save,
// whether another program has changed it since, and to recognise the change
// events of our own save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace tessary::core {

// A 64-bit hash of `bytes`, fast enough to run on every read and save.
[[nodiscard]] std::uint64_t content_hash(std::string_view bytes);

// file_identity()
//
// The identity of the file at `path` holding `content`, as text:
// "<size>:<modification time in ns>:<hash as 16 hex digits>". Size and hash
// describe `content`; the time is the file's now (0 when it cannot be read).
// Two identities name the same bytes when their size and hash agree.
[[nodiscard]] std::string file_identity(const std::string& path, std::string_view content);

// same_bytes()
//
// Whether two identities describe the same bytes (the time may differ: a
// file touched or copied back unchanged has lost nothing).
[[nodiscard]] bool same_bytes(std::string_view left, std::string_view right);

inline constexpr const char* changed_on_disk_text = "the file changed on disk since it was read";

// check_unchanged()
//
// Done when the file at `path` still holds the bytes `expected` names, or
// does not exist (a save then overwrites nothing). Fails with
// "Failed to write " + path + ": " + changed_on_disk_text otherwise, and with
// the read error's reason when the file exists but cannot be read.
[[nodiscard]] Result<Done> check_unchanged(const std::string& path, std::string_view expected);

}  // namespace tessary::core
