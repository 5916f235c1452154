// The reason part of the host's error strings.
#pragma once

#include <string>

namespace tessary::core {

// system_error_text()
//
// The system's own description of `error_number`, trailing white space
// removed, followed by " (os error N)".
// Example: system_error_text(ENOENT) == "No such file or directory (os error 2)"
[[nodiscard]] std::string system_error_text(int error_number);

// The two failures the system does not describe itself.
inline constexpr const char* invalid_utf8_text = "stream did not contain valid UTF-8";
inline constexpr const char* write_zero_text = "failed to write whole buffer";

}  // namespace tessary::core
