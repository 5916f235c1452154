// The platform layer's promises that every system must keep, written without
// POSIX so that the same cases run on Linux and, in the cross-check, on the
// Windows layer under wine.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "directory_scan.h"
#include "file_access.h"
#include "file_watcher.h"
#include "process_arguments.h"
#include "system_error.h"
#include "test_support.h"
#include "window_spawn.h"

namespace tessary::core {
namespace {

using namespace std::chrono_literals;
using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

TEST(PlatformLayer, ListsOneFolderLevelWithEachEntrysKind)
{
    TempFolder folder;
    std::filesystem::create_directory(folder.path() / "docs");
    std::filesystem::create_directory(folder.path() / "old.md");
    write_bytes(folder / "a.md", "a");
    write_bytes(folder / "notes.txt", "n");
    write_bytes(folder / "docs/inner.md", "not listed: one level only");

    auto listed = platform::scan_directory(folder.path().string(),
                                           [](std::string_view name) { return name != "notes.txt"; });
    ASSERT_TRUE(listed.ok()) << listed.error();
    std::map<std::string, bool> kinds;
    for (const auto& entry : listed.value())
        kinds[entry.name] = entry.is_dir;
    EXPECT_EQ(kinds, (std::map<std::string, bool>{{"a.md", false}, {"docs", true}, {"old.md", true}}));

    auto missing = platform::scan_directory(folder / "gone", [](std::string_view) { return true; });
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), system_error_text(ENOENT));
}

TEST(PlatformLayer, TellsWhetherANameIsTakenAndWhatItNames)
{
    TempFolder folder;
    write_bytes(folder / "doc.md", "12345");
    std::filesystem::create_directory(folder.path() / "sub");
    struct Row {
        const char* name;
        int taken;
        std::optional<platform::FileKind> kind;
    };
    const Row rows[] = {
        {"doc.md", 1, platform::FileKind::regular},
        {"sub", 1, platform::FileKind::directory},
        {"free.md", 0, std::nullopt},
        {"free/below.md", 0, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = folder / row.name;
        EXPECT_EQ(platform::name_taken(path), row.taken);
        platform::FileInfo info;
        int error = platform::path_info(path, info);
        if (row.kind) {
            ASSERT_EQ(error, 0);
            EXPECT_EQ(info.kind, *row.kind);
        } else {
            EXPECT_EQ(error, ENOENT);
        }
    }
    platform::FileInfo info;
    ASSERT_EQ(platform::path_info(folder / "doc.md", info), 0);
    EXPECT_EQ(info.size, 5u);
}

// Collects the watcher's events; shared with its callback, so a watcher
// thread still winding down cannot outlive what it writes to.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> seen;

    bool wait_for(size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return seen.size() >= count; });
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

TEST(PlatformLayer, WatchReportsChangesToTheDocumentAlone)
{
    TempFolder folder;
    std::string doc = folder / "doc.md";
    write_bytes(doc, "first");
    auto events = std::make_shared<Events>();
    auto watcher = DirectoryWatcher::start(
        folder.path().string(), doc, "as the page sent it", [events](std::string_view event, Json payload) {
            std::lock_guard lock(events->mutex);
            events->seen.push_back(std::string(event) + " " + payload.get<std::string>());
            events->changed.notify_all();
        });
    ASSERT_TRUE(watcher.ok()) << watcher.error();

    write_bytes(folder / "sibling.md", "not the document");
    // Only waiting can show that no event comes: past the longest the
    // watcher may hold a change back.
    std::this_thread::sleep_for(change_max_delay * 3);
    EXPECT_EQ(events->count(), 0u) << "a sibling's change was reported";

    write_bytes(doc, "second");
    ASSERT_TRUE(events->wait_for(1, 10s)) << "no event for a write to the document";
    std::lock_guard lock(events->mutex);
    EXPECT_EQ(events->seen.front(), "md-changed as the page sent it");
}

// Run as a child by the case below: writes its own command line, one
// argument a line, where the parent asked.
constexpr const char* report_variable = "TESSARY_TEST_SPAWN_REPORT";

TEST(SpawnHelper, WritesItsArguments)
{
    const char* report = std::getenv(report_variable);
    if (!report || !*report)
        GTEST_SKIP() << "only run as the spawned child";
    std::string lines;
    for (const std::string& argument : platform::process_arguments())
        lines += argument + "\n";
    // Written whole under another name first: the parent polls for the name.
    std::string partial = std::string(report) + ".partial";
    write_bytes(partial, lines);
    std::filesystem::rename(partial, report);
}

void set_variable(const char* name, const std::string& value)
{
#ifdef _WIN32
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

TEST(PlatformLayer, SpawnedProcessGetsExactlyOneUnchangedArgument)
{
    TempFolder folder;
    std::string report = folder / "arguments.txt";
    set_variable(report_variable, report);  // the child inherits the environment
    auto executable = current_executable();
    ASSERT_TRUE(executable.ok()) << executable.error();
    // Quotes, spaces and a trailing backslash, each needing the platform's
    // quoting; the filter still selects the helper alone.
    std::string argument = "--gtest_filter=SpawnHelper.*:no \"such\" test\\";
    auto started = spawn_detached(executable.value(), argument);
    set_variable(report_variable, "");
    ASSERT_TRUE(started.ok()) << started.error();

    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(report) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(report)) << "the child never wrote its arguments";
    EXPECT_EQ(read_bytes(report), executable.value() + "\n" + argument + "\n");

    auto missing = spawn_detached(folder / "no-such-program", "x");
    EXPECT_FALSE(missing.ok());
}

}  // namespace
}  // namespace tessary::core
