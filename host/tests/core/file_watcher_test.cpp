#include "file_watcher.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "commands.h"
#include "document_file.h"
#include "launch_args.h"
#include "launch_directory.h"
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
    // Calls new directly because the constructor is private and std::make_shared could not reach
    // it. The object has to be owned by a shared_ptr before emit() is called, as
    // shared_from_this() depends on it.
    static std::shared_ptr<Recorder> make() { return std::shared_ptr<Recorder>(new Recorder); }

    EmitFn emit()
    {
        // The callback owns a share of the Recorder and runs on the watcher's thread, so the list
        // is touched only under the mutex.
        return [self = shared_from_this()](std::string_view event, Json payload) {
            std::lock_guard lock(self->m_mutex);
            // Stored as one line of text, the event name, a space and the payload. A string
            // payload goes in bare, without JSON quotes; another kind goes in as its JSON text.
            // changed() and moved() build their expectations in the same form.
            self->m_events.push_back(std::string(event) + " "
                                     + (payload.is_string() ? payload.get<std::string>() : payload.dump()));
            self->m_changed.notify_all();
        };
    }

    // Answers true once at least `count` events are held, counting those that came before the
    // call, and false on timeout. A surplus does not show here; settle() is for that.
    bool wait_for(size_t count, std::chrono::milliseconds timeout = 3s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
    }

    // Waits for `count` events, then a little longer so a surplus shows.
    std::vector<std::string> settle(size_t count)
    {
        wait_for(count);
        // An unwanted event can only be noticed by giving it time to arrive. With a count of 0 the
        // wait above returns at once and this pause is the whole wait. A timeout above is not
        // reported, but shows as a short list in the caller's comparison.
        std::this_thread::sleep_for(250ms);
        return events();
    }

    std::vector<std::string> events()
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy made under the lock, so the caller can go through it while the watcher's
        // thread goes on adding.
        return m_events;
    }

    // Waits until an event equal to `wanted` has arrived.
    bool wait_for_event(const std::string& wanted, std::chrono::milliseconds timeout = 3s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(
            lock, timeout, [&] { return std::find(m_events.begin(), m_events.end(), wanted) != m_events.end(); });
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    Recorder() = default;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// The payload of md-changed is a plain string, so the path follows the name without quotes.
std::string changed(const std::string& path) { return "md-changed " + path; }

// Opens the existing file without O_CREAT, so it fails if the file is missing. With flags 0 the
// four bytes overwrite the start of the old content; with O_TRUNC the file is emptied first, which
// is a change of its own.
void write_in_place(const std::string& path, int flags)
{
    int fd = ::open(path.c_str(), O_WRONLY | flags);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "edit", 4), 4);
    ::close(fd);
}

// Creates the file and closes it with nothing written, so that no content change follows the
// creation.
void create_empty(const std::string& path) { ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0644)); }

