// The sort key's lower-casing, through ICU (kept apart from the rest of the
// text helpers, which need no library).
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <vector>

#include "unicode_text.h"

namespace tessary::core {

// Converts to UTF-16, lower-cases there and converts back. If ICU reports a failure in one of the
// real conversions, as it does for invalid UTF-8, the text comes back unchanged.
std::string full_lower_case(std::string_view text)
{
    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<uint8_t>(c) < 0x80;
    if (ascii) {
        std::string lowered(text);
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return lowered;
    }

    UErrorCode status = U_ZERO_ERROR;
    int32_t utf16_length = 0;
    // Without a buffer this call only measures, and it reports U_BUFFER_OVERFLOW_ERROR for text
    // that needs room. The status must be reset afterwards, since ICU functions do nothing when
    // handed a failed status.
    u_strFromUTF8(nullptr, 0, &utf16_length, text.data(), static_cast<int32_t>(text.size()), &status);
    status = U_ZERO_ERROR;
    std::vector<UChar> utf16(static_cast<size_t>(utf16_length) + 1);
    u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16_length, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        return std::string(text);

    // The root locale ("") gives the language-independent full mapping.
    status = U_ZERO_ERROR;
    int32_t lower_length = u_strToLower(nullptr, 0, utf16.data(), utf16_length, "", &status);
    status = U_ZERO_ERROR;
    // Measured anew because lower-casing can change the length: U+0130 becomes "i" plus U+0307,
    // two units from one.
    std::vector<UChar> lower(static_cast<size_t>(lower_length) + 1);
    u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(), utf16_length, "", &status);
    if (U_FAILURE(status))
        return std::string(text);

    status = U_ZERO_ERROR;
    int32_t utf8_length = 0;
    u_strToUTF8(nullptr, 0, &utf8_length, lower.data(), lower_length, &status);
    status = U_ZERO_ERROR;
    // Leaves no room for a terminator. ICU then sets only a warning, which U_FAILURE does not
    // count.
    std::string result(static_cast<size_t>(utf8_length), '\0');
    u_strToUTF8(result.data(), utf8_length, &utf8_length, lower.data(), lower_length, &status);
    if (U_FAILURE(status))
        return std::string(text);
    return result;
}

}  // namespace tessary::core
