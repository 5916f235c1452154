/*
 * Keeps unsaved text per document path in a map, mirrored by one JSON file per path, so it
 * outlives the process. The constructor fills the map from the folder; from then on reads are
 * answered from memory, and the disk is touched again only by put and remove. Both derive the file
 * name from the path through file_for, and load accepts a file only under that same name. One
 * mutex guards the map and is held across the file work too, so map and folder change together.
 */
#include "draft_store.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "document_file.h"
#include "events.h"
#include "file_identity.h"

namespace tessary::core {

namespace {

constexpr const char* draft_suffix = ".draft.json";

long long system_now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

DraftStore::DraftStore(std::filesystem::path folder, Clock now, Log log)
    : m_folder(std::move(folder)), m_now(now ? std::move(now) : Clock(system_now_ms)),
      m_log(log ? std::move(log) : Log([](const std::string& line) { std::cerr << line << '\n'; }))
{
    // Runs without the mutex, since no other thread can have the object yet; m_folder and m_log
    // must already be set.
    load();
}

std::filesystem::path DraftStore::default_folder(const std::string& app_id)
{
    std::filesystem::path base;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "state";
    }
    return base / app_id / "drafts";
}

std::filesystem::path DraftStore::file_for(const std::string& path) const
{
    // Sixteen zero-padded hex digits and the terminator take 17 bytes. Hashing gives a
    // fixed-length name without slashes, even for the empty path; the real path is kept inside the
    // record.
    char name[40];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(content_hash(path)));
    return m_folder / (std::string(name) + draft_suffix);
}

void DraftStore::load()
{
    std::error_code error;
    std::filesystem::directory_iterator entries(m_folder, error);
    if (error)
        return;  // no folder yet: no drafts
    for (const auto& entry : entries) {
        const std::string file = entry.path().string();
        if (!file.ends_with(draft_suffix))
            continue;
        auto text = read_document(file);
        std::string reason;
        if (!text.ok()) {
            reason = text.error();
        } else {
            // With exceptions turned off, bad JSON comes back as a discarded value, so one broken
            // file is logged and the loop goes on.
            Json record = Json::parse(text.value(), nullptr, false);
            if (record.is_discarded() || !record.is_object())
                reason = "not a JSON object";
            else if (!record.contains("path") || !record["path"].is_string() || !record.contains("content")
                     || !record["content"].is_string() || !record.contains("saved_at")
                     || !record["saved_at"].is_number_integer())
                reason = "path, content or saved_at missing";
            else if (file_for(record["path"].get<std::string>()) != entry.path())
                reason = "file name does not match its path";
            else {
                Draft draft{record["content"].get<std::string>(), record["saved_at"].get<long long>(), false};
                m_drafts[record["path"].get<std::string>()] = std::move(draft);
                continue;
            }
        }
        m_log("Tessary: ignoring broken draft " + file + ": " + reason);
    }
}

Result<Done> DraftStore::put(const std::string& path, const std::string& content)
{
    // Checked before anything changes, so a refused text leaves the previous draft of this path in
    // place.
    if (content.size() > max_draft_bytes)
        return Failure{"draft too large: " + std::to_string(content.size()) + " bytes"};
    std::lock_guard lock(m_mutex);
    long long now = m_now();
    m_drafts[path] = Draft{content, now, true};
    // A loop, because load sets no limit: with 20 drafts loaded, a put for a new path makes 21 and
    // drops five. The path being saved is skipped, and as more than 16 entries remain here,
    // another one is always found.
    while (m_drafts.size() > max_drafts) {
        auto oldest = m_drafts.end();
        for (auto it = m_drafts.begin(); it != m_drafts.end(); ++it)
            if (it->first != path && (oldest == m_drafts.end() || it->second.saved_at_ms < oldest->second.saved_at_ms))
                oldest = it;
        std::error_code ignored;
        std::filesystem::remove(file_for(oldest->first), ignored);
        m_drafts.erase(oldest);
    }
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    // Drafts are the user's text: theirs alone.
    std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 error);
    Json record = Json::object();
    record["path"] = path;
    record["saved_at"] = now;
    record["content"] = content;
    // Invalid UTF-8 is written as replacement characters instead of making dump throw; the copy in
    // memory keeps the original bytes.
    auto written = write_document(file_for(path).string(), record.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (!written.ok())
        return Failure{written.error()};
    return Done{};
}

std::optional<DraftStore::Draft> DraftStore::get(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_drafts.find(path);
    if (found == m_drafts.end())
        return std::nullopt;
    // Returns a copy made under the lock, so a later put or remove cannot change what the caller
    // holds.
    return found->second;
}

void DraftStore::remove(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_drafts.erase(path);
    std::error_code ignored;
    std::filesystem::remove(file_for(path), ignored);
}

}  // namespace tessary::core
