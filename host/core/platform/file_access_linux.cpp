#include "file_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace tessary::core::platform {

namespace {

int fd_of(const File& file) { return static_cast<int>(file.native()); }

FileKind kind_of(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::regular;
    if (S_ISDIR(mode))
        return FileKind::directory;
    if (S_ISSOCK(mode))
        return FileKind::socket;
    return FileKind::other;
}

void fill(const struct stat& status, FileInfo& into)
{
    into.kind = kind_of(status.st_mode);
    into.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    into.link_count = static_cast<std::uint64_t>(status.st_nlink);
}

File opened(int fd, int& error)
{
    error = fd < 0 ? errno : 0;
    return File(fd);
}

// Extended attributes (ACLs among them). False when one cannot be kept; a
// file system without them has none to keep.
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

}  // namespace

File::File(File&& other) noexcept : m_native(std::exchange(other.m_native, -1)) {}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (m_native >= 0)
            ::close(fd_of(*this));
        m_native = std::exchange(other.m_native, -1);
    }
    return *this;
}

File::~File()
{
    if (m_native >= 0)
        ::close(fd_of(*this));
}

File::operator bool() const { return m_native >= 0; }

int File::info(FileInfo& into) const
{
    struct stat status {};
    if (::fstat(fd_of(*this), &status) != 0)
        return errno;
    fill(status, into);
    return 0;
}

long long File::read(char* into, std::size_t size, int& error) const
{
    for (;;) {
        ssize_t got = ::read(fd_of(*this), into, size);
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

long long File::write(const char* bytes, std::size_t size, std::optional<std::uint64_t> offset, int& error) const
{
    for (;;) {
        ssize_t written = offset ? ::pwrite(fd_of(*this), bytes, size, static_cast<off_t>(*offset))
                                 : ::write(fd_of(*this), bytes, size);
        if (written >= 0)
            return written;
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

int File::rewind() const { return ::lseek(fd_of(*this), 0, SEEK_SET) < 0 ? errno : 0; }

int File::truncate(std::uint64_t size) const
{
    return ::ftruncate(fd_of(*this), static_cast<off_t>(size)) != 0 ? errno : 0;
}

int File::reserve(std::uint64_t size) const { return ::posix_fallocate(fd_of(*this), 0, static_cast<off_t>(size)); }

int File::sync() const { return ::fsync(fd_of(*this)) != 0 ? errno : 0; }

bool File::try_lock() const { return ::flock(fd_of(*this), LOCK_EX | LOCK_NB) == 0; }

bool File::take_metadata_of(const File& model) const
{
    struct stat own {};
    struct stat wanted {};
    if (::fstat(fd_of(*this), &own) != 0 || ::fstat(fd_of(model), &wanted) != 0)
        return false;
    // Owner before mode: changing the owner clears set-id bits.
    bool kept = (own.st_uid == wanted.st_uid && own.st_gid == wanted.st_gid)
                || ::fchown(fd_of(*this), wanted.st_uid, wanted.st_gid) == 0;
    kept = kept && ::fchmod(fd_of(*this), wanted.st_mode & 07777) == 0;
    return kept && copy_extended_attributes(fd_of(model), fd_of(*this));
}

void File::make_blocking() const { ::fcntl(fd_of(*this), F_SETFL, ::fcntl(fd_of(*this), F_GETFL) & ~O_NONBLOCK); }

File open_for_reading(const std::string& path, Links links, int& error)
{
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
    return opened(::open(path.c_str(), flags), error);
}

File open_for_update(const std::string& path, bool write_only, int& error)
{
    return opened(::open(path.c_str(), (write_only ? O_WRONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK), error);
}

File create_new_file(const std::string& path, bool private_to_owner, int& error)
{
    return opened(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, private_to_owner ? 0600 : 0666),
        error);
}

int path_info(const std::string& path, FileInfo& into)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return errno;
    fill(status, into);
    return 0;
}

std::optional<std::string> link_target(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return std::nullopt;
    std::vector<char> target(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
    for (;;) {
        ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<size_t>(length) < target.size())
            return std::string(target.data(), static_cast<size_t>(length));
        target.resize(target.size() * 2);
    }
}

int name_taken(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0)
        return 1;
    return errno == ENOENT || errno == ENOTDIR ? 0 : -errno;
}

int replace_file(File&, const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
}

int remove_file(const std::string& path) { return ::unlink(path.c_str()) != 0 ? errno : 0; }

void make_private_folder(const std::string& path) { ::mkdir(path.c_str(), 0700); }

void sync_folder(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void keep_running_past_file_size_limit()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

unsigned process_number() { return static_cast<unsigned>(::getpid()); }

}  // namespace tessary::core::platform
