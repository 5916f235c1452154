#include "app_state.h"

#include "draft_store.h"
#include "file_watcher.h"
#include "history_store.h"

namespace tessary::core {

AppState::AppState() = default;
AppState::~AppState() = default;

std::optional<std::filesystem::path> AppState::current_path() const
{
    std::lock_guard lock(m_current_path_mutex);
    // Copied while the lock is held, so a later set_current_path() does not alter the caller's
    // path.
    return m_current_path;
}

void AppState::set_current_path(std::filesystem::path path)
{
    std::lock_guard lock(m_current_path_mutex);
    m_current_path = std::move(path);
}

void AppState::replace_watcher(std::unique_ptr<DirectoryWatcher> next)
{
    std::lock_guard lock(m_watcher_mutex);
    // Releasing only signals the old watcher's thread; it does not wait.
    m_watcher = std::move(next);
}

void AppState::attach_drafts(std::unique_ptr<DraftStore> drafts) { m_drafts = std::move(drafts); }

DraftStore* AppState::drafts() const { return m_drafts.get(); }

void AppState::attach_history(std::unique_ptr<HistoryStore> history) { m_history = std::move(history); }

HistoryStore* AppState::history() const { return m_history.get(); }

}  // namespace tessary::core
