#include "history_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "document_file.h"
#include "file_access.h"
#include "file_identity.h"
#include "file_status.h"
#include "launch_directory.h"

namespace tessary::core {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view version_suffix = ".md";
constexpr const char* path_record = "path";
constexpr const char* no_such_version_text = "no such version";
// Texts handed to keep() and not yet on disk; past this a save waits for the
// writer rather than holding ever more copies in memory.
constexpr std::uint64_t max_waiting_bytes = 256ull << 20;

long long system_now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool all_of_digits(std::string_view text, bool hex)
{
    return std::all_of(text.begin(), text.end(),
                       [hex](char c) { return (c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f'); });
}

struct IdParts {
    long long replaced_at_ms;
    long long saved_at_ms;
};

std::optional<IdParts> parse_id(std::string_view id)
{
    size_t first = id.find('-');
    size_t second = first == std::string_view::npos ? first : id.find('-', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    std::string_view replaced = id.substr(0, first);
    std::string_view saved = id.substr(first + 1, second - first - 1);
    std::string_view tag = id.substr(second + 1);
    if (replaced.empty() || replaced.size() > 18 || saved.empty() || saved.size() > 18 || tag.size() != 8
        || !all_of_digits(replaced, false) || !all_of_digits(saved, false) || !all_of_digits(tag, true))
        return std::nullopt;
    return IdParts{std::stoll(std::string(replaced)), std::stoll(std::string(saved))};
}

// A version found on disk, with what ordering and the bounds need.
struct Stored {
    fs::path file;
    std::string id;
    long long replaced_at_ms;
    long long saved_at_ms;
    std::uint64_t size;
};

// Newest first: by when the text was replaced, then by id for a stable order.
bool newer(const Stored& a, const Stored& b)
{
    if (a.replaced_at_ms != b.replaced_at_ms)
        return a.replaced_at_ms > b.replaced_at_ms;
    return a.id > b.id;
}

std::vector<Stored> versions_in(const fs::path& folder)
{
    std::vector<Stored> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!name.ends_with(version_suffix))
            continue;
        std::string id = name.substr(0, name.size() - version_suffix.size());
        auto parts = parse_id(id);
        std::error_code size_error;
        std::uint64_t size = parts && it->is_regular_file(size_error) ? it->file_size(size_error) : 0;
        if (!parts || size_error)
            continue;
        found.push_back({it->path(), id, parts->replaced_at_ms, parts->saved_at_ms, size});
    }
    std::sort(found.begin(), found.end(), newer);
    return found;
}

// A save killed while writing a version leaves its hidden temporary; the
// writer holds a lock on it, so one nobody holds is a leftover.
void remove_leftovers(const fs::path& folder)
{
    std::error_code error;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with(".") || name.find(".tessary-") == std::string::npos)
            continue;
        int open_error = 0;
        platform::File file = platform::open_for_reading(it->path().string(), platform::Links::refuse, open_error);
        if (file && file.try_lock())
            leftovers.push_back(it->path());
    }
    for (const fs::path& leftover : leftovers)
        platform::remove_file(leftover.string());
}

// The document path a history folder names, as bytes: a path need not be
// UTF-8, so it is not read as a document.
std::optional<std::string> read_path_record(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

std::string hex_key(const std::string& path)
{
    char name[20];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(content_hash(path)));
    return name;
}

}  // namespace

HistoryStore::HistoryStore(fs::path folder, Limits limits, Clock now, Log log)
    : m_folder(std::move(folder)), m_limits(limits), m_now(now ? std::move(now) : Clock(system_now_ms)),
      m_log(log ? std::move(log) : Log([](const std::string& line) { std::cerr << line << '\n'; }))
{}

HistoryStore::~HistoryStore()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

fs::path HistoryStore::default_folder(const std::string& app_id)
{
    fs::path base;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / ".local" / "state";
    }
    return base / app_id / "history";
}

bool HistoryStore::is_version_id(std::string_view id) { return parse_id(id).has_value(); }

fs::path HistoryStore::document_folder(const std::string& path) const
{
    return m_folder / hex_key(absolute_lexically(path, launch_directory()));
}

std::optional<HistoryStore::Replaced> HistoryStore::before_save(const std::string& path) const
{
    if (platform::path_is_missing(path))
        return std::nullopt;
    auto text = read_document(path);
    if (!text.ok()) {
        m_log("Tessary: no history of this save: " + text.error());
        return std::nullopt;
    }
    long long saved_at = platform::modified_time_ns(path).value_or(0) / 1000000;
    return Replaced{absolute_lexically(path, launch_directory()), std::move(text).value(), saved_at};
}

void HistoryStore::keep(Replaced replaced, const std::string& written)
{
    if (replaced.text == written)
        return;
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_waiting_bytes < max_waiting_bytes || m_stopping; });
    if (m_stopping)
        return;
    m_waiting_bytes += replaced.text.size();
    m_waiting.push_back(std::move(replaced));
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    lock.unlock();
    m_changed.notify_all();
}

void HistoryStore::flush()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_waiting.empty() && !m_writing; });
}

