// Opening, reading, writing and replacing whole files: the system calls under
// the document's read and safe save. Paths are native byte strings; failures
// are error numbers in the C library's errno space, so system_error_text()
// describes them on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessary::core::platform {

enum class FileKind { regular, directory, socket, other };

struct FileInfo {
    FileKind kind = FileKind::other;
    std::uint64_t size = 0;
    std::uint64_t link_count = 1;  // names of the same file (hard links)
};

// An open file, closed when the owner goes. Move-only.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    explicit operator bool() const;

    // What the open file is; the error number when it cannot be told.
    [[nodiscard]] int info(FileInfo& into) const;
    // Reads at the current position: the count read (0 at the end), or -1
    // with `error` set. An interrupted read is repeated.
    [[nodiscard]] long long read(char* into, std::size_t size, int& error) const;
    // Writes at the current position, or at `offset` when given: the count
    // accepted (0 when the system stored nothing), or -1 with `error` set.
    [[nodiscard]] long long write(const char* bytes, std::size_t size, std::optional<std::uint64_t> offset,
                                  int& error) const;
    // Each answers 0 or the error number.
    [[nodiscard]] int rewind() const;
    [[nodiscard]] int truncate(std::uint64_t size) const;
    // Reserves room for `size` bytes, so a full disk fails here and not
    // half-way through an overwrite.
    [[nodiscard]] int reserve(std::uint64_t size) const;
    // Waits until the bytes and the size are on the storage device.
    [[nodiscard]] int sync() const;
    // Takes an exclusive lock without waiting; held until the file is
    // closed or its process ends. False when another holder has it.
    bool try_lock() const;
    // Gives this file the owner, permissions and extended attributes of
    // `model`; false when one of them cannot be kept.
    [[nodiscard]] bool take_metadata_of(const File& model) const;
    // Reads from now on wait for data (a file opened for reading does not,
    // so that opening a FIFO cannot hang).
    void make_blocking() const;

    // The system's descriptor or handle; -1 (INVALID_HANDLE_VALUE on
    // Windows) for none. Only the platform's own code makes or reads one.
    explicit File(std::intptr_t native) : m_native(native) {}
    [[nodiscard]] std::intptr_t native() const { return m_native; }

private:
    std::intptr_t m_native = -1;
};

// Each answers the open file, or an empty one with `error` set.
enum class Links { follow, refuse };
// For reading, never blocking on a FIFO or a device; others may read,
// write, rename and delete the file meanwhile.
[[nodiscard]] File open_for_reading(const std::string& path, Links links, int& error);
// For reading and writing an existing file; with `write_only`, for writing.
[[nodiscard]] File open_for_update(const std::string& path, bool write_only, int& error);
// Creates `path`, which must not exist yet (EEXIST when it does); never
// through a link. `private_to_owner` gives it permissions for its owner
// alone, else the system's usual ones for a new file.
[[nodiscard]] File create_new_file(const std::string& path, bool private_to_owner, int& error);

// What `path` names with links followed, or the error number.
[[nodiscard]] int path_info(const std::string& path, FileInfo& into);
// The target of the symbolic link `path`; none when it is no link.
[[nodiscard]] std::optional<std::string> link_target(const std::string& path);
// Whether anything at all has this name (a dangling link counts): 1 yes,
// 0 no (the name is free), or -error when the system cannot tell.
[[nodiscard]] int name_taken(const std::string& path);

// Puts `from`, open as `opened`, in the place of `to` in one step, replacing
// a file there. Where the system can rename an open file (Linux) `opened`
// stays open, and so locked, throughout; on Windows it is closed first
// (ReplaceFileW refuses a file that is open for writing). 0 or the error
// number.
[[nodiscard]] int replace_file(File& opened, const std::string& from, const std::string& to);
// 0 or the error number.
int remove_file(const std::string& path);
// Makes one folder for the owner alone; an existing one is no failure.
void make_private_folder(const std::string& path);
// Makes the folder's record of a rename or a new name durable (where the
// system needs that asked); failures are ignored, the data is already safe.
void sync_folder(const std::string& path);

// A process-wide limit on file sizes must fail a write with EFBIG instead of
// ending the process. Called once before saving; cheap after the first.
void keep_running_past_file_size_limit();

// A number that differs between processes running at once.
[[nodiscard]] unsigned process_number();

}  // namespace tessary::core::platform
