// The informational options "--help" and "--version": answered on standard
// output before anything else starts, so they need no display.
#pragma once

#include <optional>
#include <ostream>

namespace tessary {

// handle_cli_options()
//
// Looks through the arguments after the program's own path for "--help" or
// "--version" (whole argument, case-sensitive; the first one found wins) and
// writes the usage or "Tessary <version>" to `out`. Returns the exit status the
// process should end with: 0, or 1 when `out` could not be written. Returns
// nullopt when neither option is given; every other argument is left to the
// launch-argument scan, which ignores what is not a document.
// Example: {"tessary", "notes.md", "--version"} -> prints "Tessary <version>", 0
//          {"tessary", "--HELP", "notes.md"}    -> nullopt, nothing printed
[[nodiscard]] std::optional<int> handle_cli_options(int argc, char** argv, std::ostream& out);

}  // namespace tessary
