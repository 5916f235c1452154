// Watching a document's folder for changes to the document (inotify, on the
// watcher's own thread).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "events.h"
#include "result.h"

namespace tessary::core {

enum class ChangeKind { created, removed, modified, renamed_away, renamed_into_place, unspecified };

// The filter between the watcher and the page: one "md-changed" per record
// that names the watched document.
class ChangeFilter {
public:
    // `watched_path` is the path exactly as the page gave it (the payload);
    // `watched_absolute` is its absolute, lexically normalised form (what
    // records are compared with).
    ChangeFilter(std::string watched_path, std::filesystem::path watched_absolute, EmitFn emit);

    // on_record()
    //
    // `record_path` is absolute and normalised. A removal is dropped; every
    // other kind (renames count as modifications) emits when the path is
    // the watched document.
    void on_record(ChangeKind kind, const std::filesystem::path& record_path) const;

    // The change queue overflowed: changes may have been lost, so the page
    // is told to reload.
    void on_overflow() const;

private:
    void emit() const;

    std::string m_watched_path;
    std::filesystem::path m_watched_absolute;
    EmitFn m_emit;
};

// A non-recursive watch of one folder. Destroying it asks its thread to stop
// and returns at once; the thread owns everything it still touches.
class DirectoryWatcher {
public:
    // start()
    //
    // Watches `folder` (made absolute against the current directory; "" is
    // the current directory) for changes to the entry `watched_path` names,
    // emitting through `emit`. Fails with one of:
    //   the system error text (the current directory is unavailable),
    //   "Input watch path is neither a file nor a directory.",
    //   "Failed to create wakeup semaphore.",
    //   "Failed to create semaphore for watch. about [\"<folder>\"]",
    //   "No path was found. about [\"<folder>\"]",
    //   "Error receiving from command channel" (the thread cannot start).
    [[nodiscard]] static Result<std::unique_ptr<DirectoryWatcher>> start(const std::string& folder,
                                                                         const std::string& watched_path,
                                                                         EmitFn emit);

    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    struct Shared;  // file_watcher.cpp

private:
    explicit DirectoryWatcher(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
};

}  // namespace tessary::core
