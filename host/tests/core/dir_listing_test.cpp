#include "dir_listing.h"
#include "unicode_text.h"

#include "test_support.h"

namespace tessary::core {
namespace {

using testing::TempFolder;
using testing::write_bytes;

std::vector<std::string> names_of(const Json& listing)
{
    // at() throws when a key is absent, so a listing without entries, or the null that listing_of
    // gives after an error, ends the test here.
    std::vector<std::string> names;
    for (const Json& entry : listing.at("entries"))
        names.push_back(entry.at("name").get<std::string>() + (entry.at("is_dir").get<bool>() ? "/" : ""));
    return names;
}

Json listing_of(const std::string& path)
{
    // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns Json.
    auto result = list_folder(path);
    if (!result.ok())
        ADD_FAILURE() << path << ": " << result.error();
    return result.ok() ? result.value() : Json();
}

// Runs `body` with the current directory set to `folder`.
template <class Body>
auto inside(const std::filesystem::path& folder, Body body)
{
    // The current directory belongs to the whole process, so body must do all its relative
    // look-ups before it returns, and must return normally for the old directory to be restored.
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    auto answer = body();
    std::filesystem::current_path(previous);
    return answer;
}

TEST(ListFolder, SampleFolderIsFilteredAndSorted)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "docs");
    std::filesystem::create_directory(folder / ".git");
    for (const char* name : {"B.md", "a.markdown", "c.MD", "notes.txt", ".hidden.md"})
        write_bytes(folder / name, "x");

    Json listing = listing_of(folder.path().string());
    // Folders come first, then documents without regard to case; plain byte order would put "B.md"
    // before "a.markdown". The extension matches in any case too, which keeps c.MD, while
    // notes.txt and the two dot names are dropped.
    EXPECT_EQ(names_of(listing), (std::vector<std::string>{"docs/", "a.markdown", "B.md", "c.MD"}));
    EXPECT_EQ(listing.at("dir"), folder.path().string());
    EXPECT_EQ(listing.at("parent"), folder.path().parent_path().string());
    ASSERT_EQ(listing.at("entries").size(), 4u);
    EXPECT_EQ(listing.at("entries")[0].dump(),
              Json({{"name", "docs"}, {"path", folder / "docs"}, {"is_dir", true}}).dump());
    EXPECT_EQ(listing.at("entries")[2].at("path"), folder / "B.md");
}

TEST(ListFolder, ChoosesTheFolderFromThePath)
{
    TempFolder folder;
    write_bytes(folder / "doc.md", "x");
    std::filesystem::create_directory(folder / "sub");
    write_bytes(folder / "sub/inner.md", "x");
    // The target is relative and is resolved from the folder holding the link, not from the
    // current directory.
    std::filesystem::create_symlink("sub", folder / "to-sub");
    const std::string base = folder.path().string();
    struct Row {
        std::string path;
        std::string expected_dir;
        std::string first_entry;
        const char* reason;
    };
    const Row rows[] = {
        {base + "/doc.md", base, "sub", "a document lists its own folder"},
        {base + "/missing.md", base, "sub", "a missing path lists its parent"},
        {base + "/sub", base + "/sub", "inner.md", "a folder lists itself"},
        {base + "/to-sub", base + "/to-sub", "inner.md", "a link to a folder is followed"},
        {base + "/", base + "/", "sub", "a trailing separator is kept in dir"},
    };
    for (const Row& row : rows) {
        Json listing = listing_of(row.path);
        EXPECT_EQ(listing.at("dir"), row.expected_dir) << row.reason;
        // Stops before [0] is read from an empty array.
        ASSERT_FALSE(listing.at("entries").empty()) << row.reason;
        EXPECT_EQ(listing.at("entries")[0].at("name"), row.first_entry) << row.reason;
    }
    // No doubled separator when dir already ends in one.
    EXPECT_EQ(listing_of(base + "/").at("entries")[0].at("path"), base + "/sub");
}

TEST(ListFolder, DecidesDirectoriesByFollowingLinks)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "old.md");
    std::filesystem::create_directory(folder / "zzz");
    std::filesystem::create_symlink("zzz", folder / "link-to-dir");
    // Both links lead nowhere, so neither can be a folder and the name alone decides: dangling.md
    // is listed as a document, dangling.txt is dropped.
    std::filesystem::create_symlink("gone", folder / "dangling.md");
    std::filesystem::create_symlink("gone", folder / "dangling.txt");
    write_bytes(folder / "a.md", "x");
    EXPECT_EQ(names_of(listing_of(folder.path().string())),
              (std::vector<std::string>{"link-to-dir/", "old.md/", "zzz/", "a.md", "dangling.md"}))
        << "a folder named like a document is a folder; a dangling link is not";
}

