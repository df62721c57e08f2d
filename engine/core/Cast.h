#pragma once

#include "engine/core/Exception.h"

#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace stdext {

// Readable form of a mangled type name ("5Color" -> "Color"); empty when the text
// is not a mangled type name. At most 1023 characters are kept.
std::string demangle_name(const char* name);

template<typename T>
std::string demangle_type()
{
    const char* name = typeid(T).name();
    if (*name == '*')
        ++name;
    return demangle_name(name);
}

template<typename T>
std::string demangle_class()
{
    return demangle_type<T>();
}

// Value to text through the type's stream insertion. Always succeeds.
template<typename T>
bool cast(const T& in, std::string& out)
{
    std::ostringstream stream;
    stream << in;
    out = stream.str();
    return true;
}

// Text to value through the type's stream extraction, written straight into `out`.
// True only when the extraction consumed the whole text without failing.
template<typename R>
bool cast(const std::string& in, R& out)
{
    std::istringstream stream(in);
    stream >> out;
    return !stream.fail() && !stream.bad() && stream.eof();
}

// Text to text is a plain copy. A non-template so that it wins over both templates above, which
// would otherwise be equally good matches.
inline bool cast(const std::string& in, std::string& out)
{
    out = in;
    return true;
}

// The low 32 bits of a 64-bit integer as an int: the conversion wraps modulo 2^32.
constexpr int wrapToInt(long long value)
{
    return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(value)));
}

// Base-10 integer of a text of digits with an optional leading minus, saturated at the 64-bit
// limits; false (and 0) for any other text. An empty text and a lone "-" are 0.
bool saturatedInteger(std::string_view text, long long& out);

namespace detail {
// The strict integer and decimal rules of safe_cast from text.
bool textToInt(std::string_view text, int& out);
bool textToDouble(std::string_view text, double& out);
} // namespace detail

// Converts `in` to R or raises cast_exception naming both types.
template<typename R, typename U>
R safe_cast(const U& in)
{
    R out{};
    bool ok;
    if constexpr (std::is_same_v<R, std::string> && std::is_convertible_v<const U&, std::string_view>) {
        out = std::string(std::string_view(in));
        ok = true;
    } else if constexpr (std::is_same_v<R, int> && std::is_convertible_v<const U&, std::string_view>) {
        ok = detail::textToInt(std::string_view(in), out);
    } else if constexpr (std::is_same_v<R, double> && std::is_convertible_v<const U&, std::string_view>) {
        ok = detail::textToDouble(std::string_view(in), out);
    } else if constexpr (std::is_same_v<U, std::string>) {
        ok = cast(in, out);
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
        ok = cast(std::string(std::string_view(in)), out);
    } else {
        ok = cast(in, out);
    }
    if (!ok)
        throw cast_exception(demangle_type<U>(), demangle_type<R>());
    return out;
}

} // namespace stdext