TEST(WatchFile, EditorSaveStylesEachSendTheWatchedPath)
{
    struct Row {
        const char* style;
        // The folder is passed as well because the rename style needs a second file beside the
        // document.
        std::function<void(const TempFolder&, const std::string& doc)> save;
    };
    const Row rows[] = {
        {"write in place", [](const TempFolder&, const std::string& doc) { write_in_place(doc, 0); }},
        {"truncate then write", [](const TempFolder&, const std::string& doc) { write_in_place(doc, O_TRUNC); }},
        {"temporary file renamed over",
         [](const TempFolder& folder, const std::string& doc) {
             // The temporary file must lie in the same folder, as an editor's would; its own
             // creation and writing happen under another name and must not be reported with that
             // name.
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
        // Asks for at least one event, since a style such as truncate then write makes several
        // changes. How many arrive is left open, but each one must carry the document's path.
        ASSERT_TRUE(recorder->wait_for(1)) << "no event";
        for (const std::string& event : recorder->events())
            EXPECT_EQ(event, changed(doc));
    }
}

// Builds the text expected for an md-moved event. An unknown new place is a JSON null rather than
// a missing key, and the comparison is on the serialised text, so both keys must be present.
std::string moved(const std::string& path, const std::optional<std::string>& moved_to)
{
    Json payload = Json::object();
    payload["path"] = path;
    payload["moved_to"] = moved_to ? Json(*moved_to) : Json(nullptr);
    return "md-moved " + payload.dump();
}

TEST(WatchFile, ABurstOfWritesIsOneChangeForTheFinalContent)
{
    // 50 writes 2 ms apart are a burst only if the machine keeps them well
    // inside the quiet time of one another and the whole burst inside the
    // longest delay. A loaded machine can stretch a 2 ms sleep past either,
    // and then two reports are right: such an attempt proves nothing and is
    // made again on a fresh file.
    for (int attempt = 0; attempt < 5; ++attempt) {
        TempFolder folder;
        std::string doc = folder / "doc.md";
        write_bytes(doc, "old");
        AppState state;
        auto recorder = Recorder::make();
        ASSERT_TRUE(watch_document(doc, state, recorder->emit()).ok());
        auto burst_start = std::chrono::steady_clock::now();
        auto previous = burst_start;
        std::chrono::steady_clock::duration longest_gap{};
        for (int i = 0; i < 50; ++i) {
            write_bytes(doc, "version " + std::to_string(i));
            auto now = std::chrono::steady_clock::now();
            longest_gap = std::max(longest_gap, now - previous);
            previous = now;
            std::this_thread::sleep_for(2ms);
        }
        auto last_write = std::chrono::steady_clock::now();
        ASSERT_TRUE(recorder->wait_for(1));
        auto first_event = std::chrono::steady_clock::now();
        auto events = recorder->settle(1);
        bool was_a_burst = longest_gap < change_quiet_time / 2 && last_write - burst_start < change_max_delay / 2
                           && first_event - last_write < change_quiet_time + 300ms;
        if (!was_a_burst && attempt < 4)
            continue;
        EXPECT_TRUE(was_a_burst) << "the machine never kept 50 writes together; no attempt showed the coalescing";
        EXPECT_EQ(events, std::vector<std::string>{changed(doc)}) << "one change for the whole burst";
        EXPECT_LT(first_event - last_write, change_quiet_time + 300ms) << "reported soon after the burst ends";
        return;
    }
}

TEST(WatchFile, AStreamThatNeverPausesIsStillReportedAsItGoes)
{
    TempFolder folder;
    std::string doc = folder / "doc.md";
    write_bytes(doc, "old");
    AppState state;
    auto recorder = Recorder::make();
    ASSERT_TRUE(watch_document(doc, state, recorder->emit()).ok());
    auto start = std::chrono::steady_clock::now();
    // Writes come about every 10 ms for three times the maximum delay, so a watcher that waited
    // for quiet alone would report nothing until the end.
    while (std::chrono::steady_clock::now() - start < 3 * change_max_delay) {
        write_bytes(doc, "streaming");
        std::this_thread::sleep_for(10ms);
    }
    // Counted as soon as the stream ends. Three delay periods allow about three reports; the
    // bounds of 2 and 4 leave one either way for timing.
    size_t during = recorder->events().size();
    EXPECT_GE(during, 2u) << "a change at least every " << change_max_delay.count() << " ms";
    EXPECT_LE(during, 4u) << "yet far fewer than the writes";
    // The stream's last writes are reported once it pauses, unless a
    // max-delay report took them in already; either way a write after the
    // pause is reported on its own.
    std::this_thread::sleep_for(change_quiet_time * 3);
    // Becomes the new baseline, because whether the pause produced a report depends on timing. The
    // last check then asks for one more than this, not for a fixed total.
    size_t after_pause = recorder->events().size();
    EXPECT_LE(after_pause, during + 1) << "one report at most for the pause";
    write_bytes(doc, "after the stream");
    EXPECT_TRUE(recorder->wait_for(after_pause + 1)) << "and a later write is reported";
}

TEST(WatchFile, AMovedFolderIsReportedAndTheWatchRecoversWhenItReturns)
{
    TempFolder root;
    std::filesystem::create_directory(root / "b");
    std::string doc = root / "b/B.md";
    write_bytes(doc, "B");
    AppState state;
    auto recorder = Recorder::make();
    ASSERT_TRUE(watch_document(doc, state, recorder->emit()).ok());

    // Renamed within its parent: the new place is known.
    ASSERT_EQ(::rename((root / "b").c_str(), (root / "b-renamed").c_str()), 0);
    EXPECT_TRUE(recorder->wait_for_event(moved(doc, root / "b-renamed/B.md")))
        << ::testing::PrintToString(recorder->events());
    // Changes in the moved folder are not the document's any more.
    write_bytes(root / "b-renamed/B.md", "edited where it went");
    // Created again at the old place: watched again, and the page told.
    std::filesystem::create_directory(root / "b");
    write_bytes(doc, "B again");
    EXPECT_TRUE(recorder->wait_for_event(changed(doc))) << ::testing::PrintToString(recorder->events());
    recorder->clear();
    write_bytes(doc, "B edited");
    EXPECT_EQ(recorder->settle(1), std::vector<std::string>{changed(doc)}) << "the new folder is watched";

    // Deleted outright, or moved out of the parent: the place is unknown.
    recorder->clear();
    std::filesystem::remove_all(root / "b");
    EXPECT_TRUE(recorder->wait_for_event(moved(doc, std::nullopt))) << ::testing::PrintToString(recorder->events());
    std::filesystem::create_directory(root / "b");
    write_bytes(doc, "back");
    EXPECT_TRUE(recorder->wait_for_event(changed(doc))) << ::testing::PrintToString(recorder->events());
}

TEST(WatchFile, OddlySpelledAndRelativePathsStillMatch)
{
    TempFolder folder;
    // The folder has to exist for the spellings that pass through "sub/.." to lead anywhere on
    // disk.
    std::filesystem::create_directory(folder / "sub");
    std::string doc = folder / "doc.md";
    write_bytes(doc, "old");
    const std::string rows[] = {
        folder.path().string() + "//./doc.md",
        "doc.md",
        "./sub/../doc.md",
        "sub/../doc.md",
    };
    // Relative paths mean the launch directory, wherever the process is now.
    set_launch_directory(folder.path().string());
    for (const std::string& spelling : rows) {
        AppState state;
        auto recorder = Recorder::make();
        auto result = watch_document(spelling, state, recorder->emit());
        ASSERT_TRUE(result.ok()) << spelling << ": " << result.error();
        // The write uses the plain path while the watch was given another spelling, so matching
        // the two as text would miss it.
        write_in_place(doc, 0);
        EXPECT_TRUE(recorder->wait_for(1)) << spelling;
        auto events = recorder->events();
        ASSERT_FALSE(events.empty()) << spelling;
        // The caller recognises its document by the string it sent, so "./sub/../doc.md" must come
        // back as that and not as a tidied path.
        EXPECT_EQ(events.front(), changed(spelling)) << "the payload is the path exactly as given";
    }
    // The setting outlives the test, so the temporary folder must not stay in force for the ones
    // that follow.
    set_launch_directory("");
}

// list -> read -> write -> watch through the commands, for a name that is
// not UTF-8 and for relative paths, which mean the launch directory.
TEST(PathArguments, NamesThatAreNotTextWorkEndToEnd)
{
    TempFolder folder;
    // The single byte E9 before the dot is not valid UTF-8, so this name cannot travel in JSON as
    // it is.
    std::string raw = folder / "caf\xE9.md";
    write_bytes(raw, "# caf\xC3\xA9\n");
    AppState state;
    auto recorder = Recorder::make();
    CommandContext context{state, recorder->emit(), {"prog"}};

    auto listing = dispatch("list_dir", {{"path", folder.path().string()}}, context);
    ASSERT_EQ(listing.status, DispatchStatus::ok) << listing.message;
    ASSERT_EQ(listing.value.at("entries").size(), 1u);
    // From here on the commands get the path exactly as the listing gave it, as a page would send
    // it; the raw name is used only to check the disk.
    std::string path = listing.value.at("entries")[0].at("path");
    ASSERT_NO_THROW((void)Json(path).dump()) << "valid text";

    auto read = dispatch("read_md", {{"path", path}}, context);
    ASSERT_EQ(read.status, DispatchStatus::ok) << read.message;
    EXPECT_EQ(read.value, "# caf\xC3\xA9\n");
    ASSERT_EQ(dispatch("watch_file", {{"path", path}}, context).status, DispatchStatus::ok);
    // Nothing set a document at launch here: watch_file made this the current path, and it is
    // answered in the same text form the listing used.
    EXPECT_EQ(dispatch("get_initial_path", Json::object(), context).value, path);

    auto written = dispatch("write_md", {{"path", path}, {"content", "saved"}}, context);
    ASSERT_EQ(written.status, DispatchStatus::ok) << written.message;
    EXPECT_EQ(testing::read_bytes(raw), "saved") << "the file of that very name";
    EXPECT_TRUE(recorder->wait_for_event(changed(path)));
    // Had the write taken the text form as a literal file name, a second entry would lie beside
    // the original.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no second file";
}

TEST(PathArguments, ALaunchDocumentNamedInOtherBytesOpens)
{
    TempFolder folder;
    std::string raw = folder / "caf\xE9.md";
    write_bytes(raw, "opened");
    AppState state;
    // The scan stores the path from the raw argument; get_initial_path then turns it into text,
    // and read_md has to turn that text back into the same bytes.
    scan_launch_arguments({"prog", raw}, state);
    CommandContext context{state, nullptr, {"prog", raw}};
    auto initial = dispatch("get_initial_path", Json::object(), context);
    ASSERT_TRUE(initial.value.is_string());
    // The byte that is not text shows up as one private-use character, F700 plus the byte: E9
    // becomes U+F7E9. The rest of the path is unchanged.
    EXPECT_EQ(initial.value, folder.path().string() + "/caf\uF7E9.md");
    EXPECT_EQ(dispatch("read_md", {{"path", initial.value}}, context).value, "opened");
}

TEST(PathArguments, RelativePathsMeanTheLaunchDirectory)
{
    TempFolder launched;
    TempFolder elsewhere;
    std::filesystem::create_directory(launched / "sub");
    write_bytes(launched / "sub/doc.md", "in the launch directory");
    set_launch_directory(launched.path().string());
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.path());
    AppState state;
    CommandContext context{state, nullptr, {"prog"}};
    struct Row {
        const char* name;
        Json args;
        Json value;  // for an ok answer
        std::string message;  // for a failed one
    };
    const Row rows[] = {
        {"read_md", {{"path", "sub/doc.md"}}, "in the launch directory", ""},
        // A save must name its place: a relative one is refused, not taken
        // against any folder.
        {"write_md",
         {{"path", "sub/new.md"}, {"content", "new"}},
         nullptr,
         "Failed to write sub/new.md: not an absolute path"},
        {"read_md",
         {{"path", "sub/missing.md"}},
         nullptr,
         "Failed to read sub/missing.md: No such file or directory (os error 2)"},
        {"watch_file", {{"path", "sub/doc.md"}}, nullptr, ""},
        {"get_initial_path", Json::object(), launched / "sub/doc.md", ""},
    };
    for (const Row& row : rows) {
        auto result = dispatch(row.name, row.args, context);
        if (row.message.empty()) {
            EXPECT_EQ(result.status, DispatchStatus::ok)
                << row.name << " " << row.args.dump() << ": " << result.message;
            EXPECT_EQ(result.value, row.value) << row.name << " " << row.args.dump();
        } else {
            EXPECT_EQ(result.message, row.message) << row.name;
        }
    }
    auto listing = dispatch("list_dir", {{"path", "sub"}}, context);
    EXPECT_EQ(listing.value.at("dir"), launched / "sub");
    EXPECT_EQ(listing.value.at("entries").size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << "nothing written beside the working directory";
    std::filesystem::current_path(previous);
    set_launch_directory("");
}

TEST(PathArguments, APathHoldingNulIsRefused)
{
    TempFolder folder;
    write_bytes(folder / "a.md", "a");
    std::string sent = (folder / "a.md") + std::string("\0.txt", 5);
    AppState state;
    CommandContext context{state, nullptr, {"prog"}};
    const std::pair<const char*, Json> calls[] = {
        {"read_md", {{"path", sent}}},       {"write_md", {{"path", sent}, {"content", "x"}}},
        {"list_dir", {{"path", sent}}},      {"watch_file", {{"path", sent}}},
        {"find_recovery", {{"path", sent}}},
    };
    for (const auto& [name, args] : calls) {
        auto result = dispatch(name, args, context);
        EXPECT_EQ(result.status, DispatchStatus::command_failed) << name;
        EXPECT_TRUE(result.message.ends_with("Invalid argument (os error 22)")) << name << ": " << result.message;
    }
    EXPECT_EQ(testing::read_bytes(folder / "a.md"), "a") << "the shorter path was not written";
    EXPECT_FALSE(state.current_path().has_value());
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
             // Creates, writes, renames over and changes the mode of a neighbour, so several kinds
             // of record arrive from the watched folder under other names.
             write_bytes(folder / "other.md", "x");
             write_bytes(folder / ".tmp", "x");
             ::rename((folder / ".tmp").c_str(), (folder / "other.md").c_str());
             ::chmod((folder / "other.md").c_str(), 0600);
         }},
        {"a file of the same name in a subfolder",
         [](const TempFolder& folder, const std::string&) {
             std::filesystem::create_directory(folder / "sub");
             // Has the document's file name but another folder, so a match on the last component
             // alone would report it.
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
    // An unlink followed by a creation gives one event, not two; the file is created empty so that
    // no write adds to it.
    EXPECT_EQ(recorder->settle(1), std::vector<std::string>{changed(doc)}) << "the removal sent nothing";

    ASSERT_EQ(::rename(doc.c_str(), (folder / "moved.md").c_str()), 0);
    // The recorder was not cleared, so the list holds the event from the creation above and one
    // for the rename. The new name, moved.md, must not appear.
    EXPECT_EQ(recorder->settle(2), (std::vector<std::string>{changed(doc), changed(doc)}))
        << "renaming away matches by the old name, once";
}

TEST(WatchFile, SwitchingDocumentsLeavesThePreviousOneUnwatched)
{
    // In the same folder, changes to the first document still reach the folder being watched and
    // have to be filtered by name; in another folder the old watch itself has to be gone.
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
        // Both watches report to the same recorder, so an event from the first one would land in
        // the list compared below.
        ASSERT_TRUE(watch_document(b, state, recorder->emit()).ok());
        // Changes the document that was left before touching the current one, so a leftover watch
        // would add its path to the list.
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

    // The parent folder does not exist, which makes the watch itself fail and not merely the
    // lookup of the file.
    std::string missing = folder / "no-such-folder/x.md";
    auto result = watch_document(missing, state, recorder->emit());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Input watch path is neither a file nor a directory.");
    // The current path moves to the new document even though events still come for the old one, so
    // the two can differ after a failure.
    EXPECT_EQ(state.current_path(), std::filesystem::path(missing)) << "set before the watch is attempted";

    ::chmod(doc.c_str(), 0600);
    EXPECT_EQ(recorder->settle(1), std::vector<std::string>{changed(doc)}) << "the old watch goes on";
}

TEST(WatchFile, FailureTexts)
{
    TempFolder folder;
    std::string odd = folder.path().string() + "/we\"ird\\name";
    write_bytes(odd, "a file, not a folder");
    // The message shows the folder as a quoted string with quotes and backslashes escaped:
    // we"ird\name is written we\"ird\\name.
    std::string escaped = folder.path().string() + "/we\\\"ird\\\\name";
    struct Row {
        std::string path;
        std::string error;
        bool sets_current_path;
    };
    // A path without a parent is refused before the current path is set; in the other two rows it
    // is set first and the watch fails afterwards. A missing folder and a regular file in the
    // folder's place give different texts.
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
    // Root is not held back by permission bits, so the privileges must be dropped first, and that
    // is done in a child process to leave the test runner's own untouched. The result comes back
    // as a string and is compared in the parent.
    std::string answer = run_in_child([&] {
        // A failure to drop them becomes the answer itself, so the comparison below fails and
        // shows the reason.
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
    // Used when the kernel's setting cannot be read; otherwise the real limit decides how many
    // changes are needed to overflow the queue.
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
    // A shared_future can be copied along with the callback and waited on repeatedly. Once the
    // gate is open, later emissions pass straight through.
    std::shared_future<void> opened = gate->get_future().share();
    EmitFn record = recorder->emit();
    EmitFn held = [record, opened](std::string_view event, Json payload) {
        // Recorded before waiting, so the test can see that the thread has reached the gate.
        record(event, payload);
        opened.wait();
    };
    AppState state;
    ASSERT_TRUE(watch_document(doc, state, held).ok());
    ::chmod(doc.c_str(), 0600);
    // The flood must not start earlier: until the thread is held in the callback it could keep
    // draining the queue, which would then never fill.
    ASSERT_TRUE(recorder->wait_for(1));
    // Files alternate on each step and the mode on every second one: steps 0 and 1 set 0600 on
    // both files, 2 and 3 set 0644, 4 and 5 set 0600 again. So neighbouring records differ and
    // each chmod really changes the mode. The extra 100 push past the limit.
    for (size_t i = 0; i < queue_limit + 100; ++i)
        ::chmod(others[i % 2].c_str(), (i / 2) % 2 ? 0644 : 0600);
    gate->set_value();
    // The first event is the document's own mode change and the second stands for the overflow;
    // none of the flood concerned the document.
    EXPECT_EQ(recorder->settle(2), (std::vector<std::string>{changed(doc), changed(doc)}))
        << "changes may have been lost: one reload";
}

// Linux keeps one entry per thread of the process in this directory, so counting them gives the
// number of live threads.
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
    // Taken before the first watch, so the threads started below are those in excess of it.
    size_t before = thread_count();
    auto recorder = Recorder::make();
    {
        AppState state;
        // Each call replaces the watcher before it, so four are released inside the loop and the
        // fifth by the null replacement.
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(watch_document(doc, state, recorder->emit()).ok());
        state.replace_watcher(nullptr);
    }
    write_in_place(doc, 0);
    // No event is expected, so this only waits the fixed pause and checks that the list is still
    // empty.
    EXPECT_EQ(recorder->settle(0), std::vector<std::string>{});
    // The threads end some time after their watchers are released, so the count is polled, for up
    // to 100 times 20 ms, about 2 seconds.
    for (int attempt = 0; attempt < 100 && thread_count() > before; ++attempt)
        std::this_thread::sleep_for(20ms);
    // At most: a thread released by an earlier case may end meanwhile too.
    EXPECT_LE(thread_count(), before) << "each released watcher's thread ends on its own";
}

}  // namespace
}  // namespace tessary::core
