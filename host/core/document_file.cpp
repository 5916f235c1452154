#include "document_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "build_settings.h"
#include "launch_directory.h"
#include "path_parts.h"
#include "system_error.h"
#include "unicode_text.h"
#include "unique_fd.h"

namespace tessary::core {

namespace {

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

    [[nodiscard]] std::string text() const
    {
        return fixed_text.empty() ? system_error_text(error_number) : fixed_text;
    }
};

std::string too_large_text(uint64_t size)
{
    return "file too large to open (" + std::to_string((size + mebibyte - 1) / mebibyte) + " MB; the limit is "
           + std::to_string(document_size_limit / mebibyte) + " MB)";
}

std::optional<IoError> write_all(int fd, std::string_view bytes, std::optional<off_t> offset = std::nullopt)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = offset ? ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                            *offset + static_cast<off_t>(done))
                                 : ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return IoError{errno};
        }
        if (written == 0)
            return IoError{0, write_zero_text};
        done += static_cast<size_t>(written);
    }
    return std::nullopt;
}

// Reads to the end; more than `limit` bytes (a file growing while read)
// fails as too large.
std::optional<IoError> read_all(int fd, std::string& into, size_t size_hint, uint64_t limit = UINT64_MAX)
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
        ssize_t got = ::read(fd, into.data() + length, into.size() - length);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return IoError{errno};
        }
        if (got == 0)
            break;
        length += static_cast<size_t>(got);
    }
    into.resize(length);
    return std::nullopt;
}

// A file size limit must fail the save with "File too large", not end the
// process (and the unsaved edits with it).
void ignore_file_size_signal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

// The file a path finally names, following a chain of symbolic links
// (possibly ending at a name that does not exist yet).
std::string resolve_link_chain(const std::string& path)
{
    std::string current = path;
    for (int hop = 0; hop < max_link_hops; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        ssize_t length;
        for (;;) {
            length = ::readlink(current.c_str(), target.data(), target.size());
            if (length < 0)
                return current;
            if (static_cast<size_t>(length) < target.size())
                break;
            target.resize(target.size() * 2);
        }
        std::string link(target.data(), static_cast<size_t>(length));
        if (link.starts_with('/')) {
            current = link;
        } else {
            std::string folder = remove_last_component(current).value_or("");
            current = folder.empty() ? link : (folder.ends_with('/') ? folder : folder + "/") + link;
        }
    }
    return current;  // too many hops: the open reports ELOOP
}

std::string folder_of(const std::string& path)
{
    std::string folder = remove_last_component(path).value_or("");
    return folder.empty() ? std::string(".") : folder;
}

void sync_folder_of(const std::string& path)
{
    UniqueFd folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.get());
}

struct TemporaryFile {
    UniqueFd fd;
    std::string path;
};

std::string joined(const std::string& folder, std::string_view name)
{
    return (folder.ends_with('/') ? folder : folder + "/") + std::string(name);
}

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
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return;
    int folder_fd = ::dirfd(directory);
    while (dirent* record = ::readdir(directory)) {
        std::string_view name = record->d_name;
        if (!name.starts_with(prefix) || !is_temporary_tag(name.substr(prefix.size())))
            continue;
        UniqueFd fd(::openat(folder_fd, record->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info {};
        if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folder_fd, record->d_name, 0);
    }
    ::closedir(directory);
}

std::optional<TemporaryFile> create_temporary_beside(const std::string& target, mode_t mode, int& error_number)
{
    static std::atomic<unsigned> counter{0};
    std::string stem = joined(folder_of(target), temporary_prefix(target));
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned tag = (static_cast<unsigned>(::getpid()) * 2654435761u) ^ (counter++ * 40503u)
                       ^ static_cast<unsigned>(::clock());
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", tag);
        std::string candidate = stem + suffix;
        int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);
            return TemporaryFile{UniqueFd(fd), candidate};
        }
        if (errno != EEXIST) {
            error_number = errno;
            return std::nullopt;
        }
    }
    error_number = EEXIST;
    return std::nullopt;
}

