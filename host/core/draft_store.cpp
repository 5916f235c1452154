#include "draft_store.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "document_file.h"
#include "events.h"
#include "file_identity.h"

namespace tessary::core {

namespace {

constexpr std::string_view draft_suffix = ".draft.json";
constexpr std::uint64_t mebibyte = 1u << 20;

long long system_now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string too_large_text(std::size_t size)
{
    return "draft too large to keep (" + std::to_string((size + mebibyte - 1) / mebibyte) + " MB; the limit is "
           + std::to_string(DraftStore::max_draft_bytes / mebibyte) + " MB)";
}

// The owner named in a draft file's name "<key>-<owner>.draft.json"; empty
// for the "<key>.draft.json" of versions that kept no owner (whose process
// is long gone). None when the name is not a draft of `key`.
std::optional<std::string> owner_in_name(std::string_view name, std::string_view key)
{
    if (!name.starts_with(key) || !name.ends_with(draft_suffix))
        return std::nullopt;
    std::string_view middle = name.substr(key.size(), name.size() - key.size() - draft_suffix.size());
    if (middle.empty())
        return std::string();
    if (middle.size() < 2 || middle.front() != '-')
        return std::nullopt;
    return std::string(middle.substr(1));
}

struct Candidate {
    std::filesystem::path file;
    DraftStore::Draft draft;
};

}  // namespace

DraftStore::DraftStore(std::filesystem::path folder, Clock now, Log log)
    : m_folder(std::move(folder)), m_now(now ? std::move(now) : Clock(system_now_ms)),
      m_log(log ? std::move(log) : Log([](const std::string& line) { std::cerr << line << '\n'; }))
{}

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

std::string DraftStore::path_key(const std::string& path) const
{
    char name[20];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(content_hash(path)));
    return name;
}

std::filesystem::path DraftStore::own_file(const std::string& path) const
{
    return m_folder / (path_key(path) + "-" + m_owner + std::string(draft_suffix));
}

Result<Done> DraftStore::become_owner()
{
    if (m_lock.held())
        return Done{};
    std::error_code error;
    std::filesystem::create_directories(m_folder / "owners", error);
    // Drafts are the user's text: theirs alone.
    std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 error);
    // Unique among the folder's owners: the pid, when this process started
    // keeping drafts, and which store of the process (tests open several).
    static std::atomic<unsigned> stores{0};
    std::string owner = platform::process_id_text() + "-" + std::to_string(system_now_ms()) + "-"
                        + std::to_string(stores++);
    auto lock = platform::ProcessLock::acquire((m_folder / "owners" / (owner + ".lock")).string());
    if (!lock.ok())
        return Failure{"drafts cannot be kept in " + m_folder.string() + ": " + lock.error()};
    m_lock = std::move(lock).value();
    m_owner = std::move(owner);
    return Done{};
}

std::optional<DraftStore::Draft> DraftStore::read_record(const std::filesystem::path& file, const std::string& path)
{
    auto text = read_document(file.string());
    std::string reason;
    if (!text.ok()) {
        reason = text.error();
    } else {
        Json record = Json::parse(text.value(), nullptr, false);
        if (record.is_discarded() || !record.is_object())
            reason = "not a JSON object";
        else if (!record.contains("path") || !record["path"].is_string() || !record.contains("content")
                 || !record["content"].is_string() || !record.contains("saved_at")
                 || !record["saved_at"].is_number_integer())
            reason = "path, content or saved_at missing";
        else if (path_key(record["path"].get<std::string>()) != path_key(path))
            reason = "file name does not match its path";
        else if (record["path"].get<std::string>() != path)
            return std::nullopt;  // another path with the same key: not ours to judge
        else {
            Draft draft{record["content"].get<std::string>(), record["saved_at"].get<long long>(), false, std::nullopt};
            if (auto base = record.find("base_identity"); base != record.end() && base->is_string())
                draft.base_identity = base->get<std::string>();
            return draft;
        }
    }
    m_log("Tessary: ignoring broken draft " + file.string() + ": " + reason);
    return std::nullopt;
}

