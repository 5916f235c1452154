#include "system_error.h"

#include "system_text.h"

namespace tessary::core {

std::string system_error_text(int error_number)
{
    std::string text = platform::error_description(error_number);
    while (!text.empty()
           && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'
               || text.back() == '\v' || text.back() == '\f'))
        text.pop_back();
    return text + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace tessary::core
