#include "system_error.h"

#include <cstring>

namespace tessary::core {

std::string system_error_text(int error_number)
{
    char buffer[256];
    // GNU strerror_r: may return a static string instead of filling `buffer`.
    const char* description = ::strerror_r(error_number, buffer, sizeof buffer);
    std::string text = description ? description : "";
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'
                             || text.back() == '\v' || text.back() == '\f'))
        text.pop_back();
    return text + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace tessary::core