void HistoryStore::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return !m_waiting.empty() || m_stopping; });
        if (m_waiting.empty())
            return;  // stopping, with everything written
        Replaced next = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_writing = true;
        lock.unlock();
        try {
            write_version(next);
        } catch (const std::exception& error) {
            m_log(std::string("Tessary: a version could not be kept: ") + error.what());
        }
        lock.lock();
        m_writing = false;
        m_waiting_bytes -= next.text.size();
        m_changed.notify_all();
    }
}

void HistoryStore::write_version(const Replaced& replaced)
{
    const fs::path folder = m_folder / hex_key(replaced.path);
    auto fail = [&](const std::string& why) {
        m_log("Tessary: the version of " + replaced.path + " replaced by a save could not be kept: " + why);
    };
    // The folder and the versions are the user's text: theirs alone.
    std::error_code error;
    fs::create_directories(m_folder, error);
    fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::replace, error);
    fs::create_directory(folder, error);
    if (error) {
        fail(error.message());
        return;
    }
    // The folder names its document, so a hash shared by two paths is seen
    // instead of mixing their versions.
    if (auto named = read_path_record(folder / path_record); !named) {
        if (auto written = write_document((folder / path_record).string(), replaced.path); !written.ok()) {
            fail(written.error());
            return;
        }
    } else if (*named != replaced.path) {
        fail("its history folder belongs to " + *named);
        return;
    }
    remove_leftovers(folder);

    char tag[9];
    std::snprintf(tag, sizeof tag, "%08x",
                  static_cast<unsigned>(content_hash(replaced.text) ^ (platform::process_number() * 2654435761u)));
    long long saved_at = replaced.saved_at_ms > 0 ? replaced.saved_at_ms : m_now();
    std::string id = std::to_string(m_now()) + "-" + std::to_string(saved_at) + "-" + tag;
    auto written = write_document((folder / (id + std::string(version_suffix))).string(), replaced.text);
    if (!written.ok()) {
        fail(written.error());
        return;
    }
    drop_beyond_bounds(folder, id);
}

// Oldest first, in the document's folder and then over all documents; the
// version just kept stays whatever its size, so the newest text is never lost
// to the bounds.
void HistoryStore::drop_beyond_bounds(const fs::path& folder, const std::string& newest)
{
    std::uint64_t bytes = 0;
    size_t kept = 0;
    bool full = false;
    for (const Stored& version : versions_in(folder)) {
        full = full || kept >= m_limits.versions_per_document || bytes + version.size > m_limits.bytes_per_document;
        if (full && version.id != newest) {
            platform::remove_file(version.file.string());
            continue;
        }
        bytes += version.size;
        ++kept;
    }

    std::vector<Stored> all;
    std::uint64_t total = 0;
    std::error_code error;
    for (fs::directory_iterator it(m_folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind_error;
        if (!it->is_directory(kind_error))
            continue;
        for (Stored& version : versions_in(it->path())) {
            total += version.size;
            all.push_back(std::move(version));
        }
    }
    std::sort(all.begin(), all.end(), newer);
    while (total > m_limits.bytes_in_all && !all.empty()) {
        const Stored& oldest = all.back();
        if (!(oldest.file.parent_path() == folder && oldest.id == newest)) {
            platform::remove_file(oldest.file.string());
            total -= oldest.size;
            std::error_code ignored;
            // A document with no version left keeps no folder.
            if (versions_in(oldest.file.parent_path()).empty())
                fs::remove_all(oldest.file.parent_path(), ignored);
        }
        all.pop_back();
    }
}

Result<std::vector<HistoryStore::Version>> HistoryStore::list(const std::string& path)
{
    flush();
    const fs::path folder = document_folder(path);
    std::vector<Version> answer;
    auto named = read_path_record(folder / path_record);
    if (!named || *named != absolute_lexically(path, launch_directory()))
        return answer;
    for (const Stored& version : versions_in(folder))
        answer.push_back({version.id, version.saved_at_ms, version.size});
    return answer;
}

Result<std::string> HistoryStore::read(const std::string& path, const std::string& id)
{
    if (!is_version_id(id))
        return Failure{no_such_version_text};
    auto versions = list(path);
    if (!versions.ok())
        return Failure{versions.error()};
    bool known = std::any_of(versions.value().begin(), versions.value().end(),
                             [&](const Version& version) { return version.id == id; });
    if (!known)
        return Failure{no_such_version_text};
    auto text = read_document((document_folder(path) / (id + std::string(version_suffix))).string());
    if (!text.ok())
        return Failure{text.error()};
    return std::move(text).value();
}

Result<Json> list_history(HistoryStore* store, const std::string& path)
{
    Json answer = Json::array();
    if (!store)
        return answer;
    auto versions = store->list(path);
    if (!versions.ok())
        return Failure{versions.error()};
    for (const auto& version : versions.value()) {
        Json entry = Json::object();
        entry["id"] = version.id;
        entry["saved_at"] = version.saved_at_ms;
        entry["size"] = version.size;
        answer.push_back(std::move(entry));
    }
    return answer;
}

Result<Json> read_history(HistoryStore* store, const std::string& path, const std::string& id)
{
    if (!store)
        return Failure{no_such_version_text};
    auto text = store->read(path, id);
    if (!text.ok())
        return Failure{text.error()};
    return Json(std::move(text).value());
}

}  // namespace tessary::core
