/*
 * Turns mangled type names into readable ones and text into numbers under stricter rules than
 * stream extraction. The number readers check the characters themselves and set the output to 0
 * before they start, so a refused text leaves 0 behind. textToInt builds on saturatedInteger;
 * textToDouble checks the shape first and leaves the value to from_chars.
 */
#include "engine/core/Cast.h"

#include <cxxabi.h>

#include <charconv>
#include <cstdlib>
#include <system_error>
#include <limits>
#include <memory>

namespace stdext {

std::string demangle_name(const char* name)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> result(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                       &std::free);
    if (status != 0 || !result)
        return {};
    std::string readable(result.get());
    if (readable.size() > 1023)
        readable.resize(1023);
    return readable;
}

bool saturatedInteger(std::string_view text, long long& out)
{
    out = 0;
    bool negative = false;
    long long value = 0;
    bool saturated = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-') {
            if (i != 0)
                return false;
            negative = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        // The loop goes on after saturation so that a bad character further along still fails the
        // text.
        if (saturated)
            continue;
        const int digit = c - '0';
        // Accumulate toward the sign so that the minimum is reachable, saturating at the limits.
        if (negative) {
            // Tested before multiplying, as signed overflow is undefined. At -922337203685477580 a
            // digit 8 still fits and gives the exact minimum; a digit 9 saturates.
            if (value < (std::numeric_limits<long long>::min() + digit) / 10) {
                value = std::numeric_limits<long long>::min();
                saturated = true;
            } else {
                value = value * 10 - digit;
            }
        } else {
            if (value > (std::numeric_limits<long long>::max() - digit) / 10) {
                value = std::numeric_limits<long long>::max();
                saturated = true;
            } else {
                value = value * 10 + digit;
            }
        }
    }
    out = value;
    return true;
}

namespace detail {

bool textToInt(std::string_view text, int& out)
{
    long long value = 0;
    const bool ok = saturatedInteger(text, value);
    // Saturation comes first, then the wrap: "4294967297" gives 1, and a text above the 64-bit
    // maximum gives -1, the low 32 bits of that maximum.
    out = ok ? wrapToInt(value) : 0;
    return ok;
}

bool textToDouble(std::string_view text, double& out)
{
    out = 0.0;
    if (text.empty())
        return true;
    size_t points = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-') {
            if (i != 0)
                return false;
        } else if (c == '.') {
            // The point may not be the first or last character: ".5" and "5." fail, while "-.5"
            // passes.
            if (++points > 1 || i == 0 || i + 1 == text.size())
                return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    if (text == "-")
        return true;
    // The checked text only holds a sign, digits and one point, which from_chars reads with "." as the
    // decimal point whatever the locale. A value beyond the range of double fails the cast.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::fixed);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

} // namespace detail
} // namespace stdext
