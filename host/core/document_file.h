// Reading and saving a whole document.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tessary::core {

// The largest document read_document() opens: well above the biggest real
// Markdown, and still what the page can hold and render. Measured in the real
// window, a 50 MB document takes the web process to 2.5 GB when it is first
// shown and past 4 GB as the rest fills in; the page's cost follows the length,
// so 256 MB would ask for some 20 GB and end in the system killing the view,
// not in a message. Above this the user reads that the file is too large.
inline constexpr std::uint64_t document_size_limit = 64ull << 20;

// read_document()
//
// The whole file at `path` as text, bytes unchanged (a byte-order mark and
// line endings kept). Fails with "Failed to read " + path + ": " + reason;
// the reason is the system error text, "stream did not contain valid UTF-8",
// "not a regular file" for a FIFO, device or socket, which is refused
// before any read so it can neither block nor run without end, or
// "file too large to open (N MB; the limit is 64 MB)" (N rounded up; MB
// here is 2^20 bytes).
[[nodiscard]] Result<std::string> read_document(const std::string& path);

// write_document()
//
// Saves `content` as the whole file at `path`. Whatever fails, the file holds
// its old bytes or its new bytes:
//  - normally a temporary file in the same folder is written, synced, given
//    the old file's mode, owner and extended attributes, and renamed over it;
//  - a symbolic link is written through to its target, never replaced;
//  - a file with several hard links, or one whose folder refuses new files
//    (or whose owner cannot be kept), is rewritten in place: its old bytes
//    go first to a recovery sidecar (recovery_sidecar_paths), synced and
//    put in place by a rename, so a complete copy exists before the first
//    byte is overwritten; the sidecar is removed once the new bytes are
//    synced (or the old ones put back after a failure). A process killed
//    in between leaves the sidecar for find_recovery();
//  - anything that is not a regular file (FIFO, socket, device) is refused
//    at once with "not a regular file": nothing is opened that can block.
// Leftover temporaries of earlier saves that were killed are removed first.
// Missing folders are not created. Fails with
// "Failed to write " + path + ": " + system error text (or
// "failed to write whole buffer", or "not a regular file").
[[nodiscard]] Result<Done> write_document(const std::string& path, std::string_view content);

// recovery_sidecar_paths()
//
// Where the old bytes of an in-place save of `path` are kept, in the order
// tried: ".<name>.tessary-recovery" beside the file, then
// "<XDG state dir>/<identifier>/recovery/<16 hex digits>-<name>", the digits
// a hash of the file's absolute path (for a folder that refuses new files).
// `path` is taken after following its symbolic links.
[[nodiscard]] std::vector<std::string> recovery_sidecar_paths(const std::string& path);

// find_recovery()
//
// What a save of `path` that was killed left behind. Removes leftover
// temporaries of killed saves and any sidecar whose bytes equal the file's;
// answers the path of a sidecar whose bytes differ (the old version, to be
// offered back), or none.
[[nodiscard]] std::optional<std::string> find_recovery(const std::string& path);

// What a save has made durable, told as it happens: `sync` once a file's
// bytes reached the storage device, `replace` once the file at `path` was
// renamed to `to`. Tests check with it that nothing is put in place, and no
// byte overwritten, before the copy it depends on is durable.
struct SaveStep {
    enum class Kind { sync, replace };
    Kind kind;
    std::string path;
    std::string to;  // for `replace`
};
using SaveStepListener = std::function<void(const SaveStep&)>;

// Sets the one listener of every process-wide save (none: nobody is told).
void set_save_step_listener(SaveStepListener listener);

}  // namespace tessary::core
