#include "launch_preread.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "commands.h"
#include "file_identity.h"
#include "system_error.h"
#include "test_support.h"

namespace tessary::core {
namespace {

using testing::TempFolder;
using testing::write_bytes;

const std::string launch_text = "# Launch\n\nread before the page asked\n";
const std::string other_text = "# Other\n\nwritten after the launch read\n";

// The same length as launch_text, so only the times and the inode tell.
std::string same_length_text() { return std::string(launch_text.size(), 'x'); }

void put_times_back(const std::string& path, const struct stat& before)
{
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(LaunchPreread, HandsOverTheLaunchTextOnceWhenTheFileIsUntouched)
{
    TempFolder folder;
    std::string path = folder / "launch.md";
    write_bytes(path, launch_text);
    LaunchPreread preread;
    preread.start(path);
    auto taken = preread.take(path);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->content, launch_text);
    EXPECT_EQ(taken->identity, file_identity(path, launch_text));
    EXPECT_FALSE(preread.take(path).has_value()) << "the text is handed over only once";
}

// Each change comes after the launch read is over: the text read then must
// not be handed over for a file that is no longer what was read.
TEST(LaunchPreread, GivesNothingForAFileChangedSinceTheRead)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& path, const TempFolder& folder)> change;
    };
    const Case cases[] = {
        {"rewritten in place, another length",
         [](const std::string& path, const TempFolder&) { write_bytes(path, other_text); }},
        {"rewritten in place, same length, times put back",
         [](const std::string& path, const TempFolder&) {
             struct stat before {};
             ::stat(path.c_str(), &before);
             write_bytes(path, same_length_text());
             put_times_back(path, before);
         }},
        {"another file renamed over it, same length and times",
         [](const std::string& path, const TempFolder& folder) {
             struct stat before {};
             ::stat(path.c_str(), &before);
             std::string replacement = folder / "replacement.md";
             write_bytes(replacement, same_length_text());
             put_times_back(replacement, before);
             ASSERT_EQ(std::rename(replacement.c_str(), path.c_str()), 0);
         }},
        {"removed", [](const std::string& path, const TempFolder&) { ASSERT_EQ(std::remove(path.c_str()), 0); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        TempFolder folder;
        std::string path = folder / "launch.md";
        write_bytes(path, launch_text);
        LaunchPreread preread;
        preread.start(path);
        preread.wait_for_read();
        each.change(path, folder);
        EXPECT_FALSE(preread.take(path).has_value());
    }
}

TEST(LaunchPreread, AFirstReadOfAnotherPathEndsTheHandOver)
{
    TempFolder folder;
    std::string path = folder / "launch.md";
    write_bytes(path, launch_text);
    LaunchPreread preread;
    preread.start(path);
    EXPECT_FALSE(preread.take(folder / "other.md").has_value());
    EXPECT_FALSE(preread.take(path).has_value());
}

TEST(LaunchPreread, AnUnreadableLaunchDocumentIsLeftToTheReadItself)
{
    TempFolder folder;
    std::string missing = folder / "missing.md";
    LaunchPreread preread;
    preread.start(missing);
    EXPECT_FALSE(preread.take(missing).has_value());
    LaunchPreread never_started;
    EXPECT_FALSE(never_started.take(missing).has_value());
}

// Through the command: whatever happened to the file after the launch read,
// read_md answers what it holds now, and its errors read as without the
// pre-read.
TEST(LaunchPreread, ReadAnswersTheFileAsItIsNow)
{
    TempFolder folder;
    std::string path = folder / "launch.md";
    write_bytes(path, launch_text);
    AppState state;
    LaunchPreread preread;
    CommandContext context{state, nullptr, {"prog"}, &preread};
    preread.start(path);
    preread.wait_for_read();
    write_bytes(path, other_text);
    auto answer = dispatch("read_md", {{"path", path}, {"identity", true}}, context);
    ASSERT_EQ(answer.status, DispatchStatus::ok) << answer.message;
    EXPECT_EQ(answer.value["content"], other_text);
    EXPECT_EQ(answer.value["identity"], file_identity(path, other_text));

    std::string gone = folder / "gone.md";
    write_bytes(gone, launch_text);
    LaunchPreread second;
    CommandContext second_context{state, nullptr, {"prog"}, &second};
    second.start(gone);
    second.wait_for_read();
    std::remove(gone.c_str());
    auto failed = dispatch("read_md", {{"path", gone}}, second_context);
    EXPECT_EQ(failed.status, DispatchStatus::command_failed);
    EXPECT_EQ(failed.message, "Failed to read " + gone + ": " + system_error_text(ENOENT));
}

TEST(LaunchPreread, ReadWithoutIdentityGivesTheBareLaunchText)
{
    TempFolder folder;
    std::string path = folder / "launch.md";
    write_bytes(path, launch_text);
    AppState state;
    LaunchPreread preread;
    CommandContext context{state, nullptr, {"prog"}, &preread};
    preread.start(path);
    auto plain = dispatch("read_md", {{"path", path}}, context);
    EXPECT_EQ(plain.value, Json(launch_text));
}

}  // namespace
}  // namespace tessary::core
