#include "launch_args.h"

#include <cctype>
#include <cmath>

#include "file_status.h"
#include "launch_directory.h"
#include "path_parts.h"
#include "system_text.h"
#include "unicode_text.h"

namespace tessary::core {

namespace {

constexpr std::string_view zoom_prefix = "--zoom=";

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i])
            return false;
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the decimal grammar without converting.
bool is_decimal_number(std::string_view text)
{
    size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    size_t digits = 0;
    while (at < text.size() && is_digit(text[at]))
        ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && is_digit(text[at]))
            ++at, ++digits;
    }
    if (digits == 0)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        size_t exponent_digits = 0;
        while (at < text.size() && is_digit(text[at]))
            ++at, ++exponent_digits;
        if (exponent_digits == 0)
            return false;
    }
    return at == text.size();
}

}  // namespace

void scan_launch_arguments(const std::vector<std::string>& arguments, AppState& state)
{
    std::string base = launch_directory();
    std::optional<std::string> first_unusable;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!extension_is(extension_of(last_component(argument)), "md"))
            continue;
        // Absolute before the page sees it: the page derives the folder for
        // images, exports and the explorer from the path.
        std::string absolute = absolute_lexically(argument, base);
        if (!platform::path_exists(absolute)) {
            if (!first_unusable)
                first_unusable = absolute;
            continue;
        }
        state.set_current_path(std::filesystem::path(absolute));
        return;
    }
    // A document was asked for and none can be opened: the page's read then
    // says why, instead of an empty window saying nothing.
    if (first_unusable)
        state.set_current_path(std::filesystem::path(*first_unusable));
}

bool starts_in_edit(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments)
        if (argument == "--edit")
            return true;
    return false;
}

bool starts_untitled(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments)
        if (argument == untitled_flag)
            return true;
    return false;
}

std::optional<double> parse_zoom_factor(std::string_view text)
{
    if (!is_valid_utf8(text))
        return std::nullopt;
    std::string_view unsigned_text = text;
    bool negative = false;
    if (!unsigned_text.empty() && (unsigned_text[0] == '+' || unsigned_text[0] == '-')) {
        negative = unsigned_text[0] == '-';
        unsigned_text.remove_prefix(1);
    }
    if (equals_ignoring_ascii_case(unsigned_text, "inf") || equals_ignoring_ascii_case(unsigned_text, "infinity"))
        return negative ? -HUGE_VAL : HUGE_VAL;
    if (equals_ignoring_ascii_case(unsigned_text, "nan"))
        return negative ? -NAN : NAN;
    if (!is_decimal_number(text))
        return std::nullopt;
    // Overflow gives ±HUGE_VAL (infinity) and underflow ±0, as a decimal
    // reading of the digits should.
    // The "C" locale: the shell sets the user's locale, whose decimal
    // separator may be ",".
    return platform::c_locale_strtod(std::string(text));
}

double start_zoom_factor(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments) {
        std::string_view view = argument;
        if (!view.starts_with(zoom_prefix))
            continue;
        if (auto factor = parse_zoom_factor(view.substr(zoom_prefix.size())))
            return *factor;
    }
    return 0;
}

}  // namespace tessary::core
