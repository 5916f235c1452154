#include "file_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>

#include "launch_directory.h"
#include "path_parts.h"
#include "unicode_text.h"
#include "unique_fd.h"

namespace tessary::core {

namespace {

using Clock = std::chrono::steady_clock;

// Must hold at least one event with the longest name (a 16-byte header plus NAME_MAX + 1 bytes),
// or read fails with EINVAL.
constexpr size_t notification_buffer_size = 16384;
constexpr uint32_t folder_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
                                 | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;
// The parent only tells us where the folder went, or that it is back.
constexpr uint32_t parent_mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
// The folder's rename reaches the parent and the folder itself in one
// batch as a rule; a short wait lets a split batch complete.
constexpr std::chrono::milliseconds move_settle_time{40};

// The quoted, escaped path for an error string: a"b gives about ["a\"b"]. Bytes that are not UTF-8
// become replacement characters, so the message is valid text.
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

bool is_directory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string joined(const std::string& folder, const std::string& name)
{
    // A folder that already ends in a slash, such as the root, gets no second one.
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

}  // namespace

struct DirectoryWatcher::Shared {
    std::atomic<bool> stopped{false};
    UniqueFd wake;
    UniqueFd notify;
    EmitFn emit;
    std::string payload_path;  // as the page gave it
    std::filesystem::path watched_absolute;  // absolute, normalised
    std::string document_name;  // the watched entry's name
    std::string folder;  // absolute, normalised
    std::string folder_name;  // its last component
    std::string parent;  // its parent, "" for the root
    // Both watch descriptors are -1 while there is no such watch.
    int folder_watch = -1;
    int parent_watch = -1;

    // Coalescing: the first and the latest change not yet reported.
    std::optional<Clock::time_point> first_change;
    // Meaningful only while first_change is set.
    Clock::time_point last_change;

    // The folder has gone; where it went, when known.
    bool folder_gone = false;
    // Set from the folder's departure until "md-moved" is sent.
    std::optional<Clock::time_point> report_move_at;
    std::optional<uint32_t> move_cookie;
    std::optional<std::string> moved_folder;
    Clock::time_point next_return_check;

