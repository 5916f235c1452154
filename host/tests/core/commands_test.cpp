#include "commands.h"

#include <cerrno>

#include "system_error.h"
#include "test_support.h"

namespace tessary::core {
namespace {

using testing::TempFolder;
using testing::write_bytes;

struct Fixture {
    AppState state;
    CommandContext context{state, nullptr, {"prog"}};
};

TEST(SystemErrorText, IsTheSystemSentenceWithTheCode)
{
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
        {"read_md", {{"path", 42}}, DispatchStatus::bad_arguments,
         "invalid args for command read_md: key path must be a string"},
        {"read_md", Json::object(), DispatchStatus::bad_arguments, "invalid args for command read_md: missing key path"},
        {"read_md", {{"Path", target}}, DispatchStatus::bad_arguments,
         "invalid args for command read_md: missing key path"},
        {"read_md", Json::array({target}), DispatchStatus::bad_arguments,
         "invalid args for command read_md: missing key path"},
        {"write_md", {{"path", target}}, DispatchStatus::bad_arguments,
         "invalid args for command write_md: missing key content"},
        {"write_md", {{"path", target}, {"content", nullptr}}, DispatchStatus::bad_arguments,
         "invalid args for command write_md: key content must be a string"},
        {"list_dir", {{"path", Json::array()}}, DispatchStatus::bad_arguments,
         "invalid args for command list_dir: key path must be a string"},
        {"open_new_window", Json::object(), DispatchStatus::bad_arguments,
         "invalid args for command open_new_window: missing key path"},
        {"watch_file", {{"path", true}}, DispatchStatus::bad_arguments,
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
        {"write_md", {{"path", cut}, {"content", "overwritten"}},
         "Failed to write " + cut + ": Invalid argument (os error 22)"},
        {"list_dir", {{"path", folder.path().string() + std::string("\0", 1)}}, "Invalid argument (os error 22)"},
        {"open_new_window", {{"path", cut}}, "Invalid argument (os error 22)"},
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
    const std::pair<const char*, Json> calls[] = {
        {"get_initial_path", Json::object()},
        {"frontend_ready", nullptr},  // not an object: fine without arguments
        {"start_in_edit", Json::object()},
        {"start_zoom", Json::object()},
        {"read_md", {{"path", folder / "doc.md"}, {"extra", 1}}},  // extra keys ignored
        {"write_md", {{"path", folder / "new.md"}, {"content", "x"}}},
        {"list_dir", {{"path", folder.path().string()}}},
        {"watch_file", {{"path", folder / "doc.md"}}},
        {"find_recovery", {{"path", folder / "doc.md"}}},
        {"path_exists", {{"path", folder / "doc.md"}}},
    };
    for (const auto& [name, args] : calls) {
        Fixture fixture;
        EXPECT_EQ(dispatch(name, args, fixture.context).status, DispatchStatus::ok) << name;
    }
    // open_new_window would start this test binary again; it is covered
    // through spawn_detached.
    auto names = command_names();
    EXPECT_EQ(names.size(), 17u);
    EXPECT_NE(std::find(names.begin(), names.end(), "open_new_window"), names.end());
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
    EXPECT_EQ(dispatch("read_md", {{"path", folder / "doc.md"}}, fixture.context).value, "# Title\r\n");

    DispatchResult listing = dispatch("list_dir", {{"path", folder / "doc.md"}}, fixture.context);
    ASSERT_EQ(listing.status, DispatchStatus::ok);
    EXPECT_EQ(listing.value.dump(),
              Json({{"dir", folder.path().string()},
                    {"parent", folder.path().parent_path().string()},
                    {"entries", Json::array({Json({{"name", "doc.md"},
                                                   {"path", folder / "doc.md"},
                                                   {"is_dir", false}})})}})
                  .dump())
        << "keys in the documented order";
}

TEST(Dispatch, StartZoomAnswersNullForNonFiniteFactors)
{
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
    EXPECT_EQ(changed.at("identity"),
              dispatch("read_md", asked, fixture.context).value.at("identity"));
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
    std::string sent = folder.path().string() + "//./missing.md";
    DispatchResult result = dispatch("read_md", {{"path", sent}}, fixture.context);
    EXPECT_EQ(result.status, DispatchStatus::command_failed);
    EXPECT_EQ(result.message, "Failed to read " + sent + ": No such file or directory (os error 2)");
}

TEST(CheckArguments, AnswersAsDispatchWouldWithoutRunningTheCommand)
{
    TempFolder folder;
    std::string target = folder / "untouched.md";
    EXPECT_FALSE(check_arguments("write_md", {{"path", target}, {"content", "x"}}));
    EXPECT_FALSE(std::filesystem::exists(target)) << "a check must not write";

    auto missing = check_arguments("write_md", {{"path", target}});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, DispatchStatus::bad_arguments);
    EXPECT_EQ(missing->message, "invalid args for command write_md: missing key content");

    auto unknown = check_arguments("write", Json::object());
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, DispatchStatus::unknown_command);
}

TEST(Dispatch, PathExistsAnswersWhetherTheNameIsTaken)
{
    TempFolder folder;
    write_bytes(folder / "doc.html", "old");
    std::filesystem::create_directory(folder / "sub");
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling.html");
    struct Row {
        std::filesystem::path path;
        bool taken;
        const char* reason;
    };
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

}  // namespace
}  // namespace tessary::core
