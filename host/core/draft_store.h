// Unsaved text the page hands over while the user types, kept so that neither
// a crash of the view nor of the whole app loses it. One draft per document
// path (the empty path stands for text typed with no document), held in
// memory and in one file each under the drafts folder.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "result.h"

namespace tessary::core {

class DraftStore {
public:
    struct Draft {
        std::string content;
        long long saved_at_ms = 0;  // milliseconds since the epoch
        bool this_run = false;      // handed over by this process (the view restarted)
    };

    using Clock = std::function<long long()>;
    using Log = std::function<void(const std::string& line)>;

    static constexpr std::size_t max_drafts = 16;
    static constexpr std::size_t max_draft_bytes = 16u << 20;

    // Reads the drafts left in `folder` by earlier runs; a file that is not a
    // draft is left alone and named in one `log` line.
    explicit DraftStore(std::filesystem::path folder, Clock now = nullptr, Log log = nullptr);

    // Keeps `content` as the draft of `path`, in memory and on disk (written
    // like a document save). Beyond `max_drafts` the oldest other draft goes.
    // Fails for text above `max_draft_bytes`, or when the file cannot be written
    // (the draft is then still kept in memory for this run).
    [[nodiscard]] Result<Done> put(const std::string& path, const std::string& content);
    [[nodiscard]] std::optional<Draft> get(const std::string& path) const;
    void remove(const std::string& path);

    // The drafts folder under the state home: $XDG_STATE_HOME when it is an
    // absolute path, else $HOME/.local/state; then `app_id`/drafts.
    [[nodiscard]] static std::filesystem::path default_folder(const std::string& app_id);

private:
    [[nodiscard]] std::filesystem::path file_for(const std::string& path) const;
    void load();

    std::filesystem::path m_folder;
    Clock m_now;
    Log m_log;
    mutable std::mutex m_mutex;
    std::map<std::string, Draft> m_drafts;
};

}  // namespace tessary::core
