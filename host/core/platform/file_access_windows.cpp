#include "file_access.h"

#include <utility>
#include <vector>

#include "windows_support.h"

namespace tessary::core::platform {

namespace {

using windows::last_errno;

// Every open lets other programs read, write, rename and delete the file
// meanwhile, as on Linux (and a temporary can be renamed while it is open).
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }

File owned(HANDLE handle) { return File(reinterpret_cast<std::intptr_t>(handle)); }

FileKind kind_of(HANDLE handle, DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return FileKind::directory;
    return ::GetFileType(handle) == FILE_TYPE_DISK ? FileKind::regular : FileKind::other;
}

int fill(HANDLE handle, FileInfo& into)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        // A pipe or a console has no such record: it is no regular file.
        if (::GetFileType(handle) != FILE_TYPE_DISK) {
            into = FileInfo{FileKind::other, 0, 1};
            return 0;
        }
        return last_errno();
    }
    into.kind = kind_of(handle, info.dwFileAttributes);
    into.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    into.link_count = info.nNumberOfLinks;
    return 0;
}

File open_path(const std::string& path, DWORD access, DWORD disposition, DWORD flags, int& error)
{
    auto wide = windows::to_wide(path);
    if (!wide) {
        error = EILSEQ;
        return File();
    }
    HANDLE handle = ::CreateFileW(wide->c_str(), access, share_all, nullptr, disposition, flags, nullptr);
    error = handle == INVALID_HANDLE_VALUE ? last_errno() : 0;
    return owned(handle);
}

DWORD chunk(std::size_t size) { return size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size); }

}  // namespace

File::File(File&& other) noexcept : m_native(std::exchange(other.m_native, -1)) {}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (*this)
            ::CloseHandle(handle_of(*this));
        m_native = std::exchange(other.m_native, -1);
    }
    return *this;
}

File::~File()
{
    if (*this)
        ::CloseHandle(handle_of(*this));
}

File::operator bool() const { return m_native != -1 && m_native != 0; }

int File::info(FileInfo& into) const { return fill(handle_of(*this), into); }

long long File::read(char* into, std::size_t size, int& error) const
{
    DWORD got = 0;
    if (!::ReadFile(handle_of(*this), into, chunk(size), &got, nullptr)) {
        DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE)
            return 0;
        error = windows::errno_from(code);
        return -1;
    }
    return got;
}

long long File::write(const char* bytes, std::size_t size, std::optional<std::uint64_t> offset, int& error) const
{
    DWORD written = 0;
    OVERLAPPED at{};
    if (offset) {
        at.Offset = static_cast<DWORD>(*offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(*offset >> 32);
    }
    if (!::WriteFile(handle_of(*this), bytes, chunk(size), &written, offset ? &at : nullptr)) {
        error = last_errno();
        return -1;
    }
    return written;
}

int File::rewind() const
{
    LARGE_INTEGER start{};
    return ::SetFilePointerEx(handle_of(*this), start, nullptr, FILE_BEGIN) ? 0 : last_errno();
}

int File::truncate(std::uint64_t size) const
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFileInformationByHandle(handle_of(*this), FileEndOfFileInfo, &end, sizeof end) ? 0 : last_errno();
}

int File::reserve(std::uint64_t size) const
{
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (::SetFileInformationByHandle(handle_of(*this), FileAllocationInfo, &allocation, sizeof allocation))
        return 0;
    // A file system that does not reserve ahead (a network share; wine) is
    // no reason to refuse the save: the writes report a full disk themselves.
    DWORD code = ::GetLastError();
    bool cannot_reserve = code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED
                          || code == ERROR_INVALID_FUNCTION || code == ERROR_CALL_NOT_IMPLEMENTED;
    return cannot_reserve ? 0 : windows::errno_from(code);
}

int File::sync() const { return ::FlushFileBuffers(handle_of(*this)) ? 0 : last_errno(); }