    void run();
    void deliver(const char* buffer, size_t length);
    void on_folder_event(const inotify_event& event);
    void on_parent_event(const inotify_event& event);
    void note_change();
    void folder_left();
    void report_move();
    void look_for_return();
    int timeout_ms() const;
    void send(std::string_view event, Json payload) const;
};

void DirectoryWatcher::Shared::send(std::string_view event, Json payload) const
{
    // Once the watcher is destroyed, no new emission starts.
    if (!emit || stopped.load())
        return;
    try {
        emit(event, std::move(payload));
    } catch (...) {
        // A failed emission is ignored; the watch goes on.
    }
}

void DirectoryWatcher::Shared::note_change()
{
    // With the folder gone there is no document to report; look_for_return() notes a change itself
    // if the document is there again.
    if (folder_gone)
        return;
    // Each change pushes the quiet deadline back, while first_change stays at the start of the
    // burst so that the maximum delay can still end it.
    last_change = Clock::now();
    if (!first_change)
        first_change = last_change;
}

void DirectoryWatcher::Shared::folder_left()
{
    // One departure can be announced by both the parent's watch and the folder's own; the first
    // sets the deadlines, and the second must not postpone them or cause another report.
    if (folder_gone)
        return;
    folder_gone = true;
    // A change still waiting is dropped, since "md-moved" now tells the page what happened.
    first_change.reset();
    if (folder_watch >= 0) {
        // A renamed folder keeps its watch: its later events would be
        // mistaken for the document's.
        ::inotify_rm_watch(notify.get(), folder_watch);
        // The removal makes the kernel queue an IN_IGNORED for the old descriptor; with -1 here,
        // deliver() no longer takes it for a folder event.
        folder_watch = -1;
    }
    report_move_at = Clock::now() + move_settle_time;
    next_return_check = Clock::now() + folder_return_check;
}

void DirectoryWatcher::Shared::report_move()
{
    report_move_at.reset();
    Json moved_to = nullptr;
    // Known only when the folder was renamed within its parent. After a deletion, a move
    // elsewhere, or a rename after which the document is not found, moved_to stays null.
    if (moved_folder) {
        std::string candidate = joined(*moved_folder, document_name);
        if (exists(candidate))
            moved_to = path_bytes_to_text(candidate);
    }
    Json payload = Json::object();
    payload["path"] = payload_path;
    payload["moved_to"] = std::move(moved_to);
    send(md_moved_event, std::move(payload));
}

void DirectoryWatcher::Shared::look_for_return()
{
    // Set before anything can fail, so each early return below means another try after
    // folder_return_check.
    next_return_check = Clock::now() + folder_return_check;
    if (!is_directory(folder))
        return;
    int watch = ::inotify_add_watch(notify.get(), folder.c_str(), folder_mask);
    if (watch < 0)
        return;
    folder_watch = watch;
    folder_gone = false;
    // Forget the old rename, so that a later departure is not reported with this one's
    // destination.
    move_cookie.reset();
    moved_folder.reset();
    // The parent's watch is lost if the parent itself was deleted; now that the folder is back,
    // the parent must exist again too.
    if (parent_watch < 0 && !parent.empty())
        parent_watch = ::inotify_add_watch(notify.get(), parent.c_str(), parent_mask);
    // Watched from here on; a document already there is news to the page.
    if (exists(watched_absolute.string()))
        note_change();
}

void DirectoryWatcher::Shared::on_folder_event(const inotify_event& event)
{
    // IN_IGNORED also comes when the kernel ends the watch by itself, for example on an unmount,
    // and is treated as the folder leaving.
    if (event.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED)) {
        if (event.mask & IN_IGNORED)
            folder_watch = -1;  // the kernel has dropped it already
        folder_left();
        return;
    }
    if (event.len == 0 || (event.mask & IN_DELETE))
        return;  // about the folder itself; a removal alone is not a change
    // Events for other entries of the folder end here. The full paths are compared, so a watched
    // path that does not lie directly in the folder never matches.
    if (std::filesystem::path(folder) / std::string(event.name) == watched_absolute)
        note_change();
}

void DirectoryWatcher::Shared::on_parent_event(const inotify_event& event)
{
    if (event.mask & IN_IGNORED) {
        parent_watch = -1;
        return;
    }
    if (event.len == 0)
        return;
    std::string name = event.name;
    // Tested before the name, because the new name differs from folder_name. Renaming "notes" to
    // "old" gives IN_MOVED_FROM "notes" and IN_MOVED_TO "old" with the same cookie: the first
    // stores the cookie, the second matches it and yields parent/old.
    if ((event.mask & IN_MOVED_TO) && move_cookie && event.cookie == *move_cookie) {
        moved_folder = joined(parent, name);
        return;
    }
    if (name != folder_name)
        return;
    if (event.mask & IN_MOVED_FROM) {
        // Stored even if IN_MOVE_SELF was handled first and folder_left() then does nothing, so
        // the destination can still be matched before the report is due.
        move_cookie = event.cookie;
        folder_left();
    } else if (event.mask & IN_DELETE) {
        folder_left();
    } else if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        // Makes the check due at once instead of at the next interval. It has no effect unless
        // folder_gone is set, because the deadline is not consulted otherwise.
        next_return_check = Clock::now();
    }
}

void DirectoryWatcher::Shared::deliver(const char* buffer, size_t length)
{
    // Events vary in size: `len` counts the name with its padding and is 0 without a name. `at`
    // moves on before the event is handled, so every branch continues with the next one.
    for (size_t at = 0; at + sizeof(inotify_event) <= length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += sizeof(inotify_event) + event->len;
        if (stopped.load())
            return;
        // An overflow carries descriptor -1 and belongs to no watch, so it is tested first; the >=
        // 0 tests below keep -1 from matching a watch that is not there.
        if (event->mask & IN_Q_OVERFLOW) {
            note_change();  // changes may have been lost: the page reloads
        } else if (folder_watch >= 0 && event->wd == folder_watch) {
            on_folder_event(*event);
        } else if (parent_watch >= 0 && event->wd == parent_watch) {
            on_parent_event(*event);
        }
    }
}

// The time until the earliest deadline, or -1 to let poll wait without limit when nothing is
// pending.
int DirectoryWatcher::Shared::timeout_ms() const
{
    std::optional<Clock::time_point> due;
    auto consider = [&](Clock::time_point at) {
        if (!due || at < *due)
            due = at;
    };
    // For a burst that began at 0 ms with its latest change at 450 ms, this is min(570, 500) = 500
    // ms: the maximum delay wins.
    if (first_change)
        consider(std::min(last_change + change_quiet_time, *first_change + change_max_delay));
    if (report_move_at)
        consider(*report_move_at);
    if (folder_gone)
        consider(next_return_check);
    if (!due)
        return -1;
    // Rounded up: rounding down would wake poll just before the deadline and make the loop spin
    // with a zero timeout until it passed.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
    // A deadline already past must become 0, as poll takes a negative value to mean no timeout.
    return wait < 0 ? 0 : static_cast<int>(wait);
}