TEST(ListFolder, OrdersByFullUnicodeLowerCase)
{
    TempFolder folder;
    for (const char* name : {"Zed.md", "eve.md", "\xC3\x89mile.md" /* Émile */, "\xC3\xA4rger.md" /* ärger */,
                             "\xD0\xAF\xD0\xB1.md" /* Яб */, "\xD0\xB0\xD1\x80.md" /* ар */})
        write_bytes(folder / name, "x");
    // Lower-cased: eve, zed, ärger (C3 A4), émile (C3 A9), ар (D0 B0), яб (D1 8F).
    // Lower-casing only ASCII would put "Émile" (C3 89) before "ärger" and
    // "Яб" (D0 AF) before "ар".
    EXPECT_EQ(names_of(listing_of(folder.path().string())),
              (std::vector<std::string>{"eve.md", "Zed.md", "\xC3\xA4rger.md", "\xC3\x89mile.md", "\xD0\xB0\xD1\x80.md",
                                        "\xD0\xAF\xD0\xB1.md"}));
}

TEST(ListFolder, EqualLowerCaseNamesKeepTheSystemOrder)
{
    TempFolder folder;
    for (const char* name : {"Same.md", "same.md", "SAME.md"})
        write_bytes(folder / name, "x");
    std::vector<std::string> system_order;
    // The directory iterator reports entries in the system's own order.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().filename().string()[0] != '.')
            system_order.push_back(entry.path().filename().string());
    EXPECT_EQ(names_of(listing_of(folder.path().string())), system_order);
}

TEST(ListFolder, NamesThatAreNotTextTravelAsReversibleText)
{
    TempFolder folder;
    // FF never occurs in UTF-8, and E9 needs continuation bytes that the dot after it is not, so
    // neither name is valid text.
    std::filesystem::create_directory(folder / "d\xFF");
    write_bytes(folder / "d\xFF/caf\xE9.md", "x");
    Json listing = listing_of(folder / "d\xFF");
    ASSERT_EQ(listing.at("entries").size(), 1u);
    // A byte that is not text becomes the code point F700 plus its value: E9 gives U+F7E9, and FF
    // gives U+F7FF in dir.
    EXPECT_EQ(listing.at("entries")[0].at("name"), "caf\uF7E9.md");
    EXPECT_EQ(listing.at("dir"), folder.path().string() + "/d\uF7FF");
    // Turning the text back must give the exact bytes on disk, or the page could not open a file
    // that it was shown.
    EXPECT_EQ(text_to_path_bytes(listing.at("entries")[0].at("path").get<std::string>()), folder / "d\xFF/caf\xE9.md");
    EXPECT_NO_THROW((void)listing.dump()) << "the answer must be valid JSON text";
}

TEST(ListFolder, ParentOfRootAndOfARelativeName)
{
    Json root = listing_of("/");
    EXPECT_EQ(root.at("dir"), "/");
    // Null and the empty string differ: null means that there is no parent, while "" is the parent
    // of a single relative name.
    EXPECT_TRUE(root.at("parent").is_null()) << "the root has no parent";

    TempFolder folder;
    std::filesystem::create_directory(folder / "notes");
    write_bytes(folder / "notes/a.md", "x");
    write_bytes(folder / "top.md", "x");
    // The listing is returned by value, so it can be checked after the current directory has been
    // restored.
    Json relative = inside(folder.path(), [] { return listing_of("notes"); });
    EXPECT_EQ(relative.at("dir"), "notes");
    EXPECT_EQ(relative.at("parent"), "") << "a single relative name has the empty parent";
    EXPECT_EQ(relative.at("entries")[0].at("path"), "notes/a.md");

    Json here = inside(folder.path(), [] { return listing_of("top.md"); });
    EXPECT_EQ(here.at("dir"), "") << "a bare document name lists the current directory";
    EXPECT_TRUE(here.at("parent").is_null());
    EXPECT_EQ(names_of(here), (std::vector<std::string>{"notes/", "top.md"}));
    // With an empty dir no slash is put in front; "/top.md" would name a file in the root.
    EXPECT_EQ(here.at("entries")[1].at("path"), "top.md");
}

TEST(ListFolder, UnreadableFolderFailsWithTheBareSystemText)
{
    TempFolder folder;
    write_bytes(folder / "file.txt", "x");
    struct Row {
        std::string path;
        std::string error;
    };
    // Neither path exists as a folder, so the parent is tried and fails in turn: missing/deeper is
    // absent (error 2) and file.txt is a file (error 20). No path is put in front of the text.
    const Row rows[] = {
        {folder / "missing/deeper/x.md", "No such file or directory (os error 2)"},
        {folder / "file.txt/x.md", "Not a directory (os error 20)"},
    };
    for (const Row& row : rows) {
        auto result = list_folder(row.path);
        ASSERT_FALSE(result.ok()) << row.path;
        EXPECT_EQ(result.error(), row.error) << row.path;
    }
}

}  // namespace
}  // namespace tessary::core
