#include "window_rules.h"

#include <chrono>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using tessary::shell::bounded_window_size;
using tessary::shell::case_insensitive_glob;
using tessary::shell::close_action;
using tessary::shell::CloseAction;
using tessary::shell::LogicalSize;

TEST(BoundedWindowSize, StaysWithinTheWorkAreaAndAboveTheMinimum)
{
    const LogicalSize work{1920, 1050};
    const LogicalSize minimum{400, 300};
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double width, height;
        LogicalSize work_area;
        int scale;
        LogicalSize expected;
        const char* reason;
    };
    const Row rows[] = {
        {1200, 800, work, 1, {1200, 800}, "a size that fits is kept"},
        {1e6, 1e6, work, 1, {1920, 1050}, "a stored million by million is cut to the work area"},
        {1e9, 1e9, work, 1, {1920, 1050}, "so is a billion"},
        {1e300, inf, work, 1, {1920, 1050}, "and what does not fit an int"},
        {1600, 1200, work, 2, {800, 600}, "physical pixels become logical"},
        {8000, 6000, work, 2, {1920, 1050}, "the bound is logical too"},
        {50, 20, work, 1, {400, 300}, "never below the minimum"},
        {1e6, 1e6, {0, 0}, 1, {32767, 32767}, "an unknown work area still bounds by what GDK allows"},
        {1000, 1000, {350, 250}, 1, {350, 250}, "a work area below the minimum wins"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(bounded_window_size(row.width, row.height, row.work_area, row.scale, minimum), row.expected)
            << row.reason;
}

TEST(CaseInsensitiveGlob, MatchesEveryLetterCase)
{
    EXPECT_EQ(case_insensitive_glob("md"), "*.[mM][dD]");
    EXPECT_EQ(case_insensitive_glob("markdown"), "*.[mM][aA][rR][kK][dD][oO][wW][nN]");
    EXPECT_EQ(case_insensitive_glob("MD"), "*.[mM][dD]");
    EXPECT_EQ(case_insensitive_glob("m*"), "*.[mM][*]") << "a wildcard in an extension is literal";
}

TEST(CloseAction, TheWindowAlwaysGoesInTheEnd)
{
    using std::chrono::milliseconds;
    struct Row {
        bool page_can_answer, pending;
        milliseconds pending_for;
        CloseAction expected;
        const char* reason;
    };
    const Row rows[] = {
        {false, false, milliseconds(0), CloseAction::close_now, "a page not ours, not loaded or gone cannot keep it"},
        {false, true, milliseconds(100), CloseAction::close_now, "nor can a page that died while being asked"},
        {true, false, milliseconds(0), CloseAction::ask_page, "our page is asked first"},
        {true, false, milliseconds(60000), CloseAction::ask_page,
         "the time of an old, answered request counts for nothing"},
        {true, true, milliseconds(500), CloseAction::wait_for_answer,
         "a second click while the page thinks asks nothing new"},
        {true, true, milliseconds(3000), CloseAction::wait_for_answer, "the limit itself is still waited for"},
        {true, true, milliseconds(3001), CloseAction::close_now,
         "a page silent past the limit is stuck: the click closes"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(close_action(row.page_can_answer, row.pending, row.pending_for), row.expected) << row.reason;
}

}  // namespace
