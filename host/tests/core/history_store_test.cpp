#include "history_store.h"

#include <set>
#include <vector>

#include "commands.h"
#include "test_support.h"
#include "unicode_text.h"

namespace tessary::core {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

// A state whose saves keep history under `root`, with a clock that moves one
// second at each reading, so every version has its own time.
struct Saving {
    explicit Saving(fs::path root, HistoryLimits limits = {})
    {
        state.attach_history(std::make_unique<HistoryStore>(
            std::move(root), limits, [this] { return now += 1000; },
            [this](const std::string& line) { log.push_back(line); }));
    }

    DispatchResult save(const std::string& path, const std::string& content, bool history = true)
    {
        return dispatch("write_md", {{"path", path}, {"content", content}, {"history", history}}, context);
    }

    std::vector<std::string> texts(const std::string& path)
    {
        std::vector<std::string> answer;
        DispatchResult listed = dispatch("list_history", {{"path", path}}, context);
        EXPECT_EQ(listed.status, DispatchStatus::ok) << listed.message;
        for (const Json& version : listed.value) {
            DispatchResult read = dispatch("read_history", {{"path", path}, {"id", version["id"]}}, context);
            EXPECT_EQ(read.status, DispatchStatus::ok) << read.message;
            answer.push_back(read.value.get<std::string>());
        }
        return answer;
    }

    long long now = 1'700'000'000'000;
    std::vector<std::string> log;
    AppState state;
    CommandContext context{state, nullptr, {"prog"}};
};

using Texts = std::vector<std::string>;

TEST(HistoryStore, EachSaveKeepsTheTextItReplacedNewestFirst)
{
    TempFolder folder;
    Saving saving(folder.path() / "history");
    const std::string doc = folder / "doc.md";
    write_bytes(doc, "first\r\n");
    // When that text was saved, not when it was replaced, is what the list shows.
    fs::last_write_time(doc, fs::file_time_type::clock::now() - std::chrono::hours(30));
    auto first_saved_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::file_clock::to_sys(fs::last_write_time(doc)).time_since_epoch())
                              .count();

    ASSERT_EQ(saving.save(doc, "second").status, DispatchStatus::ok);
    ASSERT_EQ(saving.save(doc, "second").status, DispatchStatus::ok);  // nothing replaced
    ASSERT_EQ(saving.save(doc, "third").status, DispatchStatus::ok);
    EXPECT_EQ(read_bytes(doc), "third");
    EXPECT_EQ(saving.texts(doc), (Texts{"second", "first\r\n"}));

    DispatchResult listed = dispatch("list_history", {{"path", doc}}, saving.context);
    ASSERT_EQ(listed.value.size(), 2u);
    EXPECT_EQ(listed.value[1]["saved_at"], first_saved_ms);
    EXPECT_EQ(listed.value[1]["size"], 7);
    EXPECT_EQ(listed.value[0].size(), 3u) << listed.value.dump();

    // A new file replaces nothing; a write without `history` (an export)
    // keeps nothing; another document has its own list.
    const std::string other = folder / "other.md";
    ASSERT_EQ(saving.save(other, "one").status, DispatchStatus::ok);
    ASSERT_EQ(saving.save(other, "two", false).status, DispatchStatus::ok);
    EXPECT_EQ(saving.texts(other), Texts{});
    ASSERT_EQ(saving.save(other, "three").status, DispatchStatus::ok);
    EXPECT_EQ(saving.texts(other), Texts{"two"});
    EXPECT_EQ(saving.texts(doc), (Texts{"second", "first\r\n"}));
    EXPECT_TRUE(saving.log.empty()) << saving.log.front();
}

