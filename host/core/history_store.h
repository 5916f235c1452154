// The local history of saves: every save of a document keeps the text it
// replaced, so an older version can be looked at and taken back.
//
// Versions live under the history folder, one folder per document named by a
// hash of the document's absolute path (never by anything in its text), one
// file per version named by its id. The id is all digits, dashes and hex, so
// an id from the page can be checked before it names any file. The bounds
// drop the oldest versions first: per document a number of versions and of
// bytes, and a number of bytes over all documents.
//
// The copy is written after the save, on a thread of its own, so a slow or
// full history folder neither delays nor fails a save: its failure is only
// logged. Listing and reading wait for the copies still being written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "events.h"
#include "result.h"

namespace tessary::core {

// How much history is kept; beyond any of these the oldest versions go.
struct HistoryLimits {
    std::size_t versions_per_document = 50;
    std::uint64_t bytes_per_document = 50ull << 20;
    std::uint64_t bytes_in_all = 500ull << 20;
};

class HistoryStore {
public:
    using Limits = HistoryLimits;

    struct Version {
        std::string id;
        long long saved_at_ms = 0;  // when this text was written to the file
        std::uint64_t size = 0;  // bytes
    };

    // What a file held just before a save, taken by before_save().
    struct Replaced {
        std::string path;  // absolute
        std::string text;
        long long saved_at_ms = 0;
    };

    using Clock = std::function<long long()>;
    using Log = std::function<void(const std::string& line)>;

    // Versions under `folder`, which is made when the first one is kept.
    explicit HistoryStore(std::filesystem::path folder, Limits limits = Limits(), Clock now = nullptr,
                          Log log = nullptr);
    // Writes what is still waiting, then ends the writing thread.
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // before_save()
    //
    // The text the file at `path` holds now, to be kept once the save has
    // replaced it; none when there is nothing to keep (no file yet, or not a
    // document the app can read). Reads the file; writes nothing.
    [[nodiscard]] std::optional<Replaced> before_save(const std::string& path) const;

    // keep()
    //
    // After a successful save of `written` over `replaced`: keeps the old text
    // as the document's newest version (unless the save changed nothing) and
    // drops the oldest beyond the bounds. Returns at once; the copy is made on
    // the store's thread, and a failure there is logged, never raised.
    void keep(Replaced replaced, const std::string& written);

    // list()
    //
    // The versions kept for `path`, newest first. None kept is an empty list.
    [[nodiscard]] Result<std::vector<Version>> list(const std::string& path);

    // read()
    //
    // The text of the version `id` of `path`. Fails with "no such version"
    // for an id that is not one of the document's versions, including any id
    // that is not in the form this store gives out (so it cannot name a file
    // outside the document's folder).
    [[nodiscard]] Result<std::string> read(const std::string& path, const std::string& id);

    // Waits until every text handed to keep() is on disk (or logged as failed).
    void flush();

    // The history folder under the state home: $XDG_STATE_HOME when it is an
    // absolute path, else $HOME/.local/state; then `app_id`/history.
    [[nodiscard]] static std::filesystem::path default_folder(const std::string& app_id);

    // Whether `id` has the form of a version id: "<ms>-<ms>-<8 hex digits>".
    [[nodiscard]] static bool is_version_id(std::string_view id);

private:
    [[nodiscard]] std::filesystem::path document_folder(const std::string& path) const;
    void write_version(const Replaced& replaced);
    void drop_beyond_bounds(const std::filesystem::path& folder, const std::string& newest);
    void run();

    std::filesystem::path m_folder;
    Limits m_limits;
    Clock m_now;
    Log m_log;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Replaced> m_waiting;
    std::uint64_t m_waiting_bytes = 0;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_thread;  // started with the first keep()
};

// The `list_history` and `read_history` commands for the document at the
// native absolute `path`: [{id, saved_at, size}] newest first, and the text.
// With no store (a bare state) the list is empty and every id is unknown.
[[nodiscard]] Result<Json> list_history(HistoryStore* store, const std::string& path);
[[nodiscard]] Result<Json> read_history(HistoryStore* store, const std::string& path, const std::string& id);

}  // namespace tessary::core
