#include "launch_args.h"

#include <clocale>
#include <cmath>
#include <optional>

#include "launch_directory.h"
#include "test_support.h"

namespace tessary::core {
namespace {

using testing::TempFolder;
using testing::write_bytes;

// Runs the scan as if launched in `folder`, so relative arguments resolve
// there; answers the path relative to the folder when it lies inside ("@/"
// marks it), else as it is.
std::optional<std::string> scan_in(const TempFolder& folder, const std::vector<std::string>& arguments)
{
    set_launch_directory(folder.path().string());
    AppState state;
    scan_launch_arguments(arguments, state);
    // The scan has already stored its result by now, so the setting can be put back before the
    // path is examined.
    set_launch_directory("");
    auto path = state.current_path();
    if (!path)
        return std::nullopt;
    // The closing slash keeps a sibling folder whose name merely starts the same from counting as
    // inside.
    std::string prefix = folder.path().string() + "/";
    if (path->string().starts_with(prefix))
        return "@/" + path->string().substr(prefix.size());
    // Reached for a path outside the folder, such as the /nowhere/x.md row.
    return path->string();
}

struct ScanRow {
    std::vector<std::string> arguments;
    // Without a value the scan must leave no document; "@/" stands for the temporary folder, whose
    // name differs from run to run.
    std::optional<std::string> expected;
    const char* reason;
};

TEST(LaunchArgumentScan, PicksTheFirstExistingMdArgumentMadeAbsolute)
{
    TempFolder folder;
    for (const char* name : {"notes.MD", "notes.markdown", "a.md", "b.md", ".md", "prog.md", "\xFF.md"})
        write_bytes(folder / name, "x");
    std::filesystem::create_directory(folder / "old.md");
    std::filesystem::create_symlink("a.md", folder / "link.md");
    std::filesystem::create_symlink("gone.md", folder / "dead.md");
    std::filesystem::create_directory(folder / "sub");
    write_bytes(folder / "sub/inner.md", "x");

    const ScanRow rows[] = {
        {{"prog"}, std::nullopt, "no arguments: no document"},
        {{"prog", "notes.MD"}, "@/notes.MD", "extension case is ignored"},
        {{"prog", "notes.markdown"}, std::nullopt, "only md is accepted at launch"},
        {{"prog", "a.md", "b.md"}, "@/a.md", "the first accepted one wins"},
        {{"prog", "missing.md", "b.md"}, "@/b.md", "a missing path is skipped"},
        {{"prog", "--edit", "--zoom=2", "b.md"}, "@/b.md", "options are not documents"},
        {{"prog", "./sub//inner.md"}, "@/sub/inner.md", "made absolute lexically"},
        {{"prog", "sub/../a.md"}, "@/sub/../a.md", "'..' is kept: through a link it means another folder"},
        {{"prog", "old.md"}, "@/old.md", "a directory counts as existing"},
        {{"prog", "old.md/"}, "@/old.md", "a trailing separator is not a component"},
        {{"prog", ".md"}, std::nullopt, "a leading dot is not an extension"},
        {{"prog", "link.md"}, "@/link.md", "links are followed, and kept in the path"},
        {{"prog", "dead.md", "a.md"}, "@/a.md", "a dangling link does not exist"},
        {{"prog.md"}, std::nullopt, "the program's own path is skipped"},
        {{"prog", "a.md/.."}, std::nullopt, "'..' has no extension"},
        {{"prog", "\xFF.md"}, "@/\xFF.md", "paths are native bytes, not text"},
        {{"prog", "sub"}, std::nullopt, "no extension"},
        {{"prog", "missing.md", "gone.MD"},
         "@/missing.md",
         "none usable: the first is kept so that opening it says why"},
        {{"prog", "/nowhere/x.md"}, "/nowhere/x.md", "an absolute missing path likewise"},
    };
    for (const ScanRow& row : rows)
        EXPECT_EQ(scan_in(folder, row.arguments), row.expected) << row.reason;
}

TEST(LaunchArgumentScan, AbsolutePathIsKeptAbsolute)
{
    TempFolder folder;
    write_bytes(folder / "doc.md", "x");
    AppState state;
    // No launch directory is set here, since an absolute argument must not depend on it.
    scan_launch_arguments({"prog", folder / "doc.md"}, state);
    ASSERT_TRUE(state.current_path());
    EXPECT_EQ(state.current_path()->string(), folder / "doc.md");
}

TEST(StartInEdit, MatchesTheWholeArgumentExactly)
{
    struct Row {
        std::vector<std::string> arguments;
        bool expected;
        const char* reason;
    };
    // The comparison is on the whole argument, byte for byte, and includes position 0. That
    // differs from the document scan, which leaves the program's own path out.
    const Row rows[] = {
        {{"prog"}, false, "no options"},
        {{"prog", "--edit", "a.md"}, true, "before the path"},
        {{"prog", "a.md", "--edit"}, true, "after the path"},
        {{"prog", "--EDIT"}, false, "case-sensitive"},
        {{"prog", "--edit=1"}, false, "whole argument only"},
        {{"prog", " --edit"}, false, "no trimming"},
        {{"--edit"}, true, "the program's path is included"},
        {{"prog", "--edit\xFF"}, false, "not valid text never matches"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(starts_in_edit(row.arguments), row.expected) << row.reason;
}

TEST(StartUntitled, MatchesTheWholeArgumentExactly)
{
    struct Row {
        std::vector<std::string> arguments;
        bool expected;
        const char* reason;
    };
    const Row rows[] = {
        {{"prog"}, false, "no options"},
        {{"prog", "--new"}, true, "the argument another window is started with"},
        {{"prog", "a.md", "--new"}, true, "beside a path (the document then comes first)"},
        {{"prog", "--NEW"}, false, "case-sensitive"},
        {{"prog", "--new.md"}, false, "a document's name is not the flag"},
        {{"prog", "--edit"}, false, "edit mode alone opens no document"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(starts_untitled(row.arguments), row.expected) << row.reason;
}

TEST(ZoomFactor, FollowsTheDecimalGrammar)
{
    struct Row {
        const char* text;
        std::optional<double> expected;  // NaN compares specially below
        const char* reason;
    };
    // HUGE_VAL is positive infinity with IEEE doubles, so the infinity rows can use an ordinary
    // equality check.
    const double inf = HUGE_VAL;
    // The whole text has to fit the grammar: "1.5" followed by a stray byte is rejected, not read
    // as 1.5. Too large a number is still a match, so "1e999" answers infinity, while "1e" has no
    // exponent digits and answers nothing.
    const Row rows[] = {
        {"1.5", 1.5, ""},
        {"-2", -2.0, "negative factors are answered as they are"},
        {"2e0", 2.0, "exponent"},
        {"+.5", 0.5, "sign and no integer digits"},
        {"5.", 5.0, "no fraction digits"},
        {"1E+2", 100.0, "signed exponent"},
        {"0", 0.0, ""},
        {"INF", inf, "words in any case"},
        {"Infinity", inf, ""},
        {"-inf", -inf, "signed word"},
        {"1e999", inf, "overflow reads as infinity"},
        {"", std::nullopt, "empty"},
        {".", std::nullopt, "no digit at all"},
        {"+", std::nullopt, ""},
        {"e5", std::nullopt, "exponent without digits before"},
        {"1e", std::nullopt, "exponent without digits"},
        {" 1", std::nullopt, "no white space"},
        {"1 ", std::nullopt, "no trailing white space"},
        {"0x10", std::nullopt, "no hexadecimal"},
        {"1,5", std::nullopt, "no decimal comma"},
        {"abc", std::nullopt, ""},
        {"infinit", std::nullopt, "not a whole word"},
        {"nan(1)", std::nullopt, "no payload form"},
        {"1.5\xFF", std::nullopt, "not valid text"},
    };
    for (const Row& row : rows) {
        auto parsed = parse_zoom_factor(row.text);
        // Must stop the test on a mismatch, because the next step reads both values once a parsed
        // one is present.
        ASSERT_EQ(parsed.has_value(), row.expected.has_value()) << '"' << row.text << "\" " << row.reason;
        if (parsed) {
            EXPECT_EQ(*parsed, *row.expected) << '"' << row.text << "\" " << row.reason;
        }
    }
    // NaN is not equal to itself, so these spellings cannot stand in the table above and are
    // tested with isnan instead.
    for (const char* text : {"nan", "NaN", "-NAN"}) {
        auto parsed = parse_zoom_factor(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_TRUE(std::isnan(*parsed)) << text;
    }
}

TEST(ZoomFactor, FirstParsingZoomArgumentWins)
{
    struct Row {
        std::vector<std::string> arguments;
        // 0.0 means that no argument gave a factor, so this value alone does not tell that case
        // from an explicit "--zoom=0".
        double expected;
        const char* reason;
    };
    // An argument that does not parse is passed over and the walk goes on, so "--zoom=abc"
    // followed by "--zoom=1.5" gives 1.5. After the first that parses, later ones no longer count.
    const Row rows[] = {
        {{"prog"}, 0.0, "none: 0"},
        {{"prog", "--zoom="}, 0.0, "an empty rest is skipped"},
        {{"prog", "--zoom=abc", "--zoom=1.5"}, 1.5, "an unparsable rest is skipped"},
        {{"prog", "--zoom=2", "--zoom=3"}, 2.0, "the first one ends the walk"},
        {{"prog", "--Zoom=2"}, 0.0, "the prefix is case-sensitive"},
        {{"prog", "--zoom 2"}, 0.0, "needs the equals sign"},
        {{"--zoom=4", "a.md"}, 4.0, "the program's path is included"},
        {{"prog", "--zoom=\xFF", "--zoom=1.25"}, 1.25, "not valid text is skipped"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(start_zoom_factor(row.arguments), row.expected) << row.reason;
}

TEST(ZoomFactor, IgnoresTheUsersDecimalSeparator)
{
    // A null locale only asks for the current name and changes nothing.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because the string returned by setlocale may be overwritten by the calls
    // that follow.
    std::string saved = previous ? previous : "C";
    // A failed attempt leaves the locale as it was, so when neither is installed the test can skip
    // with nothing to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    // Under a decimal comma, a parser that follows the locale, such as strtod, would stop at the
    // dot and read 1.
    auto parsed = parse_zoom_factor("1.5");
    // Restored before the assertion, which would leave the function on failure and keep the comma
    // for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, 1.5);
}

}  // namespace
}  // namespace tessary::core