// Copies extended attributes (ACLs among them). False when one cannot be kept.
bool copy_extended_attributes(int from, int to)
{
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;
    if (size == 0)
        return true;
    std::vector<char> names(static_cast<size_t>(size));
    size = ::flistxattr(from, names.data(), names.size());
    if (size < 0)
        return false;
    for (ssize_t at = 0; at < size;) {
        const char* name = names.data() + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        ssize_t value_size = ::fgetxattr(from, name, nullptr, 0);
        if (value_size < 0)
            return false;
        std::vector<char> value(static_cast<size_t>(value_size));
        value_size = ::fgetxattr(from, name, value.data(), value.size());
        if (value_size < 0 || ::fsetxattr(to, name, value.data(), static_cast<size_t>(value_size), 0) != 0)
            return false;
    }
    return true;
}

enum class ReplaceOutcome { done, failed, use_in_place };

// Writes a temporary file and renames it over `target`. `existing` is the
// open target (for mode, owner and attributes) or null for a new file.
ReplaceOutcome replace_by_rename(const std::string& target, std::string_view content, int existing_fd,
                                 const struct stat* existing_info, IoError& error)
{
    bool existing = existing_fd >= 0;
    int error_number = 0;
    auto temporary = create_temporary_beside(target, existing ? 0600 : 0666, error_number);
    if (!temporary) {
        if (existing && (error_number == EACCES || error_number == EPERM))
            return ReplaceOutcome::use_in_place;
        error = IoError{error_number};
        return ReplaceOutcome::failed;
    }
    auto discard = [&] { ::unlink(temporary->path.c_str()); };

    if (auto failure = write_all(temporary->fd.get(), content)) {
        discard();
        error = *failure;
        return ReplaceOutcome::failed;
    }
    if (existing) {
        struct stat own {};
        ::fstat(temporary->fd.get(), &own);
        // Owner before mode: changing the owner clears set-id bits.
        bool kept = (own.st_uid == existing_info->st_uid && own.st_gid == existing_info->st_gid)
                    || ::fchown(temporary->fd.get(), existing_info->st_uid, existing_info->st_gid) == 0;
        kept = kept && ::fchmod(temporary->fd.get(), existing_info->st_mode & 07777) == 0;
        kept = kept && copy_extended_attributes(existing_fd, temporary->fd.get());
        if (!kept) {
            discard();
            return ReplaceOutcome::use_in_place;
        }
    }
    if (::fsync(temporary->fd.get()) != 0) {
        error = IoError{errno};
        discard();
        return ReplaceOutcome::failed;
    }
    if (::rename(temporary->path.c_str(), target.c_str()) != 0) {
        int rename_error = errno;
        discard();
        // A sticky folder may refuse to replace a file it lets us write.
        if (existing && (rename_error == EACCES || rename_error == EPERM))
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
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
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
        auto temporary = create_temporary_beside(candidate, 0600, error_number);
        std::optional<IoError> failure;
        if (!temporary) {
            failure = IoError{error_number};
        } else {
            failure = write_all(temporary->fd.get(), old_bytes);
            if (!failure && ::fsync(temporary->fd.get()) != 0)
                failure = IoError{errno};
            if (!failure && ::rename(temporary->path.c_str(), candidate.c_str()) != 0)
                failure = IoError{errno};
            if (failure)
                ::unlink(temporary->path.c_str());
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
std::optional<IoError> rewrite_in_place(const std::string& target, int fd, bool readable, const struct stat& info,
                                        std::string_view content)
{
    std::string old_bytes;
    std::string sidecar;
    if (readable) {
        if (::lseek(fd, 0, SEEK_SET) < 0)
            return IoError{errno};
        if (auto failure = read_all(fd, old_bytes, static_cast<size_t>(info.st_size)))
            return failure;
        // Said as such: a bare "Permission denied" for a file the user may
        // write would not tell them why.
        if (auto failure = keep_old_bytes(target, old_bytes, sidecar))
            return IoError{failure->error_number, "no place for a recovery copy: " + failure->text()};
    }
    auto drop_sidecar = [&] {
        if (!sidecar.empty())
            ::unlink(sidecar.c_str());
    };
    if (!content.empty()) {
        if (int reserve_error = ::posix_fallocate(fd, 0, static_cast<off_t>(content.size())); reserve_error != 0) {
            struct stat now {};
            if (::fstat(fd, &now) == 0 && now.st_size != info.st_size)
                ::ftruncate(fd, info.st_size);
            drop_sidecar();
            return IoError{reserve_error};
        }
    }
    auto restore = [&] {
        if (!readable)
            return;
        bool whole = !write_all(fd, old_bytes, 0) && ::ftruncate(fd, static_cast<off_t>(old_bytes.size())) == 0
                     && ::fsync(fd) == 0;
        // Otherwise the sidecar is the only whole copy of the old bytes.
        if (whole)
            drop_sidecar();
    };
    if (auto failure = write_all(fd, content, 0)) {
        restore();
        return failure;
    }
    if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0 || ::fsync(fd) != 0) {
        IoError failure{errno};
        restore();
        return failure;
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

namespace {

Result<std::string> read_document_unguarded(const std::string& path)
{
    auto fail = [&](const IoError& error) { return Failure{"Failed to read " + path + ": " + error.text()}; };

    // Non-blocking, so opening a FIFO without a writer cannot hang the window.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        // A socket cannot be opened at all; say what it is rather than ENXIO.
        if (struct stat found {}; errno == ENXIO && ::stat(path.c_str(), &found) == 0 && S_ISSOCK(found.st_mode))
            return fail(IoError{0, not_regular_text});
        return fail(IoError{errno});
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fail(IoError{errno});
    if (S_ISDIR(info.st_mode))
        return fail(IoError{EISDIR});
    if (!S_ISREG(info.st_mode))
        return fail(IoError{0, not_regular_text});
    if (static_cast<uint64_t>(info.st_size) > document_size_limit)
        return fail(IoError{0, too_large_text(static_cast<uint64_t>(info.st_size))});
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);

    std::string content;
    if (auto failure = read_all(fd.get(), content, static_cast<size_t>(info.st_size), document_size_limit))
        return fail(*failure);
    if (!is_valid_utf8(content))
        return fail(IoError{0, invalid_utf8_text});
    return content;
}

Result<Done> write_document_unguarded(const std::string& path, std::string_view content)
{
    auto fail = [&](const IoError& error) { return Failure{"Failed to write " + path + ": " + error.text()}; };
    ignore_file_size_signal();

    std::string target = resolve_link_chain(path);
    remove_leftover_temporaries(target);
    // Decided before anything is opened: opening a FIFO for reading and
    // writing would make us its reader, and opening a device can act.
    if (struct stat found {}; ::stat(target.c_str(), &found) == 0 && !S_ISREG(found.st_mode) && !S_ISDIR(found.st_mode))
        return fail(IoError{0, not_regular_text});
    bool readable = true;
    UniqueFd existing(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!existing && errno == EACCES) {
        readable = false;
        existing.reset(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    }
    if (!existing) {
        if (errno != ENOENT)
            return fail(IoError{errno});
        IoError error;
        if (replace_by_rename(target, content, -1, nullptr, error) == ReplaceOutcome::done)
            return Done{};
        return fail(error);
    }

    struct stat info {};
    if (::fstat(existing.get(), &info) != 0)
        return fail(IoError{errno});
    // Replaced by something else between the check and the open.
    if (!S_ISREG(info.st_mode))
        return fail(IoError{0, not_regular_text});

    // Renaming over a hard link would split it from its other names.
    if (info.st_nlink <= 1) {
        IoError error;
        switch (replace_by_rename(target, content, existing.get(), &info, error)) {
        case ReplaceOutcome::done:
            return Done{};
        case ReplaceOutcome::failed:
            return fail(error);
        case ReplaceOutcome::use_in_place:
            break;
        }
    }
    if (auto failure = rewrite_in_place(target, existing.get(), readable, info, content))
        return fail(*failure);
    return Done{};
}

std::optional<std::string> read_whole(const std::string& path, bool follow_links)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW)));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    std::string bytes;
    if (read_all(fd.get(), bytes, static_cast<size_t>(info.st_size), document_size_limit))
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
                ::unlink(sidecar.c_str());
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
