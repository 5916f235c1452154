#include "languages.h"

#include <gtest/gtest.h>

namespace {

using tessary::shell::web_languages;
using Names = std::vector<std::string_view>;
using Languages = std::vector<std::string>;

struct LanguageRow {
    Names names;
    Languages expected;
    const char* reason;
};

TEST(WebLanguages, FromGlibLocaleNames)
{
    for (const auto& row : {
             LanguageRow{{"zh_TW.UTF-8", "zh_TW", "zh.UTF-8", "zh", "C"}, {"zh-TW", "zh"}, "Taiwanese locale"},
             LanguageRow{{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en-US", "en"}, "US locale"},
             LanguageRow{{"sr_RS.UTF-8@latin", "sr_RS@latin", "sr", "C"}, {"sr-RS", "sr"}, "modifier dropped"},
             LanguageRow{{"C.UTF-8", "C"}, {}, "C locale names no language"},
             LanguageRow{{"POSIX"}, {}, "POSIX neither"},
             LanguageRow{{}, {}, "nothing set"},
             LanguageRow{{"de_DE", "zh_TW", "de_DE"}, {"de-DE", "zh-TW"}, "duplicates once, order kept"},
             LanguageRow{{"en US", "../x", "fr"}, {"fr"}, "odd characters skipped"},
         }) {
        EXPECT_EQ(web_languages(row.names), row.expected) << row.reason;
    }
}

}  // namespace