TEST(HistoryStore, DropsTheOldestVersionsBeyondEachBound)
{
    struct Row {
        const char* name;
        HistoryLimits limits;
        Texts doc_kept;  // of "start" (5 bytes) and "v0.." to "v4.." (4 bytes each), replaced in that order
        Texts other_kept;  // of "o", "p" and "q" (1 byte each), replaced after doc's
    };
    const Row rows[] = {
        {"versions per document", {3, 1000, 1000}, {"4", "3", "2"}, {"q", "p", "o"}},
        {"bytes per document", {50, 12, 1000}, {"4", "3", "2"}, {"q", "p", "o"}},
        // The other document's versions push out doc's oldest.
        {"bytes in all", {50, 1000, 20}, {"4", "3", "2", "1"}, {"q", "p", "o"}},
        // A version above the bound stays while it is its document's newest;
        // the bound in all then drops it as the oldest of all.
        {"newest kept whatever its size", {50, 2, 3}, {}, {"q", "p"}},
    };
    auto short_names = [](Texts texts) {
        for (std::string& text : texts)
            text = text == "start" ? "s" : text.substr(1, 1);
        return texts;
    };
    for (const Row& row : rows) {
        TempFolder folder;
        Saving saving(folder.path() / "history", row.limits);
        const std::string doc = folder / "doc.md";
        const std::string other = folder / "other.md";
        write_bytes(doc, "start");
        for (const char* text : {"v0..", "v1..", "v2..", "v3..", "v4..", "v5.."})
            ASSERT_EQ(saving.save(doc, text).status, DispatchStatus::ok) << row.name;
        write_bytes(other, "o");
        for (const char* text : {"p", "q", "r"})
            ASSERT_EQ(saving.save(other, text).status, DispatchStatus::ok) << row.name;
        EXPECT_EQ(short_names(saving.texts(doc)), row.doc_kept) << row.name;
        EXPECT_EQ(saving.texts(other), row.other_kept) << row.name;
    }
}

TEST(HistoryStore, AHistoryThatCannotBeWrittenNeverStopsTheSave)
{
    TempFolder folder;
    // The state folder's place is taken by a file: nothing can be made there.
    write_bytes(folder / "state", "not a folder");
    Saving saving(fs::path(folder / "state") / "history");
    const std::string doc = folder / "doc.md";
    write_bytes(doc, "old");

    DispatchResult saved = saving.save(doc, "new");
    EXPECT_EQ(saved.status, DispatchStatus::ok) << saved.message;
    EXPECT_EQ(read_bytes(doc), "new");
    EXPECT_EQ(saving.texts(doc), Texts{});
    ASSERT_EQ(saving.log.size(), 1u);
    EXPECT_NE(saving.log[0].find(doc), std::string::npos) << saving.log[0];

    // A file the app cannot read as text is replaced all the same.
    write_bytes(doc, "\xff\xfe");
    EXPECT_EQ(saving.save(doc, "text").status, DispatchStatus::ok);
    EXPECT_EQ(read_bytes(doc), "text");
}

TEST(HistoryStore, AnIdNamesOnlyAVersionOfThatDocument)
{
    TempFolder folder;
    const fs::path root = folder.path() / "history";
    Saving saving(root);
    const std::string doc = folder / "doc.md";
    const std::string other = folder / "other.md";
    write_bytes(doc, "doc old");
    write_bytes(other, "other old");
    ASSERT_EQ(saving.save(doc, "doc new").status, DispatchStatus::ok);
    ASSERT_EQ(saving.save(other, "other new").status, DispatchStatus::ok);
    std::string other_id = dispatch("list_history", {{"path", other}}, saving.context).value[0]["id"];
    // A file beside the versions, and one outside the history, that a
    // crafted id would reach if it were joined as given.
    write_bytes(folder / "secret.md", "secret");
    write_bytes((root / "secret.md").string(), "secret");

    const std::string bad_ids[] = {
        "",
        "../secret",
        "../../secret",
        "/etc/passwd",
        other_id,
        "1-2-0000000g",
        "1-2-000000000",
        "1-2-00000000/../../secret",
        std::string("1-2-00000000\0", 13),
        "-1-2-00000000",
        "path",
    };
    for (const std::string& id : bad_ids) {
        DispatchResult read = dispatch("read_history", {{"path", doc}, {"id", id}}, saving.context);
        EXPECT_EQ(read.status, DispatchStatus::command_failed) << id;
        EXPECT_EQ(read.message, "no such version") << id;
    }

    // Folders are named by a hash of the path, never by the document's text.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.is_directory())
            names.insert(entry.path().filename().string());
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names)
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
}

