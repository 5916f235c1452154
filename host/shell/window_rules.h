// Rules for the window that need no platform: how big the page may make it,
// and the open dialog's name patterns.
#pragma once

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

}  // namespace tessary::shell
