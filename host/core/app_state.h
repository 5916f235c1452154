// The host's one shared record. Each field has its own lock; no code path
// holds both at once.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace tessary::core {

class DirectoryWatcher;  // file_watcher.h
class DraftStore;  // draft_store.h
class HistoryStore;  // history_store.h

class AppState {
public:
    AppState();
    ~AppState();  // out of line: DirectoryWatcher is complete only there
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    [[nodiscard]] std::optional<std::filesystem::path> current_path() const;
    void set_current_path(std::filesystem::path path);

    // Stores `next` and releases the previous watcher while the lock is held.
    void replace_watcher(std::unique_ptr<DirectoryWatcher> next);

    // The unsaved-text store, set once at start-up (none in a bare state).
    void attach_drafts(std::unique_ptr<DraftStore> drafts);
    [[nodiscard]] DraftStore* drafts() const;

    // The versions each save replaced, set once at start-up (none in a bare state).
    void attach_history(std::unique_ptr<HistoryStore> history);
    [[nodiscard]] HistoryStore* history() const;

private:
    mutable std::mutex m_current_path_mutex;
    std::optional<std::filesystem::path> m_current_path;

    std::mutex m_watcher_mutex;
    std::unique_ptr<DirectoryWatcher> m_watcher;

    std::unique_ptr<DraftStore> m_drafts;  // has its own lock
    std::unique_ptr<HistoryStore> m_history;  // has its own lock
};

}  // namespace tessary::core
