// Names for the rows of a parameterised test: a row's `reason` becomes its
// name, so CTest and a failure say which fact broke instead of printing the
// row's bytes ("24-byte object <40-A0 …>").
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tessary::test_names {

// The row's position and its reason in letters, digits and underscores, the
// only characters a test name may hold; the position keeps two rows with the
// same reason apart.
// Example: case_name(3, "no scheme, no path") == "3_no_scheme_no_path"
inline std::string case_name(std::size_t index, std::string_view reason)
{
    std::string name = std::to_string(index);
    bool gap = true;
    for (char character : reason) {
        if (!std::isalnum(static_cast<unsigned char>(character))) {
            gap = true;
            continue;
        }
        if (gap)
            name += '_';
        name += character;
        gap = false;
    }
    return name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P over rows with a `reason`.
struct ByReason {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return case_name(info.index, info.param.reason);
    }
};

}  // namespace tessary::test_names
