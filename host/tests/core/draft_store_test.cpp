#include "draft_store.h"

#include <vector>

#include "commands.h"
#include "document_file.h"
#include "test_support.h"

namespace tessary::core {
namespace {

using testing::TempFolder;
using testing::write_bytes;

struct Clocked {
    long long now = 1000;
    std::vector<std::string> log;

    std::unique_ptr<DraftStore> open(const std::filesystem::path& folder)
    {
        return std::make_unique<DraftStore>(
            folder, [this] { return now; }, [this](const std::string& line) { log.push_back(line); });
    }
};

size_t files_in(const std::filesystem::path& folder)
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().string().ends_with(".draft.json"))
            ++count;
    return count;
}

// Forked processes: POSIX only.
#ifndef _WIN32
// Another app process on the same drafts folder: forked, it writes its
// drafts with `work` and then stays alive (holding its owner lock) until
// killed, as a second window would.
class OtherProcess {
public:
    explicit OtherProcess(const std::function<void()>& work)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::alarm(60);
            work();
            [[maybe_unused]] ssize_t ignored = ::write(ready[1], "r", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (!started)
            throw std::runtime_error("the other process did not get ready");
    }
    ~OtherProcess() { kill(); }

    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};
#endif

TEST(DraftStore, KeepsADraftPerPathAcrossARestartUntilRemoved)
{
    TempFolder folder;
    auto drafts_folder = folder.path() / "state" / "drafts";
    Clocked clock;
    {
        auto store = clock.open(drafts_folder);
        ASSERT_TRUE(store->put("/docs/a.md", "unsaved A \xE4\xB8\xAD").ok());
        clock.now = 2000;
        ASSERT_TRUE(store->put("", "typed with no document").ok());
        ASSERT_TRUE(store->put("/docs/a.md", "unsaved A, later", "identity-of-a").ok());
        auto a = store->get("/docs/a.md");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->content, "unsaved A, later");
        EXPECT_EQ(a->base_identity, "identity-of-a");
        EXPECT_TRUE(a->this_run);
        EXPECT_FALSE(store->get("/docs/b.md"));
    }
    // The next run of the app (the first one's lock is gone with it): the
    // drafts come back as from an earlier run, with what they were based on.
    auto again = clock.open(drafts_folder);
    auto a = again->get("/docs/a.md");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->content, "unsaved A, later");
    EXPECT_EQ(a->saved_at_ms, 2000);
    EXPECT_EQ(a->base_identity, "identity-of-a");
    EXPECT_FALSE(a->this_run);
    EXPECT_EQ(again->get("")->content, "typed with no document");
    // Saved or discarded: gone from memory and from disk.
    again->remove("/docs/a.md");
    EXPECT_FALSE(again->get("/docs/a.md"));
    again.reset();
    EXPECT_FALSE(clock.open(drafts_folder)->get("/docs/a.md"));
    EXPECT_EQ(files_in(drafts_folder), 1u);
    EXPECT_TRUE(clock.log.empty());
}

TEST(DraftStore, IsBoundedInNumberAndKeepsTextsUpToTheDocumentLimit)
{
    TempFolder folder;
    Clocked clock;
    auto store = clock.open(folder.path());
    for (size_t i = 0; i <= DraftStore::max_drafts; ++i) {
        clock.now = 1000 + static_cast<long long>(i);
        ASSERT_TRUE(store->put("/docs/" + std::to_string(i) + ".md", "text").ok());
    }
    EXPECT_FALSE(store->get("/docs/0.md")) << "the oldest gives way";
    EXPECT_TRUE(store->get("/docs/1.md"));
    EXPECT_TRUE(store->get("/docs/" + std::to_string(DraftStore::max_drafts) + ".md"));
    EXPECT_EQ(files_in(folder.path()), DraftStore::max_drafts);

    // Any document the app opens can be protected: up to its read limit.
    ASSERT_EQ(DraftStore::max_draft_bytes, document_size_limit);
    auto largest = store->put("/docs/largest.md", std::string(document_size_limit, 'x'));
    EXPECT_TRUE(largest.ok()) << largest.error();
    EXPECT_EQ(store->get("/docs/largest.md")->content.size(), document_size_limit);

    auto too_large = store->put("/docs/big.md", std::string(DraftStore::max_draft_bytes + 1, 'x'));
    ASSERT_FALSE(too_large.ok());
    EXPECT_EQ(too_large.error(), "draft too large to keep (65 MB; the limit is 64 MB)");
    EXPECT_FALSE(store->get("/docs/big.md"));
}