// Takes over the newest draft of `path` whose owner is no longer running. The
// rename is the claim: of two processes adopting at once, one wins and the
// other finds the file gone.
std::optional<DraftStore::Draft> DraftStore::adopt(const std::string& path)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(m_folder, error);
    if (error)
        return std::nullopt;  // no folder yet: no drafts
    const std::string key = path_key(path);
    std::vector<Candidate> candidates;
    for (const auto& entry : entries) {
        auto owner = owner_in_name(entry.path().filename().string(), key);
        if (!owner || (m_lock.held() && *owner == m_owner))
            continue;
        if (!owner->empty() && platform::lock_is_held((m_folder / "owners" / (*owner + ".lock")).string()))
            continue;  // a live process's draft
        if (auto draft = read_record(entry.path(), path))
            candidates.push_back({entry.path(), std::move(*draft)});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.draft.saved_at_ms > b.draft.saved_at_ms; });
    for (auto& candidate : candidates) {
        if (!become_owner().ok())
            return std::nullopt;  // cannot own it, so it stays for a process that can
        std::filesystem::rename(candidate.file, own_file(path), error);
        if (error)
            continue;  // taken by another process meanwhile
        m_on_disk[path] = true;
        m_drafts[path] = candidate.draft;
        return std::move(candidate.draft);
    }
    return std::nullopt;
}

Result<Done> DraftStore::put(const std::string& path, const std::string& content,
                             std::optional<std::string> base_identity, Keep keep)
{
    if (content.size() > max_draft_bytes)
        return Failure{too_large_text(content.size())};
    std::lock_guard lock(m_mutex);
    long long now = m_now();
    m_drafts[path] = Draft{content, now, true, base_identity};
    while (m_drafts.size() > max_drafts) {
        auto oldest = m_drafts.end();
        for (auto it = m_drafts.begin(); it != m_drafts.end(); ++it)
            if (it->first != path && (oldest == m_drafts.end() || it->second.saved_at_ms < oldest->second.saved_at_ms))
                oldest = it;
        if (m_on_disk[oldest->first]) {
            std::error_code ignored;
            std::filesystem::remove(own_file(oldest->first), ignored);
        }
        m_on_disk.erase(oldest->first);
        m_memory_newer.erase(oldest->first);
        m_drafts.erase(oldest);
    }
    // A draft kept in memory only leaves an older disk copy where it is:
    // after a crash of the whole app that is the latest text there is.
    m_memory_newer.insert(path);
    if (keep == Keep::memory_only)
        return Done{};
    return write_file(path, m_drafts[path]);
}

Result<Done> DraftStore::write_file(const std::string& path, const Draft& draft)
{
    if (auto owned = become_owner(); !owned.ok())
        return owned;
    Json record = Json::object();
    record["path"] = path;
    record["saved_at"] = draft.saved_at_ms;
    record["base_identity"] = draft.base_identity ? Json(*draft.base_identity) : Json(nullptr);
    record["content"] = draft.content;
    auto written = write_document(own_file(path).string(), record.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (!written.ok())
        return Failure{written.error()};
    m_on_disk[path] = true;
    m_memory_newer.erase(path);
    return Done{};
}

Result<Done> DraftStore::keep_memory_drafts()
{
    std::lock_guard lock(m_mutex);
    std::optional<std::string> first_failure;
    const std::set<std::string> pending = m_memory_newer;
    for (const std::string& path : pending) {
        auto written = write_file(path, m_drafts.at(path));
        if (!written.ok() && !first_failure)
            first_failure = written.error();
    }
    if (first_failure)
        return Failure{*first_failure};
    return Done{};
}

std::optional<DraftStore::Draft> DraftStore::get(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_drafts.find(path); found != m_drafts.end())
        return found->second;
    return adopt(path);
}

void DraftStore::remove(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_drafts.erase(path);
    if (m_on_disk[path]) {
        std::error_code ignored;
        std::filesystem::remove(own_file(path), ignored);
    }
    m_on_disk.erase(path);
    m_memory_newer.erase(path);
}

}  // namespace tessary::core
