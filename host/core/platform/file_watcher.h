// Watching a document's folder for changes to the document, on the watcher's
// own thread (inotify on Linux, ReadDirectoryChangesW on Windows, which does
// not follow a moved folder: "md-moved" is Linux's alone).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "events.h"
#include "result.h"

namespace tessary::core {

// Changes to the document closer together than this are one change: one
// "md-changed" once they stop, for the content as it is then.
inline constexpr std::chrono::milliseconds change_quiet_time{120};
// A stream of changes that never pauses still reports this often, so the
// page is never further behind the file than this.
inline constexpr std::chrono::milliseconds change_max_delay{500};
// While the document's folder is gone, how often the watcher looks for it
// to come back.
inline constexpr std::chrono::milliseconds folder_return_check{250};

// A non-recursive watch of one folder. Destroying it asks its thread to stop
// and returns at once; the thread owns everything it still touches.
//
// Events, each sent with `payload_path` (the path exactly as the page gave
// it) so the page knows which watch spoke:
//  - "md-changed" (payload: the path): the document was created, written,
//    renamed away or onto, or its attributes changed; a removal alone sends
//    nothing. Changes in a burst are coalesced (change_quiet_time,
//    change_max_delay); a lost-events overflow counts as a change.
//  - "md-moved" (payload: {"path": the path, "moved_to": text or null}): the
//    document's folder was renamed or deleted. `moved_to` is the document's
//    new path when the folder was renamed within its parent and the document
//    is there. When a folder of the old name appears again the watch moves
//    onto it, and "md-changed" follows once the document exists there.
class DirectoryWatcher {
public:
    // start()
    //
    // Watches `folder` (made absolute against the launch directory) for
    // changes to the entry `watched_path` (native bytes) names, emitting
    // through `emit`. Fails with one of:
    //   "Input watch path is neither a file nor a directory.",
    //   "Failed to create wakeup semaphore.",
    //   "Failed to create semaphore for watch. about [\"<folder>\"]",
    //   "No path was found. about [\"<folder>\"]",
    //   "Error receiving from command channel" (the thread cannot start).
    [[nodiscard]] static Result<std::unique_ptr<DirectoryWatcher>>
    start(const std::string& folder, const std::string& watched_path, const std::string& payload_path, EmitFn emit);

    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    struct Shared;  // file_watcher.cpp

private:
    explicit DirectoryWatcher(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
};

}  // namespace tessary::core
