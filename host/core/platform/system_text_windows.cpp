#include "system_text.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace tessary::core::platform {

std::string error_description(int error_number)
{
    // The core speaks errno numbers on every platform (windows_support.h
    // maps Win32 codes onto them); the C runtime describes them.
    char buffer[256];
    if (::strerror_s(buffer, sizeof buffer, error_number) != 0)
        return "";
    return buffer;
}

double c_locale_strtod(const std::string& text)
{
    static _locale_t c_locale = ::_create_locale(LC_NUMERIC, "C");
    return ::_strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace tessary::core::platform
