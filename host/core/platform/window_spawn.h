// Starting another window: another process of the host's own executable.
#pragma once

#include <string>
#include <sys/types.h>

#include "result.h"

namespace tessary::core {

// The running executable's full path (/proc/self/exe; GetModuleFileNameW),
// or the system error text.
[[nodiscard]] Result<std::string> current_executable();

// spawn_detached()
//
// Starts `executable` with `argument` as its one argument (argv[0] is the
// executable's path), no shell involved; environment, current directory and
// standard streams are inherited, other descriptors are not. Returns the new
// process's id once it has started executing, without waiting for it to end.
// The new process is not our child (it is started through a short-lived
// intermediate, which is reaped at once), so it never lingers as a zombie of
// ours. Fails with the system error text, e.g. when `executable` is missing.
[[nodiscard]] Result<pid_t> spawn_detached(const std::string& executable, const std::string& argument);

}  // namespace tessary::core
