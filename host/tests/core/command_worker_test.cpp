#include "command_worker.h"

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include "test_support.h"

namespace tessary::core {
namespace {

using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

// Collects answers in the order the worker gives them.
struct Answers {
    std::mutex mutex;
    std::vector<std::pair<int, DispatchResult>> seen;
    std::promise<void> all_in;
    size_t expected;

    explicit Answers(size_t count) : expected(count) {}
    CommandWorker::Done slot(int id)
    {
        return [this, id](DispatchResult result) {
            std::lock_guard lock(mutex);
            seen.emplace_back(id, std::move(result));
            if (seen.size() == expected)
                all_in.set_value();
        };
    }
    void wait() { ASSERT_EQ(all_in.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready); }
};

TEST(CommandWorker, WritesToOneFileLandInTheOrderSent)
{
    TempFolder folder;
    std::string path = folder / "doc.md";
    AppState state;
    CommandWorker worker(CommandContext{state, nullptr, {"tessary"}});
    Answers answers(3);
    // The first write is large, so a worker that ran writes side by side
    // would likely let it finish last.
    worker.submit("write_md", {{"path", path}, {"content", std::string(8 << 20, 'a')}}, nullptr, answers.slot(0));
    worker.submit("write_md", {{"path", path}, {"content", "second"}}, nullptr, answers.slot(1));
    worker.submit("read_md", {{"path", path}}, nullptr, answers.slot(2));
    answers.wait();

    ASSERT_EQ(answers.seen.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(answers.seen[static_cast<size_t>(i)].first, i);
        EXPECT_EQ(answers.seen[static_cast<size_t>(i)].second.status, DispatchStatus::ok) << i;
    }
    EXPECT_EQ(read_bytes(path), "second");
    // The read was sent last, so it must see the second write and not the first.
    EXPECT_NE(answers.seen[2].second.value.dump().find("second"), std::string::npos);
}

TEST(CommandWorker, SubmitReturnsWhileTheCommandIsStillRunning)
{
    TempFolder folder;
    write_bytes(folder / "doc.md", "# held");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Atomic because the hook writes it on the worker's thread while the test reads it.
    std::atomic<bool> held_too_long = false;
    AppState state;
    // The worker calls this hook with the command's name before running it, so blocking here holds
    // the command back.
    CommandWorker worker(CommandContext{state, nullptr, {"tessary"}}, [&](std::string_view name) {
        // Stands for a disk that does not answer until the test lets it.
        if (name == "read_md")
            held_too_long = released.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
    });
    Answers answers(1);
    std::thread::id caller = std::this_thread::get_id();
    std::thread::id answered_on;  // written before the answer is counted, read after
    worker.submit("read_md", {{"path", folder / "doc.md"}}, nullptr, [&](DispatchResult result) {
        answered_on = std::this_thread::get_id();
        answers.slot(0)(std::move(result));
    });
    // Had submit run the command itself, it would only come back here after
    // the hold gave up.
    EXPECT_FALSE(held_too_long);
    // Lets the held command go on. It has to come after the check above and before wait(), or the
    // answer would arrive only once the hook's 10 seconds had run out.
    release.set_value();
    answers.wait();
    EXPECT_FALSE(held_too_long);
    EXPECT_EQ(answers.seen[0].second.status, DispatchStatus::ok);
    EXPECT_NE(answered_on, caller);
}

TEST(CommandWorker, StateCommandsSeeTheWatchSentBeforeThem)
{
    TempFolder folder;
    write_bytes(folder / "a.md", "a");
    AppState state;
    CommandWorker worker(CommandContext{state, [](std::string_view, Json) {}, {"tessary"}});
    Answers answers(3);
    worker.submit("watch_file", {{"path", folder / "a.md"}}, nullptr, answers.slot(0));
    worker.submit("get_initial_path", Json::object(), nullptr, answers.slot(1));
    worker.submit("no_such_command", Json::object(), nullptr, answers.slot(2));
    answers.wait();
    // watch_file stores the path in the shared state and get_initial_path reads it back, so this
    // holds only if the watch ran first.
    EXPECT_EQ(answers.seen[1].second.value, folder / "a.md");
    // An unknown name is answered through the callback too; otherwise wait() would never count
    // three answers.
    EXPECT_EQ(answers.seen[2].second.status, DispatchStatus::unknown_command);
}

TEST(CommandDelays, MalformedSettingsGiveNoHook)
{
    struct Row {
        const char* setting;
        bool hook;
        const char* reason;
    };
    const Row rows[] = {
        {"read_md=5", true, "one entry"},
        {"read_md=5,list_dir=0", true, "two entries"},
        {"", false, "nothing set"},
        {"read_md", false, "no delay"},
        {"=5", false, "no name"},
        {"read_md=", false, "empty delay"},
        {"read_md=-1", false, "negative"},
        {"read_md=1x", false, "trailing text"},
        {"bad,read_md=1", true, "a bad entry is skipped, the good one kept"},
    };
    // The hook is a callable that is empty when no entry could be used. Only its presence is
    // checked, so no delay is waited for.
    for (const Row& row : rows)
        EXPECT_EQ(static_cast<bool>(parse_command_delays(row.setting)), row.hook) << row.setting << ": " << row.reason;
}

TEST(CommandDelays, AreHonouredOnlyUnderAutomation)
{
    struct Row {
        std::vector<std::string> arguments;
        const char* setting;
        bool hook;
        const char* reason;
    };
    const Row rows[] = {
        {{"tessary", "--automation"}, "read_md=5", true, "a test run"},
        {{"tessary", "notes.md", "--automation"}, "read_md=5", true, "wherever the flag stands"},
        {{"tessary", "notes.md"}, "read_md=5", false, "a user's window ignores the environment"},
        {{"tessary", "--automation=1"}, "read_md=5", false, "only the exact flag"},
        {{"tessary", "--automation"}, nullptr, false, "nothing set"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(static_cast<bool>(test_command_delays(row.arguments, row.setting)), row.hook) << row.reason;
}

}  // namespace
}  // namespace tessary::core
