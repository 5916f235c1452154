// The directory listing's sort key, fed raw file-name bytes as a directory
// may report them. The key is always valid UTF-8, lower-casing it again
// changes nothing, and for ASCII names it is the ASCII lower case.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dir_listing.h"
#include "unicode_text.h"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool is_ascii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tessary::core;
    std::string_view name(reinterpret_cast<const char*>(data), size);
    std::string key = listing_sort_key(name);
    require(is_valid_utf8(key));
    require(full_lower_case(key) == key);
    if (is_valid_utf8(name))
        require(to_text_lossy(name) == name);
    if (is_ascii(name)) {
        std::string lower(name);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        require(key == lower);
    }
    return 0;
}
