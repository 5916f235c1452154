#include "document_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "build_settings.h"
#include "directory_scan.h"
#include "file_access.h"
#include "launch_directory.h"
#include "path_parts.h"
#include "path_rules.h"
#include "system_error.h"
#include "unicode_text.h"

namespace tessary::core {

namespace {

using platform::File;
using platform::FileInfo;
using platform::FileKind;

constexpr const char* not_regular_text = "not a regular file";
constexpr int max_link_hops = 40;
// Temporaries are ".<name>" + this + 8 hex digits; the sidecar ends in
// this + "recovery".
constexpr std::string_view temporary_marker = ".tessary-";
constexpr size_t temporary_tag_length = 8;
constexpr size_t max_name_in_temporary = 200;
constexpr uint64_t mebibyte = 1ull << 20;

// An I/O failure: an errno, or a fixed text when `error_number` is 0.
struct IoError {
    IoError() = default;
    IoError(int number, std::string text = {}) : error_number(number), fixed_text(std::move(text)) {}

    int error_number = 0;
    std::string fixed_text;

    [[nodiscard]] std::string text() const { return fixed_text.empty() ? system_error_text(error_number) : fixed_text; }
};

std::mutex step_listener_mutex;
SaveStepListener step_listener;

void tell_step(SaveStep step)
{
    std::lock_guard lock(step_listener_mutex);
    if (step_listener)
        step_listener(step);
}

// Every sync and every rename into place of a save goes through these two,
// so a test can see that nothing is put in place before its bytes are durable.
int sync_file(const File& file, const std::string& path)
{
    int error = file.sync();
    if (error == 0)
        tell_step({SaveStep::Kind::sync, path, {}});
    return error;
}

int put_in_place(File& opened, const std::string& from, const std::string& to)
{
    int error = platform::replace_file(opened, from, to);
    if (error == 0)
        tell_step({SaveStep::Kind::replace, from, to});
    return error;
}

std::string too_large_text(uint64_t size)
{
    return "file too large to open (" + std::to_string((size + mebibyte - 1) / mebibyte) + " MB; the limit is "
           + std::to_string(document_size_limit / mebibyte) + " MB)";
}

std::optional<IoError> write_all(const File& file, std::string_view bytes,
                                 std::optional<uint64_t> offset = std::nullopt)
{
    size_t done = 0;
    while (done < bytes.size()) {
        int error = 0;
        long long written = file.write(bytes.data() + done, bytes.size() - done,
                                       offset ? std::optional<uint64_t>(*offset + done) : std::nullopt, error);
        if (written < 0)
            return IoError{error};
        if (written == 0)
            return IoError{0, write_zero_text};
        done += static_cast<size_t>(written);
    }
    return std::nullopt;
}

// Reads to the end; more than `limit` bytes (a file growing while read)
// fails as too large.
std::optional<IoError> read_all(const File& file, std::string& into, size_t size_hint, uint64_t limit = UINT64_MAX)
{
    into.clear();
    into.resize(size_hint + 1);  // one spare byte to see the end without a second pass
    size_t length = 0;
    for (;;) {
        if (length > limit) {
            into.clear();
            return IoError{0, too_large_text(length)};
        }
        if (length == into.size())
            into.resize(into.size() < 65536 ? 65536 : into.size() * 2);
        int error = 0;
        long long got = file.read(into.data() + length, into.size() - length, error);
        if (got < 0)
            return IoError{error};
        if (got == 0)
            break;
        length += static_cast<size_t>(got);
    }
    into.resize(length);
    return std::nullopt;
}

std::string joined(const std::string& folder, std::string_view name)
{
    return (!folder.empty() && platform::is_path_separator(folder.back()) ? folder : folder + "/") + std::string(name);
}

// The file a path finally names, following a chain of symbolic links
// (possibly ending at a name that does not exist yet).
std::string resolve_link_chain(const std::string& path)
{
    std::string current = path;
    for (int hop = 0; hop < max_link_hops; ++hop) {
        auto link = platform::link_target(current);
        if (!link)
            return current;
        if (platform::is_absolute_path(*link)) {
            current = *link;
        } else {
            std::string folder = remove_last_component(current).value_or("");
            current = folder.empty() ? *link : joined(folder, *link);
        }
    }
    return current;  // too many hops: the open reports ELOOP
}

std::string folder_of(const std::string& path)
{
    std::string folder = remove_last_component(path).value_or("");
    return folder.empty() ? std::string(".") : folder;
}

void sync_folder_of(const std::string& path) { platform::sync_folder(folder_of(path)); }

struct TemporaryFile {
    File file;
    std::string path;
};

// The start of the names of `target`'s temporaries (and of its sidecar).
// Hidden, so the file explorer never shows a leftover from a killed save.
std::string temporary_prefix(const std::string& target)
{
    std::string name(last_component(target));
    if (name.size() > max_name_in_temporary)
        name.resize(max_name_in_temporary);
    return "." + name + std::string(temporary_marker);
}

bool is_temporary_tag(std::string_view tag)
{
    if (tag.size() != temporary_tag_length)
        return false;
    for (char c : tag)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// A temporary is locked for as long as the save writing it lives (the lock
// goes with its process), so a leftover is one nobody holds.
void remove_leftover_temporaries(const std::string& target)
{
    std::string folder = folder_of(target);
    std::string prefix = temporary_prefix(target);
    auto names = platform::scan_directory(folder, [&](std::string_view name) {
        return name.starts_with(prefix) && is_temporary_tag(name.substr(prefix.size()));
    });
    if (!names.ok())
        return;
    for (const auto& entry : names.value()) {
        std::string path = joined(folder, entry.name);
        int error = 0;
        FileInfo info;
        File file = platform::open_for_reading(path, platform::Links::refuse, error);
        if (!file || file.info(info) != 0 || info.kind != FileKind::regular)
            continue;
        if (file.try_lock()) {
            // Closed first: a system that cannot remove an open file still can then.
            file = File();
            platform::remove_file(path);
        }
    }
}

std::optional<TemporaryFile> create_temporary_beside(const std::string& target, bool private_to_owner,
                                                     int& error_number)
{
    static std::atomic<unsigned> counter{0};
    std::string stem = joined(folder_of(target), temporary_prefix(target));
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned tag = (platform::process_number() * 2654435761u) ^ (counter++ * 40503u)
                       ^ static_cast<unsigned>(std::clock());
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", tag);
        std::string candidate = stem + suffix;
        File file = platform::create_new_file(candidate, private_to_owner, error_number);
        if (file) {
            file.try_lock();
            return TemporaryFile{std::move(file), candidate};
        }
        if (error_number != EEXIST)
            return std::nullopt;
    }
    error_number = EEXIST;
    return std::nullopt;
}

enum class ReplaceOutcome { done, failed, use_in_place };

// Writes a temporary file and renames it over `target`. `existing` is the
// open target (for mode, owner and attributes) or an empty file for a new one.
ReplaceOutcome replace_by_rename(const std::string& target, std::string_view content, const File& existing,
                                 IoError& error)
{
    bool replacing = static_cast<bool>(existing);
    int error_number = 0;
    auto temporary = create_temporary_beside(target, replacing, error_number);
    if (!temporary) {
        if (replacing && (error_number == EACCES || error_number == EPERM))
            return ReplaceOutcome::use_in_place;
        error = IoError{error_number};
        return ReplaceOutcome::failed;
    }
    auto discard = [&] {
        temporary->file = File();
        platform::remove_file(temporary->path);
    };

    if (auto failure = write_all(temporary->file, content)) {
        discard();
        error = *failure;
        return ReplaceOutcome::failed;
    }
    if (replacing && !temporary->file.take_metadata_of(existing)) {
        discard();
        return ReplaceOutcome::use_in_place;
    }
    if (int sync_error = sync_file(temporary->file, temporary->path); sync_error != 0) {
        error = IoError{sync_error};
        discard();
        return ReplaceOutcome::failed;
    }
    // Where the system allows it, still open, and so still locked, while it
    // is renamed: a save in another process must not take it for a leftover.
    if (int rename_error = put_in_place(temporary->file, temporary->path, target); rename_error != 0) {
        discard();
        // A sticky folder may refuse to replace a file it lets us write.
        if (replacing && (rename_error == EACCES || rename_error == EPERM))
            return ReplaceOutcome::use_in_place;
        error = IoError{rename_error};
        return ReplaceOutcome::failed;
    }
    sync_folder_of(target);  // the rename's durability; the save itself is complete
    return ReplaceOutcome::done;
}

std::string state_home()
{
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return state;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/state";
    return {};
}

std::string path_hash(std::string_view text)
{
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : text) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

// `target` has its links followed already.
std::vector<std::string> sidecar_candidates(const std::string& target)
{
    std::vector<std::string> candidates{joined(folder_of(target), temporary_prefix(target) + "recovery")};
    if (std::string state = state_home(); !state.empty()) {
        std::string name(last_component(target));
        if (name.size() > max_name_in_temporary)
            name.resize(max_name_in_temporary);
        candidates.push_back(state + "/" + TESSARY_IDENTIFIER + "/recovery/"
                             + path_hash(absolute_lexically(target, launch_directory())) + "-" + name);
    }
    return candidates;
}

void make_folders(const std::string& folder)
{
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        platform::make_private_folder(folder.substr(0, slash));
        if (slash == std::string::npos)
            return;
    }
}

// Puts a complete, synced copy of `old_bytes` at the first sidecar place that
// takes it: written to a temporary and renamed, so a sidecar under its own
// name is never partial. Answers where, or the first failure.
std::optional<IoError> keep_old_bytes(const std::string& target, std::string_view old_bytes, std::string& sidecar)
{
    std::optional<IoError> first_failure;
    auto candidates = sidecar_candidates(target);
    for (size_t i = 0; i < candidates.size(); ++i) {
        const std::string& candidate = candidates[i];
        if (i > 0)
            make_folders(folder_of(candidate));
        remove_leftover_temporaries(candidate);
        int error_number = 0;
        auto temporary = create_temporary_beside(candidate, true, error_number);
        std::optional<IoError> failure;
        if (!temporary) {
            failure = IoError{error_number};
        } else {
            failure = write_all(temporary->file, old_bytes);
            if (int sync_error = failure ? 0 : sync_file(temporary->file, temporary->path); sync_error != 0)
                failure = IoError{sync_error};
            int rename_error = failure ? 0 : put_in_place(temporary->file, temporary->path, candidate);
            if (rename_error != 0)
                failure = IoError{rename_error};
            if (failure)
                platform::remove_file(temporary->path);
        }
        if (!failure) {
            sync_folder_of(candidate);
            sidecar = candidate;
            return std::nullopt;
        }
        if (!first_failure)
            first_failure = failure;
    }
    return first_failure;
}

// Rewrites the open regular file in place. The old bytes are kept in a
// sidecar before the first byte is overwritten and put back from memory when
// anything fails; the sidecar goes once the file is whole again.
std::optional<IoError> rewrite_in_place(const std::string& target, const File& file, bool readable,
                                        const FileInfo& info, std::string_view content)
{
    std::string old_bytes;
    std::string sidecar;
    if (readable) {
        if (int error = file.rewind(); error != 0)
            return IoError{error};
        if (auto failure = read_all(file, old_bytes, static_cast<size_t>(info.size)))
            return failure;
        // Said as such: a bare "Permission denied" for a file the user may
        // write would not tell them why.
        if (auto failure = keep_old_bytes(target, old_bytes, sidecar))
            return IoError{failure->error_number, "no place for a recovery copy: " + failure->text()};
    }
    auto drop_sidecar = [&] {
        if (!sidecar.empty())
            platform::remove_file(sidecar);
    };
    if (!content.empty()) {
        if (int reserve_error = file.reserve(content.size()); reserve_error != 0) {
            FileInfo now;
            if (file.info(now) == 0 && now.size != info.size)
                (void)file.truncate(info.size);
            drop_sidecar();
            return IoError{reserve_error};
        }
    }
    auto restore = [&] {
        if (!readable)
            return;
        bool whole = !write_all(file, old_bytes, 0) && file.truncate(old_bytes.size()) == 0
                     && sync_file(file, target) == 0;
        // Otherwise the sidecar is the only whole copy of the old bytes.
        if (whole)
            drop_sidecar();
    };
    if (auto failure = write_all(file, content, 0)) {
        restore();
        return failure;
    }
    int error = file.truncate(content.size());
    if (error == 0)
        error = sync_file(file, target);
    if (error != 0) {
        restore();
        return IoError{error};
    }
    drop_sidecar();
    return std::nullopt;
}

Result<std::string> read_document_unguarded(const std::string& path);
Result<Done> write_document_unguarded(const std::string& path, std::string_view content);

}  // namespace