bool File::try_lock() const
{
    // One byte far past any real content: the lock marks the file as taken
    // without stopping reads or writes of its bytes through other handles
    // (Windows locks are mandatory over the range they cover).
    OVERLAPPED at{};
    at.OffsetHigh = 0x7FFFFFFFu;
    return ::LockFileEx(handle_of(*this), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// ReplaceFileW carries the replaced file's attributes, security descriptor
// and streams over to its replacement, so nothing needs copying here.
bool File::take_metadata_of(const File&) const { return true; }

void File::make_blocking() const {}

File open_for_reading(const std::string& path, Links links, int& error)
{
    DWORD flags = FILE_ATTRIBUTE_NORMAL | (links == Links::refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    File file = open_path(path, GENERIC_READ, OPEN_EXISTING, flags, error);
    if (file && links == Links::refuse) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(handle_of(file), &info)
            && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            error = ELOOP;
            return File();
        }
    }
    return file;
}

File open_for_update(const std::string& path, bool write_only, int& error)
{
    DWORD access = write_only ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
    return open_path(path, access, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, error);
}

// New files take the folder's inherited permissions: Windows has no umask
// to narrow, and ReplaceFileW then gives the replaced file's own.
File create_new_file(const std::string& path, bool, int& error)
{
    return open_path(path, GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, error);
}

int path_info(const std::string& path, FileInfo& into)
{
    int error = 0;
    File file = open_path(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, error);
    return file ? fill(handle_of(file), into) : error;
}

std::optional<std::string> link_target(const std::string& path)
{
    auto wide = windows::to_wide(path);
    if (!wide)
        return std::nullopt;
    DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::nullopt;
    // The final target, all hops at once; a dangling link answers none and
    // is then replaced like a file.
    HANDLE handle = ::CreateFileW(wide->c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    }
    ::CloseHandle(handle);
    if (length == 0 || length >= buffer.size())
        return std::nullopt;
    std::wstring_view final_path(buffer.data(), length);
    if (final_path.starts_with(L"\\\\?\\") && final_path.size() > 6 && final_path[5] == L':')
        final_path.remove_prefix(4);
    return windows::from_wide(final_path);
}

int name_taken(const std::string& path)
{
    auto wide = windows::to_wide(path);
    if (!wide)
        return -EILSEQ;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data))
        return 1;
    int error = last_errno();
    return error == ENOENT || error == ENOTDIR ? 0 : -error;
}

// ReplaceFileW (which keeps the replaced file's attributes, security and
// streams) is given full paths: wine's refuses relative ones.
std::optional<std::wstring> full_path(const std::string& path)
{
    auto wide = windows::to_wide(path);
    if (!wide)
        return std::nullopt;
    DWORD length = ::GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return wide;
    std::wstring full(length, L'\0');
    length = ::GetFullPathNameW(wide->c_str(), length, full.data(), nullptr);
    full.resize(length);
    return full;
}

int replace_file(File& opened, const std::string& from, const std::string& to)
{
    auto wide_from = full_path(from);
    auto wide_to = full_path(to);
    if (!wide_from || !wide_to)
        return EILSEQ;
    opened = File();
    if (::ReplaceFileW(wide_to->c_str(), wide_from->c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                       nullptr))
        return 0;
    DWORD code = ::GetLastError();
    // Nothing to replace yet: a plain move puts the new file in place.
    if (code == ERROR_FILE_NOT_FOUND) {
        if (::MoveFileExW(wide_from->c_str(), wide_to->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
        code = ::GetLastError();
    }
    return windows::errno_from(code);
}

int remove_file(const std::string& path)
{
    auto wide = windows::to_wide(path);
    if (!wide)
        return EILSEQ;
    return ::DeleteFileW(wide->c_str()) ? 0 : last_errno();
}

void make_private_folder(const std::string& path)
{
    if (auto wide = windows::to_wide(path))
        ::CreateDirectoryW(wide->c_str(), nullptr);
}

// NTFS journals the rename itself; a folder has nothing of its own to flush.
void sync_folder(const std::string&) {}

// Windows has no signal for a file size limit: a write past it just fails.
void keep_running_past_file_size_limit() {}

unsigned process_number() { return static_cast<unsigned>(::GetCurrentProcessId()); }

}  // namespace tessary::core::platform
