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
        {"a\xFF"
         "b",
         "a" + fffd + "b", "a stray byte"},
        {"\xE2\x82", fffd, "a cut sequence is one replacement"},
        {"\xE2\x82"
         "a",
         fffd + "a", "the byte after a cut sequence is kept"},
        {"\xC0\xAF", fffd + fffd, "overlong forms are ill-formed byte by byte"},
        {"\xED\xA0\x80", fffd + fffd + fffd, "a surrogate is not a code point"},
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, "above U+10FFFF"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(to_text_lossy(row.bytes), row.text) << row.reason;
        EXPECT_EQ(is_valid_utf8(row.bytes), row.bytes == row.text) << row.reason;
    }
}

TEST(PathText, IsValidTextAndTurnsBackIntoTheSameBytes)
{
    struct Row {
        std::string bytes;
        std::string text;
        const char* reason;
    };
    const Row rows[] = {
        {"/home/u/notes.md", "/home/u/notes.md", "text passes unchanged"},
        {"/d/\xE4\xB8\xAD.md", "/d/\xE4\xB8\xAD.md", "well-formed multi-byte passes unchanged"},
        {"caf\xE9.md", "caf\uF7E9.md", "a Latin-1 byte is escaped"},
        {"\xE2\x82"
         "a",
         "\uF7E2\uF782"
         "a",
         "each byte of a cut sequence is escaped"},
        {"\xED\xA0\x80", "\uF7ED\uF7A0\uF780", "a surrogate's bytes are escaped"},
        {"\xEF\x9E\xA9", "\uF7EF\uF79E\uF7A9", "a name holding an escape character itself is escaped"},
        {"\xEF\x9D\xBF", "\xEF\x9D\xBF", "the character below the escape range is not"},
    };
    for (const Row& row : rows) {
        std::string text = path_bytes_to_text(row.bytes);
        EXPECT_EQ(text, row.text) << row.reason;
        EXPECT_TRUE(is_valid_utf8(text)) << row.reason;
        EXPECT_EQ(text_to_path_bytes(text), row.bytes) << row.reason;
    }
    // Every byte value, in every position of a short name.
    for (int first = 0; first < 256; ++first)
        for (int second : {0x41, 0x80, 0x9E, 0xBF, 0xC3, 0xEF, 0xFF}) {
            std::string bytes{static_cast<char>(first), static_cast<char>(second), '\xA9'};
            std::string text = path_bytes_to_text(bytes);
            ASSERT_TRUE(is_valid_utf8(text)) << first << " " << second;
            ASSERT_EQ(text_to_path_bytes(text), bytes) << first << " " << second;
        }
}

TEST(FullLowerCase, UsesTheFullUnicodeMapping)
{
    EXPECT_EQ(full_lower_case("ABC"), "abc");
    EXPECT_EQ(full_lower_case("\xC3\x89"
                              "COLE"),
              "\xC3\xA9"
              "cole");  // ÉCOLE
    EXPECT_EQ(full_lower_case("\xC4\xB0"), "i\xCC\x87");  // İ -> i + combining dot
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
    // An empty extension ("b.") differs from none ("b", ".md"), and an empty parent ("b.md")
    // differs from none ("/").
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
        // Absent stays absent here, so "b" cannot pass for "b.", whose extension is the empty
        // string.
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
    // Relative rows are joined to the base, absolute ones ignore it. Paths compare element by
    // element and a trailing slash adds an empty element, so "/x/y/" has to lose its slash to
    // match.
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
