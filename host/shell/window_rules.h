// Rules for the window that need no platform: how big the page may make it,
// what its close button does, and the open dialog's name patterns.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tessary::shell {

struct LogicalSize {
    int width = 0;
    int height = 0;
    bool operator==(const LogicalSize&) const = default;
};

// bounded_window_size()
//
// The logical size to give the window for a request of `width` x `height`
// physical pixels on a monitor of `scale` whose work area is `work_area`
// (logical): never larger than the work area (GDK refuses windows over
// 32767 pixels, and a window larger than the screen cannot be used), never
// smaller than `minimum`. A work area of 0 x 0 (unknown) bounds by 32767.
// Example: bounded_window_size(1e6, 1e6, {1920, 1050}, 1, {400, 300}) == {1920, 1050}
//          bounded_window_size(1600, 1200, {1920, 1050}, 2, {400, 300}) == {800, 600}
[[nodiscard]] LogicalSize bounded_window_size(double width, double height, LogicalSize work_area, int scale,
                                              LogicalSize minimum);

// case_insensitive_glob()
//
// A file-name pattern for names ending in "." + `extension` in any letter
// case (GTK 3's patterns are case-sensitive).
// Example: case_insensitive_glob("md") == "*.[mM][dD]"
[[nodiscard]] std::string case_insensitive_glob(std::string_view extension);

// What a click on the window's close button does.
enum class CloseAction {
    close_now,  // the window goes without asking the page
    ask_page,  // the page is asked and may keep the window (unsaved text)
    wait_for_answer,  // the page was asked a moment ago and has not answered yet
};

// How long the page may take to answer a close request before the next click
// closes the window without it.
inline constexpr std::chrono::seconds close_answer_limit{3};

// close_action()
//
// What the close button does when `page_can_answer` (our page, loaded, in
// the view) and a request is `pending` since `pending_for`. A page that is
// not ours, not loaded or gone cannot keep the window: it must always be
// closable. A page that has not answered for longer than close_answer_limit
// is stuck (a script that never returns), so the next click closes without it.
// Example: close_action(true, true, std::chrono::seconds(4)) == CloseAction::close_now
[[nodiscard]] CloseAction close_action(bool page_can_answer, bool pending, std::chrono::microseconds pending_for);

}  // namespace tessary::shell
