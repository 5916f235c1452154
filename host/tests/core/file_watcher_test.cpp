#include "file_watcher.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "commands.h"
#include "document_file.h"
#include "test_support.h"

namespace tessary::core {
namespace {

using namespace std::chrono_literals;
using testing::drop_root_privileges;
using testing::run_in_child;
using testing::TempFolder;
using testing::write_bytes;

// Collects emitted events. Shared with the emit callback, so a watcher
// thread winding down after a test cannot outlive what it writes to.
class Recorder : public std::enable_shared_from_this<Recorder> {
public:
    static std::shared_ptr<Recorder> make() { return std::shared_ptr<Recorder>(new Recorder); }

    EmitFn emit()
    {
        return [self = shared_from_this()](std::string_view event, Json payload) {
            std::lock_guard lock(self->m_mutex);
            self->m_events.push_back(std::string(event) + " " + payload.get<std::string>());
            self->m_changed.notify_all();
        };
    }

    bool wait_for(size_t count, std::chrono::milliseconds timeout = 3s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
    }

    // Waits for `count` events, then a little longer so a surplus shows.
    std::vector<std::string> settle(size_t count)
    {
        wait_for(count);
        std::this_thread::sleep_for(250ms);
        return events();
    }

    std::vector<std::string> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    Recorder() = default;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

std::string changed(const std::string& path) { return "md-changed " + path; }

void write_in_place(const std::string& path, int flags)
{
    int fd = ::open(path.c_str(), O_WRONLY | flags);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "edit", 4), 4);
    ::close(fd);
}

void create_empty(const std::string& path) { ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0644)); }

TEST(WatchFile, EditorSaveStylesEachSendTheWatchedPath)
{
    struct Row {
        const char* style;
        std::function<void(const TempFolder&, const std::string& doc)> save;
    };
    const Row rows[] = {
        {"write in place", [](const TempFolder&, const std::string& doc) { write_in_place(doc, 0); }},
        {"truncate then write", [](const TempFolder&, const std::string& doc) { write_in_place(doc, O_TRUNC); }},
        {"temporary file renamed over",
         [](const TempFolder& folder, const std::string& doc) {
             write_bytes(folder / ".doc.md.swp", "new");
             ASSERT_EQ(::rename((folder / ".doc.md.swp").c_str(), doc.c_str()), 0);
         }},
        {"delete then create",
         [](const TempFolder&, const std::string& doc) {
             ASSERT_EQ(::unlink(doc.c_str()), 0);
             write_bytes(doc, "again");
         }},
        {"change only the mode", [](const TempFolder&, const std::string& doc) { ::chmod(doc.c_str(), 0600); }},
        {"our own save", [](const TempFolder&, const std::string& doc) { ASSERT_TRUE(write_document(doc, "x").ok()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.style);
        TempFolder folder;
        std::string doc = folder / "doc.md";
        write_bytes(doc, "old");
        AppState state;
        auto recorder = Recorder::make();
        ASSERT_TRUE(watch_document(doc, state, recorder->emit()).ok());
        row.save(folder, doc);
        ASSERT_TRUE(recorder->wait_for(1)) << "no event";
        for (const std::string& event : recorder->events())
            EXPECT_EQ(event, changed(doc));
    }
}

TEST(WatchFile, OddlySpelledAndRelativePathsStillMatch)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "sub");
    std::string doc = folder / "doc.md";
    write_bytes(doc, "old");
    const std::string rows[] = {
        folder.path().string() + "//./doc.md",
        "doc.md",
        "./sub/../doc.md",
        "sub/../doc.md",
    };
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    for (const std::string& spelling : rows) {
        AppState state;
        auto recorder = Recorder::make();
        auto result = watch_document(spelling, state, recorder->emit());
        ASSERT_TRUE(result.ok()) << spelling << ": " << result.error();
        write_in_place(doc, 0);
        EXPECT_TRUE(recorder->wait_for(1)) << spelling;
        auto events = recorder->events();
        ASSERT_FALSE(events.empty()) << spelling;
        EXPECT_EQ(events.front(), changed(spelling)) << "the payload is the path exactly as given";
    }
    std::filesystem::current_path(previous);
}

