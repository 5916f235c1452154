#pragma once

#include <string>
#include <vector>

#include "app_state.h"

namespace tessary::core {

// scan_launch_arguments()
//
// Picks the initial document from the argument list (argv[0] skipped): the
// first argument whose extension is "md" (ASCII case ignored) and that exists,
// kept exactly as written. Sets `current_path` on `state` when one is found.
void scan_launch_arguments(const std::vector<std::string>& arguments, AppState& state);

}  // namespace tessary::core