#ifndef _WIN32
// Windows names are UTF-16: a name that is not UTF-8 cannot exist there.
TEST(HistoryStore, ADocumentWhoseNameIsNotTextHasItsHistoryToo)
{
    TempFolder folder;
    Saving saving(folder.path() / "history");
    const std::string native = folder / "caf\xe9.md";
    write_bytes(native, "old");
    const std::string sent = path_bytes_to_text(native);
    ASSERT_EQ(saving.save(sent, "new").status, DispatchStatus::ok);
    EXPECT_EQ(read_bytes(native), "new");
    EXPECT_EQ(saving.texts(sent), Texts{"old"});
}
#endif

#ifndef _WIN32
// The history on a full file system, the document on another: the save goes
// through and answers as any other, the version that found no room is only
// logged and leaves nothing half written, and the next save with room keeps
// its version again.
TEST(HistoryStore, AFullDiskLosesOnlyTheVersionAndTheSaveSaysNothing)
{
    TempFolder folder;
    fs::create_directory(folder / "small");
    const std::string small = folder / "small";
    const std::string doc = folder / "doc.md";
    std::string answer = testing::run_in_child([&]() -> std::string {
        if (std::string failed = testing::mount_small_file_system(small, "size=64k"); !failed.empty())
            return "SKIP: " + failed;
        Saving saving(fs::path(small) / "history");
        std::string failures;
        auto check = [&](bool holds, const std::string& what) {
            if (!holds)
                failures += what + "; ";
        };
        auto save = [&](const std::string& content) {
            DispatchResult saved = saving.save(doc, content);
            check(saved.status == DispatchStatus::ok && saved.value.is_null() && saved.message.empty(),
                  "the save of " + std::to_string(content.size()) + " bytes answered " + saved.message);
            check(read_bytes(doc) == content, "the document holds what was saved");
        };
        // The texts of the versions, newest first, each read back whole.
        auto kept = [&] {
            Texts texts;
            for (const Json& version : dispatch("list_history", {{"path", doc}}, saving.context).value)
                texts.push_back(dispatch("read_history", {{"path", doc}, {"id", version["id"]}}, saving.context)
                                    .value.get<std::string>());
            return texts;
        };
        auto files_kept = [&] {
            std::set<std::string> names;
            for (const auto& entry : fs::recursive_directory_iterator(fs::path(small) / "history"))
                names.insert(entry.path().lexically_relative(small).string());
            return names;
        };

        const std::string big(32 << 10, 'b');  // more than the full disk has room for
        write_bytes(doc, "first");
        save(big);
        check(kept() == Texts{"first"}, "the version with room is kept");
        const auto before = files_kept();

        testing::fill_file_system(small + "/filler");
        save("after the disk filled");
        check(kept() == Texts{"first"}, "no version of the text that found no room");
        check(files_kept() == before, "nothing half written left in the history");
        check(saving.log.size() == 1, "one line in the log");
        if (!saving.log.empty()) {
            check(saving.log[0].find(doc) != std::string::npos, "the log names the document: " + saving.log[0]);
            check(saving.log[0].find("No space left on device") != std::string::npos,
                  "the log says why: " + saving.log[0]);
        }

        fs::remove(small + "/filler");
        save("with room again");
        check(kept() == (Texts{"after the disk filled", "first"}), "versions are kept again once there is room");
        return failures;
    });
    if (answer.starts_with("SKIP: "))
        GTEST_SKIP() << answer.substr(6);
    EXPECT_EQ(answer, "");
}
#endif

TEST(HistoryStore, ABareStateListsNothingAndKnowsNoVersion)
{
    TempFolder folder;
    AppState state;
    CommandContext context{state, nullptr, {"prog"}};
    const std::string doc = folder / "doc.md";
    write_bytes(doc, "old");
    EXPECT_EQ(dispatch("write_md", {{"path", doc}, {"content", "new"}, {"history", true}}, context).status,
              DispatchStatus::ok);
    EXPECT_EQ(dispatch("list_history", {{"path", doc}}, context).value, Json::array());
    EXPECT_EQ(dispatch("read_history", {{"path", doc}, {"id", "1-2-00000000"}}, context).message, "no such version");
}

}  // namespace
}  // namespace tessary::core
