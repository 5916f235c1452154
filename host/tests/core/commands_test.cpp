#include "commands.h"

#include <cerrno>

#include "document_file.h"
#include "launch_directory.h"
#include "system_error.h"
#include "test_support.h"
#include "unicode_text.h"

namespace tessary::core {
namespace {

using testing::TempFolder;
using testing::write_bytes;

// The context works on the state beside it, so a test can set or inspect state directly and see
// the effect through dispatch. state has to stay the first member: members are initialised in
// order of declaration and context is built from it.
struct Fixture {
    AppState state;
    CommandContext context{state, nullptr, {"prog"}};
};

TEST(SystemErrorText, IsTheSystemSentenceWithTheCode)
{
    // The codes are Linux errno values, ENOENT being 2 and EACCES 13.
    EXPECT_EQ(system_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(system_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(Dispatch, RejectsUnknownNamesAndBadArgumentsBeforeRunning)
{
    TempFolder folder;
    std::string target = folder / "never.md";
    struct Row {
        const char* name;
        Json args;
        DispatchStatus status;
        std::string message;
    };
    const Row rows[] = {
        {"Read_md", {{"path", target}}, DispatchStatus::unknown_command, "unknown command: Read_md"},
        {"read_md ", {{"path", target}}, DispatchStatus::unknown_command, "unknown command: read_md "},
        {"", Json::object(), DispatchStatus::unknown_command, "unknown command: "},
        {"read_md",
         {{"path", 42}},
         DispatchStatus::bad_arguments,
         "invalid args for command read_md: key path must be a string"},
        {"read_md", Json::object(), DispatchStatus::bad_arguments,
         "invalid args for command read_md: missing key path"},
        {"read_md",
         {{"Path", target}},
         DispatchStatus::bad_arguments,
         "invalid args for command read_md: missing key path"},
        {"read_md", Json::array({target}), DispatchStatus::bad_arguments,
         "invalid args for command read_md: missing key path"},
        {"write_md",
         {{"path", target}},
         DispatchStatus::bad_arguments,
         "invalid args for command write_md: missing key content"},
        {"write_md",
         {{"path", target}, {"content", nullptr}},
         DispatchStatus::bad_arguments,
         "invalid args for command write_md: key content must be a string"},
        {"list_dir",
         {{"path", Json::array()}},
         DispatchStatus::bad_arguments,
         "invalid args for command list_dir: key path must be a string"},
        {"open_new_window", Json::object(), DispatchStatus::bad_arguments,
         "invalid args for command open_new_window: missing key path"},
        {"watch_file",
         {{"path", true}},
         DispatchStatus::bad_arguments,
         "invalid args for command watch_file: key path must be a string"},
    };
    for (const Row& row : rows) {
        Fixture fixture;
        DispatchResult result = dispatch(row.name, row.args, fixture.context);
        EXPECT_EQ(result.status, row.status) << row.name << " " << row.args.dump();
        EXPECT_EQ(result.message, row.message) << row.name << " " << row.args.dump();
        EXPECT_FALSE(fixture.state.current_path()) << "nothing ran: " << row.name;
    }
    EXPECT_FALSE(std::filesystem::exists(target)) << "no rejected write ran";
}

TEST(Dispatch, APathWithANulByteTouchesNoFile)
{
    // the system would stop reading the path at the NUL: "victim\0.md" names "victim"
    TempFolder folder;
    std::string victim = folder / "victim";
    write_bytes(victim, "kept");
    const std::string cut = victim + std::string("\0.md", 4);
    struct Row {
        const char* name;
        Json args;
        std::string message;
    };
    const Row rows[] = {
        {"read_md", {{"path", cut}}, "Failed to read " + cut + ": Invalid argument (os error 22)"},
        {"write_md",
         {{"path", cut}, {"content", "overwritten"}},
         "Failed to write " + cut + ": Invalid argument (os error 22)"},
        {"list_dir", {{"path", folder.path().string() + std::string("\0", 1)}}, "Invalid argument (os error 22)"},
        {"open_new_window", {{"path", cut}}, "Invalid argument (os error 22)"},
        {"path_exists", {{"path", cut}}, "Invalid argument (os error 22)"},
    };
    for (const Row& row : rows) {
        Fixture fixture;
        DispatchResult result = dispatch(row.name, row.args, fixture.context);
        EXPECT_EQ(result.status, DispatchStatus::command_failed) << row.name;
        EXPECT_EQ(result.message, row.message) << row.name;
    }
    EXPECT_EQ(testing::read_bytes(victim), "kept");
}

TEST(Dispatch, EveryCommandIsReachableByItsExactName)
{
    TempFolder folder;
    write_bytes(folder / "doc.md", "text");
    write_bytes(folder / "dot.gif", "GIF89a");
    const std::pair<const char*, Json> calls[] = {
        {"get_initial_path", Json::object()},
        {"frontend_ready", nullptr},  // not an object: fine without arguments
        {"start_in_edit", Json::object()},
        {"start_zoom", Json::object()},
        {"start_untitled", Json::object()},
        {"read_md", {{"path", folder / "doc.md"}, {"extra", 1}}},  // extra keys ignored
        {"write_md", {{"path", folder / "new.md"}, {"content", "x"}}},
        {"list_dir", {{"path", folder.path().string()}}},
        {"watch_file", {{"path", folder / "doc.md"}}},
        {"find_recovery", {{"path", folder / "doc.md"}}},
        {"path_exists", {{"path", folder / "doc.md"}}},
        {"read_image", {{"path", folder / "dot.gif"}}},
    };
    for (const auto& [name, args] : calls) {
        Fixture fixture;
        EXPECT_EQ(dispatch(name, args, fixture.context).status, DispatchStatus::ok) << name;
    }
    // open_new_window would start this test binary again; it is covered
    // through spawn_detached.
    auto names = command_names();
    EXPECT_EQ(names.size(), 22u);
    for (const char* spawning : {"open_new_window", "open_untitled_window"})
        EXPECT_NE(std::find(names.begin(), names.end(), spawning), names.end()) << spawning;
}

TEST(Dispatch, ValuesHaveTheDocumentedShapes)
{
    TempFolder folder;
    write_bytes(folder / "doc.md", "# Title\r\n");
    Fixture fixture;
    fixture.context.arguments = {"prog", "--zoom=1.5", "--edit"};

    EXPECT_EQ(dispatch("get_initial_path", {}, fixture.context).value, nullptr);
    EXPECT_EQ(dispatch("frontend_ready", {}, fixture.context).value, nullptr);
    EXPECT_EQ(dispatch("start_in_edit", {}, fixture.context).value, true);
    EXPECT_EQ(dispatch("start_zoom", {}, fixture.context).value, 1.5);
    EXPECT_EQ(dispatch("start_untitled", {}, fixture.context).value, false);
    EXPECT_EQ(dispatch("read_md", {{"path", folder / "doc.md"}}, fixture.context).value, "# Title\r\n");

    DispatchResult listing = dispatch("list_dir", {{"path", folder / "doc.md"}}, fixture.context);
    ASSERT_EQ(listing.status, DispatchStatus::ok);
    EXPECT_EQ(
        listing.value.dump(),
        Json({{"dir", folder.path().string()},
              {"parent", folder.path().parent_path().string()},
              {"entries", Json::array({Json({{"name", "doc.md"}, {"path", folder / "doc.md"}, {"is_dir", false}})})}})
            .dump())
        << "keys in the documented order";
}

TEST(Dispatch, StartZoomAnswersNullForNonFiniteFactors)
{
    // JSON has no infinity or NaN, so those become null. 1e999 is too large for a double and ends
    // the same way. Without the option the answer is 0.0, and -2 passes through, so no range is
    // enforced at this point.
    const std::pair<std::vector<std::string>, Json> rows[] = {
        {{"prog"}, 0.0},
        {{"prog", "--zoom=inf"}, nullptr},
        {{"prog", "--zoom=NaN"}, nullptr},
        {{"prog", "--zoom=-INFINITY"}, nullptr},
        {{"prog", "--zoom=1e999"}, nullptr},
        {{"prog", "--zoom=-2"}, -2.0},
    };
    for (const auto& [arguments, expected] : rows) {
        Fixture fixture;
        fixture.context.arguments = arguments;
        DispatchResult result = dispatch("start_zoom", {}, fixture.context);
        EXPECT_EQ(result.status, DispatchStatus::ok);
        EXPECT_EQ(result.value, expected) << arguments.back();
    }
}

TEST(Dispatch, InitialPathStaysUntilAWatchReplacesIt)
{
    TempFolder folder;
    write_bytes(folder / "a.md", "a");
    write_bytes(folder / "b.md", "b");
    Fixture fixture;
    fixture.state.set_current_path(folder / "a.md");
    // Asked twice on purpose: the second call would answer null if the first had emptied the
    // state.
    EXPECT_EQ(dispatch("get_initial_path", {}, fixture.context).value, folder / "a.md");
    EXPECT_EQ(dispatch("get_initial_path", {}, fixture.context).value, folder / "a.md") << "copied, not taken";
    ASSERT_EQ(dispatch("watch_file", {{"path", folder / "b.md"}}, fixture.context).status, DispatchStatus::ok);
    EXPECT_EQ(dispatch("get_initial_path", {}, fixture.context).value, folder / "b.md");
}

TEST(Dispatch, WatchAnswersTheIdentityOfTheFileOnceWatched)
{
    TempFolder folder;
    write_bytes(folder / "doc.md", "read");
    Fixture fixture;
    const Json asked = {{"path", folder / "doc.md"}, {"identity", true}};
    Json read = dispatch("read_md", asked, fixture.context).value;
    EXPECT_EQ(dispatch("watch_file", {{"path", folder / "doc.md"}}, fixture.context).value, nullptr)
        << "without the flag the answer stays bare";
    EXPECT_EQ(dispatch("watch_file", asked, fixture.context).value, Json({{"identity", read.at("identity")}}));

    write_bytes(folder / "doc.md", "written after the read");
    Json changed = dispatch("watch_file", asked, fixture.context).value;
    EXPECT_EQ(changed.at("identity"), dispatch("read_md", asked, fixture.context).value.at("identity"));
    EXPECT_NE(changed.at("identity"), read.at("identity"));

    std::filesystem::remove(folder / "doc.md");
    DispatchResult gone = dispatch("watch_file", asked, fixture.context);
    ASSERT_EQ(gone.status, DispatchStatus::ok) << gone.message;
    EXPECT_EQ(gone.value, Json({{"identity", nullptr}}));
}

TEST(Dispatch, MissingFileErrorNamesThePathAsSent)
{
    TempFolder folder;
    Fixture fixture;
    // The doubled slash and the "." name the same file as the plain path. They are there to show
    // that the message repeats the caller's spelling and not a tidied form.
    std::string sent = folder.path().string() + "//./missing.md";
    DispatchResult result = dispatch("read_md", {{"path", sent}}, fixture.context);
    EXPECT_EQ(result.status, DispatchStatus::command_failed);
    EXPECT_EQ(result.message, "Failed to read " + sent + ": No such file or directory (os error 2)");
}

TEST(CheckArguments, AnswersAsDispatchWouldWithoutRunningTheCommand)
{
    TempFolder folder;
    std::string target = folder / "untouched.md";
    // An empty result means that the arguments are acceptable; otherwise it holds the
    // DispatchResult to answer with.
    EXPECT_FALSE(check_arguments("write_md", {{"path", target}, {"content", "x"}}));
    EXPECT_FALSE(std::filesystem::exists(target)) << "a check must not write";

    auto missing = check_arguments("write_md", {{"path", target}});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, DispatchStatus::bad_arguments);
    EXPECT_EQ(missing->message, "invalid args for command write_md: missing key content");

    // "write" is only the beginning of write_md, and a partial name does not match.
    auto unknown = check_arguments("write", Json::object());
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, DispatchStatus::unknown_command);
}

TEST(Dispatch, PathExistsAnswersWhetherTheNameIsTaken)
{
    TempFolder folder;
    write_bytes(folder / "doc.html", "old");
    std::filesystem::create_directory(folder / "sub");
    // The target does not exist, so a check that follows links would call this name free.
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling.html");
    struct Row {
        std::filesystem::path path;
        bool taken;
        const char* reason;
    };
    // The last two rows cannot be looked up at all, one because a parent is a file and one because
    // a parent is missing. Both count as a free name with status ok, not as a failed command.
    for (const Row& row : {
             Row{folder / "doc.html", true, "a file"},
             Row{folder / "sub", true, "a folder"},
             Row{folder / "dangling.html", true, "a link to nothing still takes the name"},
             Row{folder / "free.html", false, "a free name"},
             Row{std::filesystem::path(folder / "doc.html") / "x.html", false, "under a file"},
             Row{std::filesystem::path(folder / "gone") / "x.html", false, "in a folder that does not exist"},
         }) {
        Fixture fixture;
        DispatchResult result = dispatch("path_exists", {{"path", row.path.string()}}, fixture.context);
        ASSERT_EQ(result.status, DispatchStatus::ok) << row.reason << ": " << result.message;
        EXPECT_EQ(result.value, Json(row.taken)) << row.reason;
    }
}

// Every path argument reaches its command converted the same way, so the
// export's "is the name taken?" sees the same file as the read and the save.
TEST(Dispatch, PathExistsSeesTheFileReadAndWriteSee)
{
    TempFolder folder;
    const std::string native_name = "caf\xE9.html";  // Latin-1, not UTF-8
    write_bytes(folder / native_name, "old");
    const std::string sent = path_bytes_to_text(folder / native_name);
    Fixture fixture;
    ASSERT_EQ(dispatch("read_md", {{"path", sent}}, fixture.context).value, "old");
    EXPECT_EQ(dispatch("path_exists", {{"path", sent}}, fixture.context).value, Json(true));

    set_launch_directory(folder.path().string());
    EXPECT_EQ(dispatch("path_exists", {{"path", path_bytes_to_text(native_name)}}, fixture.context).value, Json(true))
        << "a relative name means the launch folder";
    set_launch_directory("");
}

TEST(WriteMd, RefusesWhatCouldNotBeOpenedAgainOrHasNoSurePlace)
{
    TempFolder folder;
    struct Row {
        Json args;
        std::string message;
        const char* reason;
    };
    const Row rows[] = {
        {{{"path", "notes.md"}, {"content", "x"}},
         "Failed to write notes.md: not an absolute path",
         "a relative path would land in whatever folder the app runs in"},
        {{{"path", "./a/../notes.md"}, {"content", "x"}},
         "Failed to write ./a/../notes.md: not an absolute path",
         "dots do not make it absolute"},
        {{{"path", folder / "big.md"}, {"content", std::string(document_size_limit + 1, 'x')}},
         "Failed to write " + (folder / "big.md") + ": text too large to save (65 MB; the limit is 64 MB)",
         "the app would refuse to open it again"},
    };
    for (const Row& row : rows) {
        Fixture fixture;
        DispatchResult result = dispatch("write_md", row.args, fixture.context);
        EXPECT_EQ(result.status, DispatchStatus::command_failed) << row.reason;
        EXPECT_EQ(result.message, row.message) << row.reason;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    Fixture fixture;
    auto largest = dispatch("write_md",
                            {{"path", folder / "largest.md"}, {"content", std::string(document_size_limit, 'x')}},
                            fixture.context);
    EXPECT_EQ(largest.status, DispatchStatus::ok) << "the read limit itself is still saved: " << largest.message;
}

TEST(WriteMd, CreateNewNeverReplacesAnExistingName)
{
    TempFolder folder;
    write_bytes(folder / "notes.md", "someone's notes");
    std::filesystem::create_symlink(folder / "nowhere.md", folder / "dangling.md");
    struct Row {
        std::string path;
        DispatchStatus status;
        std::string message;
        const char* reason;
    };
    const Row rows[] = {
        {folder / "notes.md", DispatchStatus::command_failed, "already exists", "a file has the name"},
        {folder / "dangling.md", DispatchStatus::command_failed, "already exists", "a link to nothing takes the name"},
        {folder / "fresh.md", DispatchStatus::ok, "", "a free name"},
        {folder / "gone/x.md", DispatchStatus::command_failed,
         "Failed to write " + (folder / "gone/x.md") + ": No such file or directory (os error 2)", "no such folder"},
    };
    for (const Row& row : rows) {
        Fixture fixture;
        DispatchResult result = dispatch(
            "write_md", {{"path", row.path}, {"content", "mine"}, {"create_new", true}, {"identity", true}},
            fixture.context);
        EXPECT_EQ(result.status, row.status) << row.reason << ": " << result.message;
        EXPECT_EQ(result.message, row.message) << row.reason;
        if (row.status == DispatchStatus::ok) {
            EXPECT_TRUE(result.value.is_string()) << "the identity of what was written";
        }
    }
    EXPECT_EQ(testing::read_bytes(folder / "notes.md"), "someone's notes");
    EXPECT_EQ(testing::read_bytes(folder / "fresh.md"), "mine");
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere.md")) << "not written through the link";
}

// Folder modes and a forked child without root: POSIX only.
#ifndef _WIN32
TEST(WriteMd, AFolderWithNoPlaceForARecoveryCopySaysSo)
{
    // The file may be written, but neither its folder nor the state folder
    // takes the copy of its old bytes an in-place save keeps first.
    TempFolder folder;
    std::filesystem::create_directory(folder / "locked");
    std::string doc = folder / "locked/doc.md";
    write_bytes(doc, "old");
    ::chmod(doc.c_str(), 0666);
    std::filesystem::create_directory(folder / "state");
    ::chmod((folder / "locked").c_str(), 0555);
    ::chmod((folder / "state").c_str(), 0555);
    std::string answer = testing::run_in_child([&] {
        ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
        if (auto problem = testing::drop_root_privileges(); !problem.empty())
            return problem;
        Fixture fixture;
        return dispatch("write_md", {{"path", doc}, {"content", "new"}}, fixture.context).message;
    });
    EXPECT_EQ(answer, "Failed to write " + doc + ": no place for a recovery copy: Permission denied (os error 13)");
    EXPECT_EQ(testing::read_bytes(doc), "old");
}
#endif

}  // namespace
}  // namespace tessary::core
