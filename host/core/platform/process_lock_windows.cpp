#include "process_lock.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "system_error.h"
#include "windows_support.h"

namespace tessary::core::platform {

namespace {

// An open with no sharing is the lock: nobody else can open the file while
// the handle lives, and the system closes it when the process ends, however
// it ends. Delete-on-close means a dead owner leaves no file behind.
HANDLE open_exclusive(const std::wstring& path, DWORD disposition)
{
    return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

}  // namespace

Result<ProcessLock> ProcessLock::acquire(const std::string& path)
{
    auto wide = windows::to_wide(path);
    if (!wide)
        return Failure{system_error_text(EILSEQ)};
    HANDLE handle = open_exclusive(*wide, CREATE_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE)
        return Failure{system_error_text(windows::errno_from(::GetLastError()))};
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR);
    if (fd < 0) {
        ::CloseHandle(handle);
        return Failure{system_error_text(EMFILE)};
    }
    return ProcessLock(UniqueFd(fd), path);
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

// Closing the handle deletes the file (delete-on-close).
void ProcessLock::release() { m_fd.reset(); }

bool lock_is_held(const std::string& path)
{
    auto wide = windows::to_wide(path);
    if (!wide)
        return true;
    HANDLE handle = open_exclusive(*wide, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        // What cannot be checked counts as held: a draft is never taken from
        // an owner that might still be running.
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    // Opened alone, so nobody holds it; closing removes it.
    ::CloseHandle(handle);
    return false;
}

std::string process_id_text() { return std::to_string(::GetCurrentProcessId()); }

}  // namespace tessary::core::platform
