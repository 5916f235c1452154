// A lock that lives exactly as long as the process holding it, so another
// process can tell whether the owner of something is still running. The
// system drops the lock when the process ends, however it ends.
#pragma once

#include <string>

#include "result.h"
#include "unique_fd.h"

namespace tessary::core::platform {

class ProcessLock {
public:
    ProcessLock() = default;
    ProcessLock(ProcessLock&&) noexcept = default;
    ProcessLock& operator=(ProcessLock&& other) noexcept;
    // Removes the lock file, then lets the lock go.
    ~ProcessLock();

    // acquire()
    //
    // Creates the file `path` already locked (it is made under a temporary
    // name, locked, then renamed into place, so no other process ever sees it
    // unlocked) and holds the lock until this object goes (which removes the
    // file) or the process ends. The lock is not inherited by programs the process starts. Fails
    // with the system error text (the folder must exist).
    [[nodiscard]] static Result<ProcessLock> acquire(const std::string& path);

    [[nodiscard]] bool held() const { return m_fd.valid(); }

private:
    ProcessLock(UniqueFd fd, std::string path) : m_fd(std::move(fd)), m_path(std::move(path)) {}
    void release();

    UniqueFd m_fd;
    std::string m_path;
};

// lock_is_held()
//
// True when some process holds the lock of the file `path` (this process
// too, through a ProcessLock). A lock file that nobody holds any more is
// removed on the way, so dead owners leave nothing behind; a missing file is
// not held. A file that cannot be opened or locked for another reason counts
// as held.
[[nodiscard]] bool lock_is_held(const std::string& path);

// The running process's id, as text.
[[nodiscard]] std::string process_id_text();

}  // namespace tessary::core::platform
