// Unsaved text the page hands over while the user types, kept so that neither
// a crash of the view nor of the whole app loses it. One draft per document
// path (the empty path stands for text typed with no document), held in
// memory and, unless asked otherwise, in one file each under the drafts
// folder.
//
// Several app processes of one user share the folder, so every draft belongs
// to the process that wrote it: its file carries the owner's id, and the
// owner holds a lock on "owners/<id>.lock" for as long as it runs. A process
// never offers nor removes a draft of a live owner; the draft of an owner
// that is gone (killed, crashed) is adopted by the first process that asks
// for that path, and so offered once.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "process_lock.h"
#include "result.h"

namespace tessary::core {

class DraftStore {
public:
    struct Draft {
        std::string content;
        long long saved_at_ms = 0;  // milliseconds since the epoch
        bool this_run = false;  // handed over by this process (the view restarted)
        // The identity of the text the edits started from (see file_identity),
        // so a restore over a file that changed since can say so.
        std::optional<std::string> base_identity;
    };

    enum class Keep {
        memory_and_disk,
        memory_only,  // survives a crash of the view, not of the app
    };

    using Clock = std::function<long long()>;
    using Log = std::function<void(const std::string& line)>;

    static constexpr std::size_t max_drafts = 16;
    // As large as a document may be (document_size_limit): a draft that could
    // not be kept would leave the largest texts unprotected.
    static constexpr std::size_t max_draft_bytes = 64u << 20;

    // Drafts under `folder`; nothing is read or created until a draft is
    // written or asked for. A file that is not a draft is left alone and
    // named in one `log` line when met.
    explicit DraftStore(std::filesystem::path folder, Clock now = nullptr, Log log = nullptr);

    // put()
    //
    // Keeps `content` as this process's draft of `path`, in memory and (for
    // `memory_and_disk`) on disk, written like a document save. Beyond
    // `max_drafts` this process's oldest other draft goes. Fails with a text
    // for the user for text above `max_draft_bytes` (nothing kept), or when
    // the disk copy cannot be written (the draft is then still kept in
    // memory for this run).
    [[nodiscard]] Result<Done> put(const std::string& path, const std::string& content,
                                   std::optional<std::string> base_identity = std::nullopt,
                                   Keep keep = Keep::memory_and_disk);

    // get()
    //
    // This process's draft of `path`; else the draft of an owner that is no
    // longer running, which this process adopts (it becomes the owner, so no
    // other process is offered it); else none. A live process's draft is
    // never answered.
    [[nodiscard]] std::optional<Draft> get(const std::string& path);

    // Removes this process's draft of `path` (written or adopted), from memory
    // and disk; another owner's draft is never touched.
    void remove(const std::string& path);

    // keep_memory_drafts()
    //
    // Writes to disk every draft whose latest text is in memory only, so that
    // it outlives the process: called as the app ends, when no view is left
    // to send it again. Fails with the first write's error; the others are
    // still tried.
    [[nodiscard]] Result<Done> keep_memory_drafts();

    // The drafts folder under the state home: $XDG_STATE_HOME when it is an
    // absolute path, else $HOME/.local/state; then `app_id`/drafts.
    [[nodiscard]] static std::filesystem::path default_folder(const std::string& app_id);

private:
    [[nodiscard]] std::string path_key(const std::string& path) const;
    [[nodiscard]] std::filesystem::path own_file(const std::string& path) const;
    [[nodiscard]] Result<Done> become_owner();
    [[nodiscard]] std::optional<Draft> adopt(const std::string& path);
    [[nodiscard]] std::optional<Draft> read_record(const std::filesystem::path& file, const std::string& path);
    [[nodiscard]] Result<Done> write_file(const std::string& path, const Draft& draft);

    std::filesystem::path m_folder;
    Clock m_now;
    Log m_log;
    std::mutex m_mutex;
    std::string m_owner;  // "<pid>-<start ms>-<store>", unique among the folder's owners
    platform::ProcessLock m_lock;
    std::map<std::string, Draft> m_drafts;
    std::map<std::string, bool> m_on_disk;  // whether a draft of ours has a file
    std::set<std::string> m_memory_newer;  // drafts whose file holds older text, or none
};

}  // namespace tessary::core
