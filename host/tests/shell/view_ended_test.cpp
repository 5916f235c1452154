#include "view_ended.h"

#include <gtest/gtest.h>

namespace {

using tessary::shell::view_ended_notice;
using tessary::shell::ViewRestarts;

constexpr std::int64_t second = 1'000'000;

TEST(ViewRestarts, StopsAfterTheLimitWithinAMinuteAndStartsOverAfterIt)
{
    struct Row {
        std::int64_t at;
        bool restarts;
        const char* reason;
    };
    ViewRestarts restarts;
    for (const Row& row : {
             Row{5 * second, true, "first end"},
             Row{6 * second, true, "second"},
             Row{7 * second, true, "third: the limit"},
             Row{8 * second, false, "fourth within the minute"},
             Row{9 * second, false, "and every later one in it"},
             Row{70 * second, true, "a minute after the first: counted afresh"},
         })
        EXPECT_EQ(restarts.may_restart(row.at), row.restarts) << row.reason;
}

TEST(ViewRestarts, AReopenGivesTheFullCountAgain)
{
    ViewRestarts restarts;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(restarts.may_restart(i * second));
    ASSERT_FALSE(restarts.may_restart(3 * second));
    restarts.reset();
    for (int i = 4; i < 7; ++i)
        EXPECT_TRUE(restarts.may_restart(i * second)) << i;
    EXPECT_FALSE(restarts.may_restart(7 * second));
}

TEST(ViewEndedNotice, FollowsTheFirstLanguage)
{
    struct Row {
        std::vector<std::string> languages;
        const char* reopen;
        const char* reason;
    };
    for (const Row& row : {
             Row{{"zh-TW", "zh"}, "重新開啟", "Taiwan"},
             Row{{"zh"}, "重新開啟", "bare Chinese"},
             Row{{"en-US", "zh-TW"}, "Reopen", "English first"},
             Row{{"zhx"}, "Reopen", "not Chinese, only alike"},
             Row{{}, "Reopen", "no language: English"},
         }) {
        auto notice = view_ended_notice(row.languages);
        EXPECT_EQ(notice.reopen, row.reopen) << row.reason;
    }
    EXPECT_NE(view_ended_notice({"zh-TW"}).message.find("，"), std::string::npos) << "full-width punctuation";
}

}  // namespace
