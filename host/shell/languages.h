// The user's language list, as the web view should report it to the page.
// No platform code: the caller passes GLib's g_get_language_names().
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessary::shell {

// web_languages()
//
// The entries of a locale-name list (most preferred first, as GLib derives it
// from LANGUAGE, LC_ALL, LC_MESSAGES and LANG) that name a language, with
// codeset and modifier dropped, "_" written as "-", duplicates and "C"/"POSIX"
// left out. WebKit otherwise takes the language from the C library's locale,
// which is "C" whenever the user's locale is not installed, so a Chinese
// desktop without generated locales would get an English page.
// Example: web_languages({"zh_TW.UTF-8", "zh_TW", "zh.UTF-8", "zh", "C"}) == {"zh-TW", "zh"}.
[[nodiscard]] std::vector<std::string> web_languages(const std::vector<std::string_view>& names);

}  // namespace tessary::shell
