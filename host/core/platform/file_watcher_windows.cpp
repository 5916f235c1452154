#include "file_watcher.h"

#include <atomic>
#include <optional>
#include <thread>

#include "launch_directory.h"
#include "path_parts.h"
#include "unicode_text.h"
#include "windows_support.h"

namespace tessary::core {

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD notification_buffer_size = 16384;
constexpr DWORD change_filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME
                                | FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE
                                | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SECURITY;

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

// Windows file names compare without case, as the file system does.
bool same_name(std::wstring_view a, std::wstring_view b)
{
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE)
           == CSTR_EQUAL;
}

struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE h) : value(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (value && value != INVALID_HANDLE_VALUE)
            ::CloseHandle(value);
    }
    explicit operator bool() const { return value && value != INVALID_HANDLE_VALUE; }
};

}  // namespace

// What the watch's thread owns. The folder's moves ("md-moved") are not
// followed on this platform: ReadDirectoryChangesW reports only inside the
// folder, and a watched folder cannot be renamed while its handle is open.
struct DirectoryWatcher::Shared {
    std::atomic<bool> stopped{false};
    Handle wake;  // set by the destructor
    Handle folder;  // the watched folder, opened for listing
    Handle arrived;  // set when a batch of notifications is in
    EmitFn emit;
    std::string payload_path;
    std::wstring document_name;

    std::optional<Clock::time_point> first_change;
    Clock::time_point last_change;

    void deliver(const char* buffer, DWORD length)
    {
        bool changed = length == 0;  // an overflow lost events: count it as a change
        for (DWORD at = 0; at < length;) {
            const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer + at);
            std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
            if (record->Action != FILE_ACTION_REMOVED && same_name(name, document_name))
                changed = true;
            if (record->NextEntryOffset == 0)
                break;
            at += record->NextEntryOffset;
        }
        if (!changed)
            return;
        last_change = Clock::now();
        if (!first_change)
            first_change = last_change;
    }

    void run()
    {
        alignas(DWORD) char buffer[notification_buffer_size];
        OVERLAPPED pending{};
        pending.hEvent = arrived.value;
        bool reading = false;
        while (!stopped.load()) {
            if (!reading) {
                ::ResetEvent(arrived.value);
                if (!::ReadDirectoryChangesW(folder.value, buffer, sizeof buffer, FALSE, change_filter, nullptr,
                                             &pending, nullptr))
                    return;  // the folder is gone
                reading = true;
            }
            DWORD wait = INFINITE;
            if (first_change) {
                auto due = std::min(last_change + change_quiet_time, *first_change + change_max_delay);
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
                wait = left > 0 ? static_cast<DWORD>(left) : 0;
            }
            HANDLE waited[] = {wake.value, arrived.value};
            DWORD woken = ::WaitForMultipleObjects(2, waited, FALSE, wait);
            if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED)
                break;
            if (woken == WAIT_OBJECT_0 + 1) {
                DWORD length = 0;
                reading = false;
                if (!::GetOverlappedResult(folder.value, &pending, &length, FALSE)) {
                    if (::GetLastError() != ERROR_NOTIFY_ENUM_DIR)
                        break;
                    length = 0;
                }
                deliver(buffer, length);
            }
            Clock::time_point now = Clock::now();
            if (first_change && (now >= last_change + change_quiet_time || now >= *first_change + change_max_delay)) {
                first_change.reset();
                if (emit && !stopped.load())
                    emit(md_changed_event, Json(payload_path));
            }
        }
        if (reading) {
            ::CancelIoEx(folder.value, &pending);
            DWORD ignored = 0;
            ::GetOverlappedResult(folder.value, &pending, &ignored, TRUE);
        }
    }
};

DirectoryWatcher::DirectoryWatcher(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

DirectoryWatcher::~DirectoryWatcher()
{
    m_shared->stopped.store(true);
    ::SetEvent(m_shared->wake.value);
}

Result<std::unique_ptr<DirectoryWatcher>> DirectoryWatcher::start(const std::string& folder,
                                                                  const std::string& watched_path,
                                                                  const std::string& payload_path, EmitFn emit)
{
    auto shared = std::make_shared<Shared>();
    shared->wake.value = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    shared->arrived.value = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!shared->wake || !shared->arrived)
        return Failure{"Failed to create wakeup semaphore."};

    std::string absolute_folder = folder.empty() ? launch_directory() : folder;
    auto wide_folder = platform::windows::to_wide(absolute_folder);
    DWORD attributes = wide_folder ? ::GetFileAttributesW(wide_folder->c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Failure{"Input watch path is neither a file nor a directory."};
    shared->folder.value = ::CreateFileW(wide_folder->c_str(), FILE_LIST_DIRECTORY,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (!shared->folder)
        return Failure{"No path was found." + about_paths(absolute_folder)};

    auto name = platform::windows::to_wide(std::string(last_component(watched_path)));
    shared->document_name = name.value_or(L"");
    shared->emit = std::move(emit);
    shared->payload_path = payload_path;
    try {
        std::thread([shared] { shared->run(); }).detach();
    } catch (const std::system_error&) {
        return Failure{"Error receiving from command channel"};
    }
    return std::unique_ptr<DirectoryWatcher>(new DirectoryWatcher(std::move(shared)));
}

}  // namespace tessary::core
