#include "new_file.h"

#include <cerrno>

#include "windows_support.h"

namespace tessary::core::platform {

NewFile create_new_file(const std::string& path, int& error_number)
{
    auto wide = windows::to_wide(path);
    if (!wide) {
        error_number = EILSEQ;
        return NewFile::failed;
    }
    // CREATE_NEW refuses an existing name atomically.
    HANDLE handle = ::CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        error_number = windows::errno_from(error);
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFile::exists : NewFile::failed;
    }
    ::CloseHandle(handle);
    return NewFile::created;
}

}  // namespace tessary::core::platform
