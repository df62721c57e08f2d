#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace stdext {

// The root of the engine's error family: a message, raised by value and caught by
// reference. Subsystems derive their own (markup, script, cast errors) from it.
class exception : public std::exception
{
public:
    exception() = default;
    explicit exception(std::string_view message) : m_what(message) {}
    template<typename Arg, typename... Args>
    exception(fmt::format_string<Arg, Args...> format, Arg&& arg, Args&&... args) :
        m_what(fmt::format(format, std::forward<Arg>(arg), std::forward<Args>(args)...))
    {}

    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    std::string m_what;
};

// Raised by the text helpers (hexadecimal reading, path resolution).
class string_error : public exception
{
public:
    using exception::exception;
};

// Raised when a value cannot be converted to another type. Keeps its own message;
// the inherited one stays empty.
class cast_exception : public exception
{
public:
    cast_exception() = default;
    explicit cast_exception(std::string message) : m_castMessage(std::move(message)) {}
    // "failed to cast value of type '<source>' to type '<target>'"
    cast_exception(std::string_view sourceType, std::string_view targetType) :
        m_castMessage(fmt::format("failed to cast value of type '{}' to type '{}'", sourceType, targetType))
    {}

    const char* what() const noexcept override { return m_castMessage.c_str(); }

private:
    std::string m_castMessage;
};

} // namespace stdext
