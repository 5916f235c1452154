// The command line: the initial document and the start-up options
// "--edit", "--zoom=" and "--new".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"

namespace tessary::core {

// scan_launch_arguments()
//
// Picks the initial document from the argument list (argv[0] skipped): the
// first argument whose last component has the extension "md" (ASCII case
// ignored) and that exists (links followed; a directory counts), made
// absolute against the launch directory lexically (links kept, ".." kept).
// When md arguments were given but none exists, the first of them is taken
// anyway, so opening it reports why it cannot be read. Sets `current_path`
// on `state` when one is found.
// Example: launched in /home/u, {"tessary", "missing.md", "notes.markdown",
//          "b.MD"} picks "/home/u/b.MD" when it exists, else
//          "/home/u/missing.md".
void scan_launch_arguments(const std::vector<std::string>& arguments, AppState& state);

// starts_in_edit()
//
// True when any argument, argv[0] included, is exactly "--edit".
[[nodiscard]] bool starts_in_edit(const std::vector<std::string>& arguments);

// untitled_flag, starts_untitled()
//
// The argument that asks for a new untitled document instead of a file; the
// one argument another window is started with for Ctrl+N. True when any
// argument, argv[0] included, is exactly "--new". An initial document found
// by the scan comes first.
inline constexpr std::string_view untitled_flag = "--new";
[[nodiscard]] bool starts_untitled(const std::vector<std::string>& arguments);

// parse_zoom_factor()
//
// The number `text` spells: an optional sign, digits with an optional "." and
// fraction (at least one digit in all), an optional exponent; or "inf",
// "infinity", "nan" in any letter case (signed too). No white space. None
// when `text` does not follow that grammar (or is not valid UTF-8).
// Example: "2e0" -> 2; "+.5" -> 0.5; "-INF" -> -inf; "1e999" -> inf;
//          "1." -> 1; "." -> none; "" -> none; " 1" -> none; "0x10" -> none
[[nodiscard]] std::optional<double> parse_zoom_factor(std::string_view text);

// start_zoom_factor()
//
// The first "--zoom=" argument (argv[0] included) whose rest parses, or 0
// when none does. May be infinite or not-a-number.
[[nodiscard]] double start_zoom_factor(const std::vector<std::string>& arguments);

}  // namespace tessary::core
