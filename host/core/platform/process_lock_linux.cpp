#include "process_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "system_error.h"

namespace tessary::core::platform {

Result<ProcessLock> ProcessLock::acquire(const std::string& path)
{
    const std::string temporary = path + ".new-" + process_id_text();
    UniqueFd fd(::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return Failure{system_error_text(errno)};
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return Failure{system_error_text(error)};
    }
    return ProcessLock(std::move(fd), path);
}

ProcessLock& ProcessLock::operator=(ProcessLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::move(other.m_fd);
        m_path = std::move(other.m_path);
    }
    return *this;
}

ProcessLock::~ProcessLock() { release(); }

void ProcessLock::release()
{
    // Removed while still held, so no other process takes the name for a
    // lock nobody holds.
    if (m_fd.valid() && !m_path.empty())
        ::unlink(m_path.c_str());
    m_fd.reset();
}

bool lock_is_held(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    // What cannot be checked counts as held: a draft is never taken from an
    // owner that might still be running.
    if (!fd)
        return errno != ENOENT;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return true;
    // Ours now, so no owner can come back to it: its process is gone.
    ::unlink(path.c_str());
    return false;
}

std::string process_id_text() { return std::to_string(::getpid()); }

}  // namespace tessary::core::platform