TEST(WatchFile, UnrelatedChangesSendNothing)
{
    // Each case ends with one change of the mode of the document (exactly
    // one record); the events arrive in order, so a wrong match before it
    // shows as a second event.
    struct Row {
        const char* change;
        std::function<void(const TempFolder&, const std::string& doc)> act;
    };
    const Row rows[] = {
        {"another file in the folder",
         [](const TempFolder& folder, const std::string&) {
             write_bytes(folder / "other.md", "x");
             write_bytes(folder / ".tmp", "x");
             ::rename((folder / ".tmp").c_str(), (folder / "other.md").c_str());
             ::chmod((folder / "other.md").c_str(), 0600);
         }},
        {"a file of the same name in a subfolder",
         [](const TempFolder& folder, const std::string&) {
             std::filesystem::create_directory(folder / "sub");
             write_bytes(folder / "sub/doc.md", "x");
             ::chmod((folder / "sub/doc.md").c_str(), 0600);
         }},
        {"a name differing in letter case",
         [](const TempFolder& folder, const std::string&) { write_bytes(folder / "DOC.md", "x"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        TempFolder folder;
        std::string doc = folder / "doc.md";
        write_bytes(doc, "old");
        AppState state;
        auto recorder = Recorder::make();
        ASSERT_TRUE(watch_document(doc, state, recorder->emit()).ok());
        row.act(folder, doc);
        ::chmod(doc.c_str(), 0600);
        EXPECT_EQ(recorder->settle(1), std::vector<std::string>{changed(doc)});
    }
}

TEST(WatchFile, RemovalIsDroppedAndRenamingAwayCountsOnce)
{
    TempFolder folder;
    std::string doc = folder / "doc.md";
    write_bytes(doc, "old");
    AppState state;
    auto recorder = Recorder::make();
    ASSERT_TRUE(watch_document(doc, state, recorder->emit()).ok());
    ASSERT_EQ(::unlink(doc.c_str()), 0);
    create_empty(doc);  // one creation record
    EXPECT_EQ(recorder->settle(1), std::vector<std::string>{changed(doc)}) << "the removal sent nothing";

    ASSERT_EQ(::rename(doc.c_str(), (folder / "moved.md").c_str()), 0);
    EXPECT_EQ(recorder->settle(2), (std::vector<std::string>{changed(doc), changed(doc)}))
        << "renaming away matches by the old name, once";
}

TEST(WatchFile, SwitchingDocumentsLeavesThePreviousOneUnwatched)
{
    for (bool same_folder : {true, false}) {
        SCOPED_TRACE(same_folder ? "same folder" : "other folder");
        TempFolder first;
        TempFolder second;
        std::string a = first / "a.md";
        std::string b = (same_folder ? first : second) / "b.md";
        write_bytes(a, "a");
        write_bytes(b, "b");
        AppState state;
        auto recorder = Recorder::make();
        ASSERT_TRUE(watch_document(a, state, recorder->emit()).ok());
        ASSERT_TRUE(watch_document(b, state, recorder->emit()).ok());
        write_in_place(a, 0);
        ::chmod(b.c_str(), 0600);
        EXPECT_EQ(recorder->settle(1), std::vector<std::string>{changed(b)});
    }
}

TEST(WatchFile, FailedWatchKeepsTheOldWatchButMovesTheCurrentPath)
{
    TempFolder folder;
    std::string doc = folder / "doc.md";
    write_bytes(doc, "old");
    AppState state;
    auto recorder = Recorder::make();
    ASSERT_TRUE(watch_document(doc, state, recorder->emit()).ok());

    std::string missing = folder / "no-such-folder/x.md";
    auto result = watch_document(missing, state, recorder->emit());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Input watch path is neither a file nor a directory.");
    EXPECT_EQ(state.current_path(), std::filesystem::path(missing)) << "set before the watch is attempted";

    ::chmod(doc.c_str(), 0600);
    EXPECT_EQ(recorder->settle(1), std::vector<std::string>{changed(doc)}) << "the old watch goes on";
}

TEST(WatchFile, FailureTexts)
{
    TempFolder folder;
    std::string odd = folder.path().string() + "/we\"ird\\name";
    write_bytes(odd, "a file, not a folder");
    std::string escaped = folder.path().string() + "/we\\\"ird\\\\name";
    struct Row {
        std::string path;
        std::string error;
        bool sets_current_path;
    };
    const Row rows[] = {
        {"/", "File has no parent directory", false},
        {"", "File has no parent directory", false},
        {folder / "missing/x.md", "Input watch path is neither a file nor a directory.", true},
        {odd + "/x.md", "No path was found. about [\"" + escaped + "\"]", true},
    };
    for (const Row& row : rows) {
        AppState state;
        auto result = watch_document(row.path, state, nullptr);
        ASSERT_FALSE(result.ok()) << row.path;
        EXPECT_EQ(result.error(), row.error);
        EXPECT_EQ(state.current_path().has_value(), row.sets_current_path) << row.path;
    }
}

TEST(WatchFile, FolderThatCannotBeWatchedIsReported)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "closed");
    ::chmod((folder / "closed").c_str(), 0311);  // searchable, not readable
    std::string answer = run_in_child([&] {
        if (auto problem = drop_root_privileges(); !problem.empty())
            return problem;
        AppState state;
        auto result = watch_document(folder / "closed/doc.md", state, nullptr);
        return result.ok() ? std::string("watched") : result.error();
    });
    EXPECT_EQ(answer, "No path was found. about [\"" + (folder / "closed") + "\"]");
}

TEST(WatchFile, OverflowedQueueSendsOneReload)
{
    size_t queue_limit = 16384;
    if (auto text = testing::read_bytes("/proc/sys/fs/inotify/max_queued_events"); !text.empty())
        queue_limit = std::stoul(text);
    TempFolder folder;
    std::string doc = folder / "doc.md";
    // Two files in turn: the kernel folds a record identical to the one
    // before it.
    const std::string others[] = {folder / "one.md", folder / "two.md"};
    write_bytes(doc, "old");
    for (const std::string& other : others)
        write_bytes(other, "x");

    // The first emission holds the watcher's thread until the queue behind
    // it has overflowed with changes to another file.
    auto recorder = Recorder::make();
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    EmitFn record = recorder->emit();
    EmitFn held = [record, opened](std::string_view event, Json payload) {
        record(event, payload);
        opened.wait();
    };
    AppState state;
    ASSERT_TRUE(watch_document(doc, state, held).ok());
    ::chmod(doc.c_str(), 0600);
    ASSERT_TRUE(recorder->wait_for(1));
    for (size_t i = 0; i < queue_limit + 100; ++i)
        ::chmod(others[i % 2].c_str(), (i / 2) % 2 ? 0644 : 0600);
    gate->set_value();
    EXPECT_EQ(recorder->settle(2), (std::vector<std::string>{changed(doc), changed(doc)}))
        << "changes may have been lost: one reload";
}

size_t thread_count()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

TEST(WatchFile, ReleasedWatchersStopTheirThreadsAndStayQuiet)
{
    TempFolder folder;
    std::string doc = folder / "doc.md";
    write_bytes(doc, "old");
    size_t before = thread_count();
    auto recorder = Recorder::make();
    {
        AppState state;
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(watch_document(doc, state, recorder->emit()).ok());
        state.replace_watcher(nullptr);
    }
    write_in_place(doc, 0);
    EXPECT_EQ(recorder->settle(0), std::vector<std::string>{});
    for (int attempt = 0; attempt < 100 && thread_count() > before; ++attempt)
        std::this_thread::sleep_for(20ms);
    // At most: a thread released by an earlier case may end meanwhile too.
    EXPECT_LE(thread_count(), before) << "each released watcher's thread ends on its own";
}

}  // namespace
}  // namespace tessary::core
