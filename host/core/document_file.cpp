#include "document_file.h"

#include <fcntl.h>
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

#include "path_parts.h"
#include "system_error.h"
#include "unicode_text.h"
#include "unique_fd.h"

namespace tessary::core {

namespace {

constexpr const char* not_regular_text = "not a regular file";
constexpr int max_link_hops = 40;

// An I/O failure: an errno, or one of the fixed texts when `error_number` is 0.
struct IoError {
    int error_number = 0;
    const char* fixed_text = nullptr;

    [[nodiscard]] std::string text() const
    {
        return fixed_text ? std::string(fixed_text) : system_error_text(error_number);
    }
};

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

std::optional<IoError> read_all(int fd, std::string& into, size_t size_hint)
{
    into.clear();
    into.resize(size_hint + 1);  // one spare byte to see the end without a second pass
    size_t length = 0;
    for (;;) {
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

struct TemporaryFile {
    UniqueFd fd;
    std::string path;
};

std::optional<TemporaryFile> create_temporary_beside(const std::string& target, mode_t mode, int& error_number)
{
    static std::atomic<unsigned> counter{0};
    std::string folder = folder_of(target);
    std::string name(last_component(target));
    if (name.size() > 200)
        name.resize(200);
    // Hidden, so the file explorer never shows a leftover from a killed save.
    std::string stem = (folder.ends_with('/') ? folder : folder + "/") + "." + name + ".tessary-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned tag = (static_cast<unsigned>(::getpid()) * 2654435761u) ^ (counter++ * 40503u)
                       ^ static_cast<unsigned>(::clock());
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", tag);
        std::string candidate = stem + suffix;
        int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0)
            return TemporaryFile{UniqueFd(fd), candidate};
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
    UniqueFd folder(::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.get());  // the rename's durability; the save itself is complete
    return ReplaceOutcome::done;
}

// Rewrites the open regular file in place: space reserved first, old bytes
// kept and put back when anything fails after the first byte is overwritten.
std::optional<IoError> rewrite_in_place(int fd, bool readable, const struct stat& info, std::string_view content)
{
    std::string old_bytes;
    if (readable) {
        if (::lseek(fd, 0, SEEK_SET) < 0)
            return IoError{errno};
        if (auto failure = read_all(fd, old_bytes, static_cast<size_t>(info.st_size)))
            return failure;
    }
    if (!content.empty()) {
        if (int reserve_error = ::posix_fallocate(fd, 0, static_cast<off_t>(content.size())); reserve_error != 0) {
            struct stat now {};
            if (::fstat(fd, &now) == 0 && now.st_size != info.st_size)
                ::ftruncate(fd, info.st_size);
            return IoError{reserve_error};
        }
    }
    auto restore = [&] {
        if (!readable)
            return;
        if (!write_all(fd, old_bytes, 0))
            ::ftruncate(fd, static_cast<off_t>(old_bytes.size()));
        ::fsync(fd);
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
    if (!fd)
        return fail(IoError{errno});
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fail(IoError{errno});
    if (S_ISDIR(info.st_mode))
        return fail(IoError{EISDIR});
    if (!S_ISREG(info.st_mode))
        return fail(IoError{0, not_regular_text});
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);

    std::string content;
    if (auto failure = read_all(fd.get(), content, static_cast<size_t>(info.st_size)))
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

    if (!S_ISREG(info.st_mode)) {
        // A FIFO or device: there is no old content to keep. Write-only and
        // non-blocking to open, so a FIFO without a reader fails at once
        // instead of filling a pipe nobody drains.
        UniqueFd special(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!special)
            return fail(IoError{errno});
        ::fcntl(special.get(), F_SETFL, ::fcntl(special.get(), F_GETFL) & ~O_NONBLOCK);
        if (auto failure = write_all(special.get(), content))
            return fail(*failure);
        return Done{};
    }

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
    if (auto failure = rewrite_in_place(existing.get(), readable, info, content))
        return fail(*failure);
    return Done{};
}

}  // namespace

}  // namespace tessary::core
