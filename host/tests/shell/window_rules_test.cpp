/*
 * Checks two calculations: turning a requested window size in physical pixels into a bounded
 * logical one, and spelling a file extension as a glob that matches either letter case.
 */
#include "window_rules.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using tessary::shell::bounded_window_size;
using tessary::shell::case_insensitive_glob;
using tessary::shell::LogicalSize;

TEST(BoundedWindowSize, StaysWithinTheWorkAreaAndAboveTheMinimum) {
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
    // Scaling comes before bounding: 8000x6000 at scale 2 is 4000x3000, then cut to 1920x1050. The
    // work area outranks the minimum, so 350x250 wins over 400x300. Huge and infinite values must
    // be bounded while still double, as converting them to int is undefined.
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

// Each letter becomes a bracket pair, lower case first, whatever case was given. Inside brackets a
// star matches only itself.
TEST(CaseInsensitiveGlob, MatchesEveryLetterCase) {
    EXPECT_EQ(case_insensitive_glob("md"), "*.[mM][dD]");
    EXPECT_EQ(case_insensitive_glob("markdown"), "*.[mM][aA][rR][kK][dD][oO][wW][nN]");
    EXPECT_EQ(case_insensitive_glob("MD"), "*.[mM][dD]");
    EXPECT_EQ(case_insensitive_glob("m*"), "*.[mM][*]") << "a wildcard in an extension is literal";
}

}  // namespace
