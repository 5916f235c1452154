// When the web view keeps ending: how often it is started again, and what the
// window says once it is not. No platform code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessary::shell {

// ViewRestarts
//
// Whether a view that ended may be started again: at most `limit` times in
// any `window_us` microseconds, so a page that kills its view at once does
// not restart for ever.
// Example: with the defaults, ends at 0 s, 1 s, 2 s restart; one at 3 s does
//          not; one at 70 s does again.
class ViewRestarts {
public:
    explicit ViewRestarts(int limit = 3, std::int64_t window_us = 60'000'000) : m_limit(limit), m_window_us(window_us)
    {}

    // Counts an end of the view at `now_us` (a monotonic clock) and answers
    // whether to restart it.
    [[nodiscard]] bool may_restart(std::int64_t now_us);
    // The user asked for the view again: the count starts over.
    void reset() { m_count = 0; }

private:
    int m_limit;
    std::int64_t m_window_us;
    std::int64_t m_window_start = 0;
    int m_count = 0;
};

// What the window shows in place of a view that is not restarted: that the
// text is safe, and the two ways on.
struct ViewEndedNotice {
    std::string window_title;
    std::string heading;
    std::string message;
    std::string reopen;
    std::string quit;
};

// view_ended_notice()
//
// The notice in the interface language: Traditional Chinese when the first
// of `languages` (web_languages(), most preferred first) is Chinese, English
// otherwise, as the page chooses.
[[nodiscard]] ViewEndedNotice view_ended_notice(const std::vector<std::string>& languages);

}  // namespace tessary::shell
