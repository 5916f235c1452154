// The command line's scan and the zoom grammar. The input is an argument list
// split at NUL bytes. Beside "nothing crashes", the zoom parser is checked
// against std::from_chars, which reads the same decimal grammar without any
// locale, and the start-up zoom against the first parsable "--zoom=".
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "launch_args.h"

namespace {

using namespace tessary::core;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool is_plain_decimal(std::string_view text)
{
    // from_chars also reads "inf", "nan(...)" and hex-less forms we do not
    // compare here; keep only sign, digits, ".", exponent.
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return false;
    return true;
}

void check_zoom(std::string_view text)
{
    std::optional<double> parsed = parse_zoom_factor(text);
    if (text.empty() || !is_plain_decimal(text))
        return;
    // from_chars refuses a leading "+"; the grammar allows one.
    std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    if (text.front() == '+' && !digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        require(!parsed);  // "+-1": one sign at most
        return;
    }
    double expected = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), expected);
    bool whole = end == digits.data() + digits.size();
    if (error == std::errc::invalid_argument || !whole) {
        require(!parsed);
        return;
    }
    require(parsed.has_value());
    if (error == std::errc::result_out_of_range) {
        // Overflow is infinite, underflow zero; the sign follows the text.
        require(std::isinf(*parsed) || *parsed == 0);
        require(std::signbit(*parsed) == (digits.front() == '-'));
        return;
    }
    require(*parsed == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\0', start);
        if (end == std::string_view::npos)
            end = input.size();
        arguments.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }

    AppState state;
    scan_launch_arguments(arguments, state);
    if (auto path = state.current_path())
        require(!path->empty());
    (void)starts_in_edit(arguments);

    double expected_zoom = 0;
    for (const std::string& argument : arguments) {
        check_zoom(argument);
        if (std::string_view(argument).starts_with("--zoom=")) {
            if (auto factor = parse_zoom_factor(std::string_view(argument).substr(7))) {
                expected_zoom = *factor;
                break;
            }
        }
    }
    double zoom = start_zoom_factor(arguments);
    require(zoom == expected_zoom || (std::isnan(zoom) && std::isnan(expected_zoom)));
    return 0;
}
