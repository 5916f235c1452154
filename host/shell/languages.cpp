#include "languages.h"

#include <algorithm>

namespace tessary::shell {

std::vector<std::string> web_languages(const std::vector<std::string_view>& names)
{
    std::vector<std::string> languages;
    for (std::string_view name : names) {
        name = name.substr(0, name.find_first_of(".@"));
        if (name.empty() || name == "C" || name == "POSIX")
            continue;
        const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        });
        if (!plain)
            continue;
        std::string language(name);
        std::replace(language.begin(), language.end(), '_', '-');
        if (std::find(languages.begin(), languages.end(), language) == languages.end()) {
            languages.push_back(std::move(language));
        }
    }
    return languages;
}

}  // namespace tessary::shell