TEST(DraftStore, ABrokenDraftFileIsIgnoredWithALogLine)
{
    TempFolder folder;
    Clocked clock;
    // Drafts of owners that are gone, under the names a path's drafts have.
    const std::string key = [&] {
        auto store = clock.open(folder.path());
        EXPECT_TRUE(store->put("/docs/cut.md", "x").ok());
        std::string name;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().string().ends_with(".draft.json"))
                name = entry.path().filename().string();
        store->remove("/docs/cut.md");
        return name.substr(0, 16);
    }();
    write_bytes(folder / (key + "-1-1.draft.json"), "{\"path\": \"/docs/cut.md\", \"content\": \"trunc");
    write_bytes(folder / (key + "-2-2.draft.json"), "[1, 2]");
    write_bytes(folder / (key + "-3-3.draft.json"), "{\"path\": \"/docs/x.md\", \"content\": \"x\", \"saved_at\": 1}");
    write_bytes(folder / "notes.txt", "not a draft at all");
    auto store = clock.open(folder.path());
    EXPECT_FALSE(store->get("/docs/cut.md"));
    ASSERT_EQ(clock.log.size(), 3u);
    for (const auto& line : clock.log)
        EXPECT_NE(line.find("ignoring broken draft"), std::string::npos) << line;
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
}

#ifndef _WIN32
TEST(DraftStore, ALiveProcessesDraftIsNeitherOfferedNorRemovedAndADeadOnesIsOfferedOnce)
{
    TempFolder folder;
    OtherProcess first([&] {
        // Leaked on purpose: the process is killed while it holds the draft.
        auto* store = new DraftStore(folder.path());
        if (!store->put("/docs/shared.md", "the first window's edits", "base-1").ok())
            ::_exit(3);
    });
    ASSERT_EQ(files_in(folder.path()), 1u);

    {
        DraftStore second(folder.path());
        EXPECT_FALSE(second.get("/docs/shared.md")) << "the first window is still running";
        second.remove("/docs/shared.md");  // "Discard" in the second window
        ASSERT_TRUE(second.put("/docs/shared.md", "the second window's edits").ok());
        EXPECT_EQ(second.get("/docs/shared.md")->content, "the second window's edits");
        second.remove("/docs/shared.md");
    }
    EXPECT_EQ(files_in(folder.path()), 1u) << "the first window's draft is still on disk";

    first.kill();
    DraftStore next(folder.path());
    auto adopted = next.get("/docs/shared.md");
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->content, "the first window's edits");
    EXPECT_EQ(adopted->base_identity, "base-1");
    EXPECT_FALSE(adopted->this_run);

    // Adopted, it is this process's: another window is not offered it again.
    std::string seen_by_another = testing::run_in_child([&] {
        DraftStore another(folder.path());
        return another.get("/docs/shared.md") ? std::string("offered twice") : std::string();
    });
    EXPECT_EQ(seen_by_another, "");
    next.remove("/docs/shared.md");
    EXPECT_EQ(files_in(folder.path()), 0u);
    // Only this process's own lock is left: the dead owner's went with its
    // draft, the second window's with its store.
    std::vector<std::string> locks;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "owners"))
        locks.push_back(entry.path().filename().string());
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_TRUE(locks[0].starts_with(std::to_string(::getpid()) + "-")) << locks[0];
}
#endif

TEST(DraftStore, AMemoryOnlyDraftNeverReachesTheDisk)
{
    TempFolder folder;
    Clocked clock;
    auto store = clock.open(folder.path());
    ASSERT_TRUE(store->put("/docs/a.md", "typed a second ago").ok());
    clock.now = 2000;
    ASSERT_TRUE(store->put("/docs/a.md", "typed just now", std::nullopt, DraftStore::Keep::memory_only).ok());
    ASSERT_TRUE(store->put("/docs/b.md", "only in memory", std::nullopt, DraftStore::Keep::memory_only).ok());
    // A crash of the view: the page asks the same process.
    EXPECT_EQ(store->get("/docs/a.md")->content, "typed just now");
    EXPECT_EQ(store->get("/docs/b.md")->content, "only in memory");
    // A crash of the app: what the disk has.
    store.reset();
    auto next = clock.open(folder.path());
    EXPECT_EQ(next->get("/docs/a.md")->content, "typed a second ago");
    EXPECT_FALSE(next->get("/docs/b.md"));
}

