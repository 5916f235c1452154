// The sort key's lower-casing where ICU is not at hand: Debian ships no
// mingw-w64 build of ICU, so the Windows build asks the system's own
// invariant-locale mapping (LCMapStringEx) instead. That maps one character
// to one; the one unconditional full mapping that differs (U+0130 to "i" and
// a combining dot) is applied first. ICU's final-sigma rule is not: a
// closing capital sigma lower-cases to "σ" here, not "ς".
#include "unicode_text.h"
#include "windows_support.h"

namespace tessary::core {

std::string full_lower_case(std::string_view text)
{
    auto wide = platform::windows::to_wide(text);
    if (!wide || wide->empty())
        return std::string(text);
    for (size_t at = wide->find(L'\u0130'); at != std::wstring::npos; at = wide->find(L'\u0130', at + 2))
        wide->replace(at, 1, L"i\u0307");
    int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide->c_str(), static_cast<int>(wide->size()),
                                 nullptr, 0, nullptr, nullptr, 0);
    if (length <= 0)
        return std::string(text);
    std::wstring lower(static_cast<size_t>(length), L'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide->c_str(), static_cast<int>(wide->size()), lower.data(),
                    length, nullptr, nullptr, 0);
    return platform::windows::from_wide(lower);
}

}  // namespace tessary::core
