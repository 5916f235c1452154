/*
 * Tests a store that keeps unsaved text per document path as files in a folder, first directly and
 * then through the commands the page uses. The store gets its time and its log from callbacks, so
 * the tests set the clock by hand and count the log lines. A restart of the app is played by
 * opening another store on the same folder, which has to read back what the earlier one wrote.
 */
#include "draft_store.h"

#include <vector>

#include "commands.h"
#include "test_support.h"

namespace tessary::core {
namespace {

using testing::TempFolder;
using testing::write_bytes;

// Must outlive the stores it opens and stay where it is, because their callbacks hold its address.
// Changing now between two puts gives them different times.
struct Clocked {
    long long now = 1000;
    std::vector<std::string> log;

    DraftStore open(const std::filesystem::path& folder)
    {
        return DraftStore(folder, [this] { return now; }, [this](const std::string& line) { log.push_back(line); });
    }
};

// Counts draft files by their ending, so other files in the folder do not matter.
size_t files_in(const std::filesystem::path& folder)
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().string().ends_with(".draft.json"))
            ++count;
    return count;
}

TEST(DraftStore, KeepsADraftPerPathAcrossARestartUntilRemoved)
{
    TempFolder folder;
    // Neither of these two folders exists yet, so the store has to create the whole path.
    auto drafts_folder = folder.path() / "state" / "drafts";
    Clocked clock;
    {
        DraftStore store = clock.open(drafts_folder);
        ASSERT_TRUE(store.put("/docs/a.md", "unsaved A \xE4\xB8\xAD").ok());
        clock.now = 2000;
        // The empty path is a key like any other and holds text typed before there is a document.
        ASSERT_TRUE(store.put("", "typed with no document").ok());
        ASSERT_TRUE(store.put("/docs/a.md", "unsaved A, later").ok());
        auto a = store.get("/docs/a.md");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->content, "unsaved A, later");
        EXPECT_TRUE(a->this_run);
        EXPECT_FALSE(store.get("/docs/b.md"));
    }
    // The next run of the app: the drafts come back as from an earlier run.
    DraftStore again = clock.open(drafts_folder);
    auto a = again.get("/docs/a.md");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->content, "unsaved A, later");
    // The second put for this path replaced the first, text and time alike: 2000, not 1000.
    EXPECT_EQ(a->saved_at_ms, 2000);
    EXPECT_FALSE(a->this_run);
    EXPECT_EQ(again.get("")->content, "typed with no document");
    // Saved or discarded: gone from memory and from disk.
    again.remove("/docs/a.md");
    EXPECT_FALSE(again.get("/docs/a.md"));
    // A fresh store knows only what is on disk, so this shows that the file went too and not just
    // the entry in memory. The one file counted next is the draft under the empty path.
    EXPECT_FALSE(clock.open(drafts_folder).get("/docs/a.md"));
    EXPECT_EQ(files_in(drafts_folder), 1u);
    EXPECT_TRUE(clock.log.empty());
}

TEST(DraftStore, IsBoundedInNumberAndSize)
{
    TempFolder folder;
    Clocked clock;
    DraftStore store = clock.open(folder.path());
    // The <= makes one draft more than allowed, with rising times from 1000, so number 0 is the
    // oldest when the last put needs room.
    for (size_t i = 0; i <= DraftStore::max_drafts; ++i) {
        clock.now = 1000 + static_cast<long long>(i);
        ASSERT_TRUE(store.put("/docs/" + std::to_string(i) + ".md", "text").ok());
    }
    EXPECT_FALSE(store.get("/docs/0.md")) << "the oldest gives way";
    EXPECT_TRUE(store.get("/docs/1.md"));
    EXPECT_TRUE(store.get("/docs/" + std::to_string(DraftStore::max_drafts) + ".md"));
    EXPECT_EQ(files_in(folder.path()), DraftStore::max_drafts);

    auto too_large = store.put("/docs/big.md", std::string(DraftStore::max_draft_bytes + 1, 'x'));
    EXPECT_FALSE(too_large.ok());
    EXPECT_FALSE(store.get("/docs/big.md"));
}

TEST(DraftStore, ABrokenDraftFileIsIgnoredWithALogLine)
{
    TempFolder folder;
    Clocked clock;
    {
        DraftStore store = clock.open(folder.path());
        ASSERT_TRUE(store.put("/docs/good.md", "kept").ok());
    }
    // Three kinds of damage: JSON cut short, valid JSON that is not an object, and a complete
    // record whose file name does not belong to its path. Each costs one log line; notes.txt is
    // passed over silently, hence three lines and not four.
    write_bytes(folder / "0000000000000001.draft.json", "{\"path\": \"/docs/cut.md\", \"content\": \"trunc");
    write_bytes(folder / "0000000000000002.draft.json", "[1, 2]");
    write_bytes(folder / "0000000000000003.draft.json", "{\"path\": \"/docs/x.md\", \"content\": \"x\", \"saved_at\": 1}");
    write_bytes(folder / "notes.txt", "not a draft at all");
    DraftStore store = clock.open(folder.path());
    EXPECT_EQ(store.get("/docs/good.md")->content, "kept");
    EXPECT_FALSE(store.get("/docs/cut.md"));
    EXPECT_FALSE(store.get("/docs/x.md")) << "a record under another path's file name";
    ASSERT_EQ(clock.log.size(), 3u);
    // Directory order is not fixed, so only wording that fits whichever file came first is
    // checked.
    EXPECT_NE(clock.log[0].find("ignoring broken draft"), std::string::npos) << clock.log[0];
}

TEST(DraftStore, CommandsHandDraftsToAndFromThePage)
{
    TempFolder folder;
    AppState state;
    // The clock stands at 42, which is the saved_at expected below.
    state.attach_drafts(std::make_unique<DraftStore>(folder.path(), [] { return 42LL; }, nullptr));
    CommandContext context{state, nullptr, {"prog"}};
    EXPECT_EQ(dispatch("read_draft", {{"path", "/a.md"}}, context).value, nullptr);
    EXPECT_EQ(dispatch("save_draft", {{"path", "/a.md"}, {"content", "mine"}}, context).status, DispatchStatus::ok);
    // Compared as text, so the names and types of the fields handed to the page are fixed here;
    // the keys come out in alphabetical order.
    EXPECT_EQ(dispatch("read_draft", {{"path", "/a.md"}}, context).value.dump(),
              R"({"content":"mine","saved_at":42,"this_run":true})");
    EXPECT_EQ(dispatch("discard_draft", {{"path", "/a.md"}}, context).status, DispatchStatus::ok);
    EXPECT_EQ(dispatch("read_draft", {{"path", "/a.md"}}, context).value, nullptr);
}

}  // namespace
}  // namespace tessary::core
