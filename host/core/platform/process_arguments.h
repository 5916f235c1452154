// The process's own command line.
#pragma once

#include <string>
#include <vector>

namespace tessary::core::platform {

// The argument list as the system gave it to the process, argv[0] included,
// each argument's bytes unchanged (on Windows: the command line split by the
// system's own rules, as UTF-8). Empty when the system cannot say.
[[nodiscard]] std::vector<std::string> process_arguments();

}  // namespace tessary::core::platform
