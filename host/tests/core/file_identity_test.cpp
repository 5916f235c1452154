#include "file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "commands.h"
#include "test_support.h"

namespace tessary::core {
namespace {

using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

struct Fixture {
    // Declared ahead of the context, which is initialised from it: members are built in
    // declaration order.
    AppState state;
    CommandContext context{state, nullptr, {"prog"}};

    // Every call in a test shares the one state and goes through dispatch by command name, so
    // argument handling is tested along with the command.
    DispatchResult run(std::string_view name, Json args) { return dispatch(name, args, context); }
};

void set_modified(const std::string& path, const struct timespec& when)
{
    // utimensat takes the access time first and the modification time second; both get the same
    // value here, to the nanosecond.
    const struct timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct timespec modified_of(const std::string& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}

TEST(FileIdentity, ReadAnswersTheTextWithItsIdentityOnlyWhenAsked)
{
    TempFolder folder;
    std::string path = folder / "doc.md";
    write_bytes(path, "# Title\n");
    Fixture fixture;
    auto plain = fixture.run("read_md", {{"path", path}});
    EXPECT_EQ(plain.value, Json("# Title\n"));
    auto with = fixture.run("read_md", {{"path", path}, {"identity", true}});
    ASSERT_EQ(with.status, DispatchStatus::ok) << with.message;
    // Compared as a prefix at position 0, which also fixes the order of the two keys. The identity
    // opens with the content's length: "# Title\n" is 8 bytes, hence "8:". The next check covers
    // the rest of it.
    EXPECT_EQ(with.value.dump().find("{\"content\":\"# Title\\n\",\"identity\":\"8:"), 0u) << with.value.dump();
    EXPECT_EQ(with.value["identity"], file_identity(path, "# Title\n"));
}

TEST(FileIdentity, HashSeesEveryByte)
{
    const std::string texts[] = {"",         std::string(1, '\0'), std::string(2, '\0'), "a",        "b",
                                 "12345678", "12345679",           "123456789",          "223456789"};
    for (const auto& left : texts) {
        for (const auto& right : texts) {
            if (&left == &right)
                continue;
            EXPECT_NE(content_hash(left), content_hash(right)) << left.size() << " vs " << right.size();
        }
    }
}

// Another program's change between our read and our save, and whether the
// save must be refused.
TEST(FileIdentity, WriteRefusesWhenTheFileNoLongerHoldsWhatWasRead)
{
    struct Row {
        const char* name;
        void (*change)(const std::string& path);
        bool refused;
    };
    const Row rows[] = {
        {"nothing changed", [](const std::string&) {}, false},
        {"changed size", [](const std::string& path) { write_bytes(path, "original text, and more\n"); }, true},
        {"same size and time, other bytes",
         [](const std::string& path) {
             struct timespec before = modified_of(path);
             write_bytes(path, "ORIGINAL text\n");
             set_modified(path, before);
         },
         true},
        {"replaced by rename",
         [](const std::string& path) {
             write_bytes(path + ".new", "another program's text\n");
             ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
         },
         true},
        {"touched, bytes unchanged",
         [](const std::string& path) { set_modified(path, {.tv_sec = 1000000000, .tv_nsec = 5}); }, false},
        {"deleted", [](const std::string& path) { ::unlink(path.c_str()); }, false},
    };
    for (const Row& row : rows) {
        TempFolder folder;
        std::string path = folder / "doc.md";
        write_bytes(path, "original text\n");
        Fixture fixture;
        auto read = fixture.run("read_md", {{"path", path}, {"identity", true}});
        ASSERT_EQ(read.status, DispatchStatus::ok) << read.message;
        row.change(path);
        bool existed = std::filesystem::exists(path);
        std::string before = existed ? read_bytes(path) : "";
        auto write = fixture.run(
            "write_md",
            {{"path", path}, {"content", "mine\n"}, {"expected_identity", read.value["identity"]}, {"identity", true}});
        if (row.refused) {
            EXPECT_EQ(write.status, DispatchStatus::command_failed) << row.name;
            EXPECT_EQ(write.message, "Failed to write " + path + ": the file changed on disk since it was read")
                << row.name;
            EXPECT_EQ(read_bytes(path), before) << row.name << ": the other program's bytes stay";
        } else {
            ASSERT_EQ(write.status, DispatchStatus::ok) << row.name << ": " << write.message;
            EXPECT_EQ(read_bytes(path), "mine\n") << row.name;
        }
    }
}

TEST(FileIdentity, TheIdentityAfterOurSaveIsWhatTheNextReadReports)
{
    TempFolder folder;
    std::string path = folder / "doc.md";
    write_bytes(path, "one\n");
    Fixture fixture;
    auto read = fixture.run("read_md", {{"path", path}, {"identity", true}});
    auto saved = fixture.run(
        "write_md",
        {{"path", path}, {"content", "two\n"}, {"expected_identity", read.value["identity"]}, {"identity", true}});
    ASSERT_EQ(saved.status, DispatchStatus::ok) << saved.message;
    ASSERT_TRUE(saved.value.is_string());
    auto again = fixture.run("read_md", {{"path", path}, {"identity", true}});
    EXPECT_EQ(again.value["identity"], saved.value);
    // A second save from the identity of the first goes through; one from
    // the stale identity of the first read does not.
    EXPECT_EQ(
        fixture.run("write_md", {{"path", path}, {"content", "three\n"}, {"expected_identity", saved.value}}).status,
        DispatchStatus::ok);
    EXPECT_EQ(
        fixture.run("write_md", {{"path", path}, {"content", "four\n"}, {"expected_identity", read.value["identity"]}})
            .status,
        DispatchStatus::command_failed);
    EXPECT_EQ(read_bytes(path), "three\n");
    // Without the option a save is unconditional, as for the HTML export.
    EXPECT_EQ(fixture.run("write_md", {{"path", path}, {"content", "five\n"}}).value, Json(nullptr));
}

TEST(FileIdentity, AFileThatIsNoLongerTextCountsAsChanged)
{
    TempFolder folder;
    std::string path = folder / "doc.md";
    write_bytes(path, "text\n");
    Fixture fixture;
    auto read = fixture.run("read_md", {{"path", path}, {"identity", true}});
    write_bytes(path, "caf\xE9\n");
    auto write = fixture.run("write_md",
                             {{"path", path}, {"content", "x"}, {"expected_identity", read.value["identity"]}});
    EXPECT_EQ(write.message, "Failed to write " + path + ": the file changed on disk since it was read");
    EXPECT_EQ(read_bytes(path), "caf\xE9\n");
}

}  // namespace
}  // namespace tessary::core
