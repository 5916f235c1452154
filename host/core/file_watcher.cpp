/*
 * Watches one folder through inotify and emits an event when a record concerns the chosen
 * document. start() prepares the descriptors, registers the watch and launches a detached thread;
 * that thread blocks in poll, reads records in batches and passes them to the filter, which
 * compares full paths and calls the emitter. The watcher object and the thread share one state
 * block, which lives with its descriptors until both let go. Stopping takes a flag and then a
 * write to the wake descriptor.
 */
#include "file_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <thread>
#include <vector>

#include "path_parts.h"
#include "system_error.h"
#include "unicode_text.h"
#include "unique_fd.h"

namespace tessary::core {

namespace {

constexpr size_t notification_buffer_size = 16384;
// The folder is watched rather than the document, so a document replaced by a rename is still
// noticed under its name. IN_ONLYDIR makes inotify_add_watch refuse anything but a directory.
constexpr uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
                                | IN_ONLYDIR;

// Backslashes and quotes are escaped, so a folder named a"b reads as about ["a\"b"].
std::string about_paths(const std::string& path)
{
    std::string quoted = "\"";
    for (char c : to_text_lossy(path)) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    return " about [" + quoted + "\"]";
}

// Bits are tested one by one, not compared as a whole, because the kernel may add flags such as
// IN_ISDIR to the event bit. The first match wins.
ChangeKind kind_of(uint32_t mask)
{
    if (mask & IN_CREATE)
        return ChangeKind::created;
    if (mask & IN_DELETE)
        return ChangeKind::removed;
    if (mask & (IN_MODIFY | IN_ATTRIB))
        return ChangeKind::modified;
    if (mask & IN_MOVED_FROM)
        return ChangeKind::renamed_away;
    if (mask & IN_MOVED_TO)
        return ChangeKind::renamed_into_place;
    return ChangeKind::unspecified;
}

std::optional<std::string> current_directory(int& error_number)
{
    std::vector<char> buffer(PATH_MAX);
    // PATH_MAX is only a first guess: ERANGE doubles the buffer and tries again, and another error
    // is handed back through `error_number`.
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return std::string(buffer.data());
        if (errno != ERANGE) {
            error_number = errno;
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

ChangeFilter::ChangeFilter(std::string watched_path, std::filesystem::path watched_absolute, EmitFn emit)
    : m_watched_path(std::move(watched_path))
    , m_watched_absolute(std::move(watched_absolute))
    , m_emit(std::move(emit))
{
}

void ChangeFilter::on_record(ChangeKind kind, const std::filesystem::path& record_path) const
{
    if (kind == ChangeKind::removed)
        return;
    if (record_path == m_watched_absolute)
        emit();
}

void ChangeFilter::on_overflow() const { emit(); }

void ChangeFilter::emit() const
{
    if (!m_emit)
        return;
    // This runs on the watcher's thread, where an escaping exception would end the whole process.
    try {
        m_emit(md_changed_event, Json(to_text_lossy(m_watched_path)));
    } catch (...) {
        // A failed emission is ignored; the watch goes on.
    }
}

// Owned jointly by the watcher and its thread. The descriptors, filter and folder are in place
// before the thread starts and are not reassigned afterwards; only `stopped` changes while both
// sides run, so it is atomic.
struct DirectoryWatcher::Shared {
    Shared(ChangeFilter change_filter, std::filesystem::path normal_folder)
        : filter(std::move(change_filter))
        , folder(std::move(normal_folder))
    {
    }

    std::atomic<bool> stopped{false};
    UniqueFd wake;
    UniqueFd notify;
    ChangeFilter filter;
    std::filesystem::path folder;  // absolute, normalised

    void run();
    void deliver(const char* buffer, size_t length);
};

void DirectoryWatcher::Shared::run()
{
    // Records are read in place from this buffer, hence the alignment. It must hold at least one
    // record with the longest file name, or read() fails with EINVAL.
    alignas(inotify_event) char buffer[notification_buffer_size];
    while (!stopped.load()) {
        // The wait has no timeout, so the wake descriptor is what gets a thread out of a quiet
        // folder's poll.
        pollfd fds[2] = {{wake.get(), POLLIN, 0}, {notify.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (stopped.load() || (fds[0].revents & POLLIN))
            return;
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL))
            return;
        if (!(fds[1].revents & POLLIN))
            continue;
        ssize_t length = ::read(notify.get(), buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return;
        }
        deliver(buffer, static_cast<size_t>(length));
    }
}

void DirectoryWatcher::Shared::deliver(const char* buffer, size_t length)
{
    for (size_t at = 0; at + sizeof(inotify_event) <= length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // A record is a header plus `len` bytes of name, padded with NULs. Stepping past it here,
        // before the checks below, lets each `continue` move on to the next record.
        at += sizeof(inotify_event) + event->len;
        // A watcher released mid-batch stays quiet from then on.
        if (stopped.load())
            return;
        // Must come before the test for an empty name: an overflow record carries no name and
        // would be skipped there.
        if (event->mask & IN_Q_OVERFLOW) {
            filter.on_overflow();
            continue;
        }
        if (event->mask & IN_IGNORED) {
            // The folder is gone (or unmounted): the watch ends quietly.
            stopped.store(true);
            return;
        }
        if (event->len == 0)
            continue;  // about the folder itself
        filter.on_record(kind_of(event->mask), folder / std::string(event->name));
    }
}

DirectoryWatcher::DirectoryWatcher(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

DirectoryWatcher::~DirectoryWatcher()
{
    // The flag is set first so that the thread, once woken by the write, finds it set. Nothing is
    // joined, so an emission already under way can finish after the destructor has returned.
    m_shared->stopped.store(true);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(m_shared->wake.get(), &one, sizeof one);
}

Result<std::unique_ptr<DirectoryWatcher>> DirectoryWatcher::start(const std::string& folder,
                                                                  const std::string& watched_path, EmitFn emit)
{
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake)
        return Failure{"Failed to create wakeup semaphore."};

    std::string absolute_folder = folder;
    std::string base;
    int error_number = 0;
    auto cwd = current_directory(error_number);
    // A missing working directory is fatal only for a relative folder; with an absolute one, the
    // base falls back to "/".
    if (!cwd && !folder.starts_with('/'))
        return Failure{system_error_text(error_number)};
    base = cwd.value_or("/");
    if (folder.empty())
        absolute_folder = base;
    else if (!folder.starts_with('/'))
        absolute_folder = (base.ends_with('/') ? base : base + "/") + folder;

    struct stat info {};
    if (::stat(absolute_folder.c_str(), &info) != 0 || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)))
        return Failure{"Input watch path is neither a file nor a directory."};

    UniqueFd notify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!notify)
        return Failure{"Failed to create semaphore for watch." + about_paths(absolute_folder)};
    if (::inotify_add_watch(notify.get(), absolute_folder.c_str(), watch_mask) < 0)
        return Failure{"No path was found." + about_paths(absolute_folder)};

    // The document and the folder are normalised against the same base because on_record()
    // compares paths exactly. With base "/home/u", folder "docs" and document "docs/./a.md", a
    // record named "a.md" becomes "/home/u/docs/a.md" and matches.
    ChangeFilter filter(watched_path, normalized_absolute(watched_path, base), std::move(emit));
    auto shared = std::make_shared<Shared>(std::move(filter), normalized_absolute(absolute_folder, base));
    shared->wake = std::move(wake);
    shared->notify = std::move(notify);
    try {
        // The lambda's copy of the pointer keeps the state alive without the watcher. The watch is
        // already registered, so changes made before the first poll wait in the queue.
        std::thread([shared] { shared->run(); }).detach();
    } catch (const std::system_error&) {
        return Failure{"Error receiving from command channel"};
    }
    return std::unique_ptr<DirectoryWatcher>(new DirectoryWatcher(std::move(shared)));
}

}  // namespace tessary::core
