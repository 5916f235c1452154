#include "system_text.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace tessary::core::platform {

std::string error_description(int error_number)
{
    char buffer[256];
    // GNU strerror_r: may return a static string instead of filling `buffer`.
    const char* description = ::strerror_r(error_number, buffer, sizeof buffer);
    return description ? description : "";
}

double c_locale_strtod(const std::string& text)
{
    static locale_t c_locale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return ::strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace tessary::core::platform