Result<std::string> read_document(const std::string& path)
{
    try {
        return read_document_unguarded(path);
    } catch (const std::bad_alloc&) {
        return Failure{"Failed to read " + path + ": " + system_error_text(ENOMEM)};
    }
}

Result<Done> write_document(const std::string& path, std::string_view content)
{
    try {
        return write_document_unguarded(path, content);
    } catch (const std::bad_alloc&) {
        // Raised only before anything is overwritten (paths, the old bytes' copy).
        return Failure{"Failed to write " + path + ": " + system_error_text(ENOMEM)};
    }
}

void set_save_step_listener(SaveStepListener listener)
{
    std::lock_guard lock(step_listener_mutex);
    step_listener = std::move(listener);
}

namespace {

Result<std::string> read_document_unguarded(const std::string& path)
{
    auto fail = [&](const IoError& error) { return Failure{"Failed to read " + path + ": " + error.text()}; };

    // Non-blocking, so opening a FIFO without a writer cannot hang the window.
    int open_error = 0;
    File file = platform::open_for_reading(path, platform::Links::follow, open_error);
    if (!file) {
        // A socket cannot be opened at all; say what it is rather than ENXIO.
        if (FileInfo found;
            open_error == ENXIO && platform::path_info(path, found) == 0 && found.kind == FileKind::socket)
            return fail(IoError{0, not_regular_text});
        return fail(IoError{open_error});
    }
    FileInfo info;
    if (int error = file.info(info); error != 0)
        return fail(IoError{error});
    if (info.kind == FileKind::directory)
        return fail(IoError{EISDIR});
    if (info.kind != FileKind::regular)
        return fail(IoError{0, not_regular_text});
    if (info.size > document_size_limit)
        return fail(IoError{0, too_large_text(info.size)});
    file.make_blocking();

    std::string content;
    if (auto failure = read_all(file, content, static_cast<size_t>(info.size), document_size_limit))
        return fail(*failure);
    if (!is_valid_utf8(content))
        return fail(IoError{0, invalid_utf8_text});
    return content;
}

Result<Done> write_document_unguarded(const std::string& path, std::string_view content)
{
    auto fail = [&](const IoError& error) { return Failure{"Failed to write " + path + ": " + error.text()}; };
    platform::keep_running_past_file_size_limit();

    std::string target = resolve_link_chain(path);
    remove_leftover_temporaries(target);
    // Decided before anything is opened: opening a FIFO for reading and
    // writing would make us its reader, and opening a device can act.
    if (FileInfo found;
        platform::path_info(target, found) == 0 && found.kind != FileKind::regular && found.kind != FileKind::directory)
        return fail(IoError{0, not_regular_text});
    bool readable = true;
    int open_error = 0;
    File existing = platform::open_for_update(target, false, open_error);
    if (!existing && open_error == EACCES) {
        readable = false;
        existing = platform::open_for_update(target, true, open_error);
    }
    if (!existing) {
        if (open_error != ENOENT)
            return fail(IoError{open_error});
        IoError error;
        if (replace_by_rename(target, content, File(), error) == ReplaceOutcome::done)
            return Done{};
        return fail(error);
    }

    FileInfo info;
    if (int error = existing.info(info); error != 0)
        return fail(IoError{error});
    // Replaced by something else between the check and the open.
    if (info.kind != FileKind::regular)
        return fail(IoError{0, not_regular_text});

    // Renaming over a hard link would split it from its other names.
    if (info.link_count <= 1) {
        IoError error;
        switch (replace_by_rename(target, content, existing, error)) {
        case ReplaceOutcome::done:
            return Done{};
        case ReplaceOutcome::failed:
            return fail(error);
        case ReplaceOutcome::use_in_place:
            break;
        }
    }
    if (auto failure = rewrite_in_place(target, existing, readable, info, content))
        return fail(*failure);
    return Done{};
}

std::optional<std::string> read_whole(const std::string& path, bool follow_links)
{
    int error = 0;
    File file = platform::open_for_reading(path, follow_links ? platform::Links::follow : platform::Links::refuse,
                                           error);
    FileInfo info;
    if (!file || file.info(info) != 0 || info.kind != FileKind::regular)
        return std::nullopt;
    file.make_blocking();
    std::string bytes;
    if (read_all(file, bytes, static_cast<size_t>(info.size), document_size_limit))
        return std::nullopt;
    return bytes;
}

}  // namespace

std::vector<std::string> recovery_sidecar_paths(const std::string& path)
{
    return sidecar_candidates(resolve_link_chain(path));
}

std::optional<std::string> find_recovery(const std::string& path)
{
    try {
        std::string target = resolve_link_chain(path);
        remove_leftover_temporaries(target);
        std::optional<std::optional<std::string>> current;  // read once, when a sidecar exists
        for (const std::string& sidecar : sidecar_candidates(target)) {
            remove_leftover_temporaries(sidecar);
            auto kept = read_whole(sidecar, false);
            if (!kept)
                continue;
            if (!current)
                current = read_whole(target, true);
            if (*current && **current == *kept) {
                platform::remove_file(sidecar);
                continue;
            }
            return sidecar;
        }
    } catch (const std::bad_alloc&) {
        // Nothing is offered; the sidecar stays for a later open.
    }
    return std::nullopt;
}

}  // namespace tessary::core