TEST(DraftStore, AnAppThatEndsKeepsItsMemoryOnlyDraftsOnDisk)
{
    TempFolder folder;
    Clocked clock;
    auto store = clock.open(folder.path());
    ASSERT_TRUE(store->put("/docs/a.md", "on disk").ok());
    ASSERT_TRUE(store->put("/docs/a.md", "latest", "id-a", DraftStore::Keep::memory_only).ok());
    ASSERT_TRUE(store->put("/docs/b.md", "memory only", std::nullopt, DraftStore::Keep::memory_only).ok());
    ASSERT_TRUE(store->put("/docs/c.md", "discarded later", std::nullopt, DraftStore::Keep::memory_only).ok());
    store->remove("/docs/c.md");
    ASSERT_TRUE(store->keep_memory_drafts().ok());
    store.reset();
    auto next = clock.open(folder.path());
    EXPECT_EQ(next->get("/docs/a.md")->content, "latest");
    EXPECT_EQ(next->get("/docs/a.md")->base_identity, "id-a");
    EXPECT_EQ(next->get("/docs/b.md")->content, "memory only");
    EXPECT_FALSE(next->get("/docs/c.md")) << "a discarded draft stays discarded";
}

TEST(DraftStore, CommandsHandDraftsToAndFromThePage)
{
    TempFolder folder;
    AppState state;
    state.attach_drafts(std::make_unique<DraftStore>(
        folder.path(), [] { return 42LL; }, nullptr));
    CommandContext context{state, nullptr, {"prog"}};
    EXPECT_EQ(dispatch("read_draft", {{"path", "/a.md"}}, context).value, nullptr);
    EXPECT_EQ(dispatch("save_draft", {{"path", "/a.md"}, {"content", "mine"}}, context).status, DispatchStatus::ok);
    EXPECT_EQ(dispatch("read_draft", {{"path", "/a.md"}}, context).value.dump(),
              R"({"content":"mine","saved_at":42,"this_run":true,"base_identity":null})");
    EXPECT_EQ(dispatch("save_draft",
                       {{"path", "/a.md"}, {"content", "later"}, {"base_identity", "id-1"}, {"memory_only", true}},
                       context)
                  .status,
              DispatchStatus::ok);
    EXPECT_EQ(dispatch("read_draft", {{"path", "/a.md"}}, context).value.dump(),
              R"({"content":"later","saved_at":42,"this_run":true,"base_identity":"id-1"})");
    EXPECT_EQ(dispatch("save_draft", {{"path", "/a.md"}, {"content", "x"}, {"base_identity", 7}}, context).message,
              "invalid args for command save_draft: key base_identity must be a string");
    EXPECT_EQ(dispatch("discard_draft", {{"path", "/a.md"}}, context).status, DispatchStatus::ok);
    EXPECT_EQ(dispatch("read_draft", {{"path", "/a.md"}}, context).value, nullptr);
}

TEST(DraftStore, ADraftThatCannotBeWrittenIsAnErrorNeverASilentLoss)
{
    TempFolder folder;
    // The state folder's place is taken by a file: nothing can be made there.
    write_bytes(folder / "drafts", "");
    AppState state;
    state.attach_drafts(std::make_unique<DraftStore>(folder.path() / "drafts"));
    CommandContext context{state, nullptr, {"prog"}};
    auto failed = dispatch("save_draft", {{"path", "/a.md"}, {"content", "mine"}}, context);
    EXPECT_EQ(failed.status, DispatchStatus::command_failed);
    EXPECT_NE(failed.message.find("drafts cannot be kept in " + (folder / "drafts")), std::string::npos)
        << failed.message;
    // Still kept for a crash of the view, and memory-only drafts go on working.
    EXPECT_EQ(dispatch("read_draft", {{"path", "/a.md"}}, context).value.at("content"), "mine");
    EXPECT_EQ(dispatch("save_draft", {{"path", "/a.md"}, {"content", "more"}, {"memory_only", true}}, context).status,
              DispatchStatus::ok);

    auto big = dispatch("save_draft",
                        {{"path", "/a.md"}, {"content", std::string(DraftStore::max_draft_bytes + 1, 'x')}}, context);
    EXPECT_EQ(big.status, DispatchStatus::command_failed);
    EXPECT_EQ(big.message, "draft too large to keep (65 MB; the limit is 64 MB)");
}

}  // namespace
}  // namespace tessary::core
