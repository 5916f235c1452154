// Texts and numbers as the system reads and writes them.
#pragma once

#include <string>

namespace tessary::core::platform {

// The system's own description of `error_number`, as it gives it (it may end
// in white space); empty when it has none.
[[nodiscard]] std::string error_description(int error_number);

// strtod in the "C" locale whatever the process's locale (whose decimal
// separator may be ","): the longest prefix of `text` that is a number, ±HUGE_VAL
// on overflow, 0 when nothing is read.
[[nodiscard]] double c_locale_strtod(const std::string& text);

}  // namespace tessary::core::platform
