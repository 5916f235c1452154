#include "window_rules.h"

#include <algorithm>
#include <cmath>

namespace tessary::shell {

namespace {

constexpr int largest_window = 32767;

int bounded(double physical, int scale, int work_area, int minimum)
{
    int upper = work_area > 0 ? std::min(work_area, largest_window) : largest_window;
    int lower = std::min(minimum, upper);
    double logical = physical / std::max(scale, 1);
    if (!std::isfinite(logical) || logical > upper)
        return upper;  // also keeps the conversion below defined
    return std::clamp(static_cast<int>(std::lround(logical)), lower, upper);
}

}  // namespace

LogicalSize bounded_window_size(double width, double height, LogicalSize work_area, int scale, LogicalSize minimum)
{
    return {bounded(width, scale, work_area.width, minimum.width),
            bounded(height, scale, work_area.height, minimum.height)};
}

std::string case_insensitive_glob(std::string_view extension)
{
    std::string pattern = "*.";
    for (char c : extension) {
        char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (lower != upper) {
            pattern += '[';
            pattern += lower;
            pattern += upper;
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            pattern += '[';  // literally, not as a wildcard
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

CloseAction close_action(bool page_can_answer, bool pending, std::chrono::microseconds pending_for)
{
    if (!page_can_answer)
        return CloseAction::close_now;
    if (!pending)
        return CloseAction::ask_page;
    return pending_for > close_answer_limit ? CloseAction::close_now : CloseAction::wait_for_answer;
}

}  // namespace tessary::shell
