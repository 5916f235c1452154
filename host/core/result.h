// A command's outcome: its value, or the one error string the page receives.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tessary::core {

struct Failure {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_error(std::move(failure.message)) {}

    [[nodiscard]] bool ok() const { return m_value.has_value(); }
    [[nodiscard]] const T& value() const& { return *m_value; }
    [[nodiscard]] T&& value() && { return std::move(*m_value); }
    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    std::optional<T> m_value;
    std::string m_error;
};

using Done = std::monostate;

}  // namespace tessary::core