void DirectoryWatcher::Shared::run()
{
    // Aligned because deliver() reads event headers in place.
    alignas(inotify_event) char buffer[notification_buffer_size];
    while (!stopped.load()) {
        pollfd fds[2] = {{wake.get(), POLLIN, 0}, {notify.get(), POLLIN, 0}};
        int ready = ::poll(fds, 2, timeout_ms());
        // An interrupted poll is not an error: the loop goes on to the deadlines below, then polls
        // again.
        if (ready < 0 && errno != EINTR)
            return;
        // The wake counter is never read back, since a wake-up always ends the thread.
        if (stopped.load() || (fds[0].revents & POLLIN))
            return;
        if (ready > 0 && (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)))
            return;
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            ssize_t length = ::read(notify.get(), buffer, sizeof buffer);
            if (length < 0 && errno != EINTR && errno != EAGAIN)
                return;
            if (length > 0)
                deliver(buffer, static_cast<size_t>(length));
        }
        Clock::time_point now = Clock::now();
        // The move is reported before the return check, which clears moved_folder; if both are
        // due, the page also hears "md-moved" ahead of any "md-changed".
        if (report_move_at && now >= *report_move_at)
            report_move();
        if (folder_gone && now >= next_return_check)
            look_for_return();
        // Read again, as the steps above take time and may have noted a change.
        now = Clock::now();
        if (first_change && (now >= last_change + change_quiet_time || now >= *first_change + change_max_delay)) {
            first_change.reset();
            send(md_changed_event, Json(payload_path));
        }
    }
}

DirectoryWatcher::DirectoryWatcher(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

// Does not join, so it cannot block on an emission in progress. The thread holds its own reference
// to Shared, which keeps the descriptors open until run() returns.
DirectoryWatcher::~DirectoryWatcher()
{
    // Set before the write, so the thread sees it when it wakes.
    m_shared->stopped.store(true);
    // An eventfd takes exactly eight bytes, added to its counter.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(m_shared->wake.get(), &one, sizeof one);
}

Result<std::unique_ptr<DirectoryWatcher>> DirectoryWatcher::start(const std::string& folder,
                                                                  const std::string& watched_path,
                                                                  const std::string& payload_path, EmitFn emit)
{
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake)
        return Failure{"Failed to create wakeup semaphore."};

    std::string base = launch_directory();
    std::string absolute_folder = folder;
    if (folder.empty())
        absolute_folder = base;
    else if (!folder.starts_with('/'))
        absolute_folder = joined(base, folder);

    struct stat info {};
    // A regular file passes here but is turned down by inotify_add_watch below, because
    // folder_mask has IN_ONLYDIR; the caller then gets "No path was found."
    if (::stat(absolute_folder.c_str(), &info) != 0 || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)))
        return Failure{"Input watch path is neither a file nor a directory."};

    UniqueFd notify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!notify)
        return Failure{"Failed to create semaphore for watch." + about_paths(absolute_folder)};
    int folder_watch = ::inotify_add_watch(notify.get(), absolute_folder.c_str(), folder_mask);
    if (folder_watch < 0)
        return Failure{"No path was found." + about_paths(absolute_folder)};

    auto shared = std::make_shared<Shared>();
    shared->wake = std::move(wake);
    shared->emit = std::move(emit);
    shared->payload_path = payload_path;
    // Normalised so that it can equal the paths built from event names; payload_path stays as
    // given for the page.
    shared->watched_absolute = normalized_absolute(watched_path, base);
    shared->document_name = shared->watched_absolute.filename().string();
    shared->folder = normalized_absolute(absolute_folder, base).string();
    shared->folder_name = std::string(last_component(shared->folder));
    shared->parent = remove_last_component(shared->folder).value_or("");
    shared->folder_watch = folder_watch;
    // A failure here is not fatal: the descriptor is -1, and the folder's return is still found by
    // the periodic check, but a rename's destination stays unknown.
    if (!shared->parent.empty())
        shared->parent_watch = ::inotify_add_watch(notify.get(), shared->parent.c_str(), parent_mask);
    // Moved last, since the local `notify` is empty afterwards and the parent's watch above still
    // needs it.
    shared->notify = std::move(notify);
    try {
        // The lambda copies the shared_ptr, giving the thread its own share of the state.
        std::thread([shared] { shared->run(); }).detach();
    } catch (const std::system_error&) {
        return Failure{"Error receiving from command channel"};
    }
    return std::unique_ptr<DirectoryWatcher>(new DirectoryWatcher(std::move(shared)));
}

}  // namespace tessary::core
