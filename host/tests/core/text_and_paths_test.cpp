#include "path_parts.h"
#include "unicode_text.h"

#include <gtest/gtest.h>

namespace tessary::core {
namespace {

TEST(TextLossy, ReplacesEachMaximalIllFormedPart)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Row {
        std::string bytes;
        std::string text;
        const char* reason;
    };
    const Row rows[] = {
        {"plain", "plain", ""},
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xE4\xB8\xAD\xF0\x9F\x98\x80", "well-formed multi-byte is kept"},
        {"a\xFF" "b", "a" + fffd + "b", "a stray byte"},
        {"\xE2\x82", fffd, "a cut sequence is one replacement"},
        {"\xE2\x82" "a", fffd + "a", "the byte after a cut sequence is kept"},
        {"\xC0\xAF", fffd + fffd, "overlong forms are ill-formed byte by byte"},
        {"\xED\xA0\x80", fffd + fffd + fffd, "a surrogate is not a code point"},
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, "above U+10FFFF"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(to_text_lossy(row.bytes), row.text) << row.reason;
        EXPECT_EQ(is_valid_utf8(row.bytes), row.bytes == row.text) << row.reason;
    }
}

TEST(FullLowerCase, UsesTheFullUnicodeMapping)
{
    EXPECT_EQ(full_lower_case("ABC"), "abc");
    EXPECT_EQ(full_lower_case("\xC3\x89" "COLE"), "\xC3\xA9" "cole");              // ÉCOLE
    EXPECT_EQ(full_lower_case("\xC4\xB0"), "i\xCC\x87");                          // İ -> i + combining dot
    EXPECT_EQ(full_lower_case("\xCE\xA3\xCE\x9F\xCE\xA6"), "\xCF\x83\xCE\xBF\xCF\x86");  // ΣΟΦ, no locale rules
}

TEST(PathParts, ComponentsAndExtensions)
{
    struct Row {
        const char* path;
        const char* last;
        std::optional<std::string> extension;
        std::optional<std::string> without_last;
    };
    const Row rows[] = {
        {"/a/b.md", "b.md", "md", "/a"},
        {"/b.md", "b.md", "md", "/"},
        {"b.md", "b.md", "md", ""},
        {"a/b.tar.MD", "b.tar.MD", "MD", "a"},
        {"a//b.md", "b.md", "md", "a"},
        {"a/b.md/", "b.md", "md", "a"},
        {"a/.md", ".md", std::nullopt, "a"},
        {"a/..", "..", std::nullopt, "a"},
        {"a/b.", "b.", "", "a"},
        {"a/b", "b", std::nullopt, "a"},
        {"/", "", std::nullopt, std::nullopt},
        {"", "", std::nullopt, std::nullopt},
        {"//", "", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(last_component(row.path), row.last) << row.path;
        auto extension = extension_of(last_component(row.path));
        EXPECT_EQ(extension ? std::optional<std::string>(*extension) : std::nullopt, row.extension) << row.path;
        EXPECT_EQ(remove_last_component(row.path), row.without_last) << row.path;
    }
}

TEST(PathParts, NormalizedAbsoluteIgnoresSpellingOnly)
{
    const std::filesystem::path base = "/home/u";
    struct Row {
        const char* path;
        const char* expected;
    };
    const Row rows[] = {
        {"notes.md", "/home/u/notes.md"},
        {"./docs//notes.md", "/home/u/docs/notes.md"},
        {"docs/../notes.md", "/home/u/notes.md"},
        {"/x/y/", "/x/y"},
        {"/x/./Y.md", "/x/Y.md"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(normalized_absolute(row.path, base), std::filesystem::path(row.expected)) << row.path;
    EXPECT_NE(normalized_absolute("/x/y.md", base), normalized_absolute("/x/Y.md", base)) << "letter case counts";
}

}  // namespace
}  // namespace tessary::core
