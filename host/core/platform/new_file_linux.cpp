#include "new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tessary::core::platform {

NewFile create_new_file(const std::string& path, int& error_number)
{
    // O_EXCL refuses an existing name, a link included, atomically.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        error_number = errno;
        return errno == EEXIST ? NewFile::exists : NewFile::failed;
    }
    ::close(fd);
    return NewFile::created;
}

}  // namespace tessary::core::platform
