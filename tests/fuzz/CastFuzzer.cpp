// Reads any text with the number and geometry casts that take text from files and scripts.
// Refusals must be the project's own errors. An integer the strict reader accepts must agree with
// the C library on texts short enough not to saturate and come back from its own text form; a
// decimal it accepts must be the C library's reading of the same text.

#include "engine/core/Cast.h"
#include "engine/core/Exception.h"
#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/core/StringUtils.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& input)
{
    std::fprintf(stderr, "cast of '%s': %s\n", input.c_str(), what.c_str());
    std::abort();
}

template<typename T, typename Check> void tryCast(const std::string& input, Check&& check)
{
    T value;
    try {
        value = stdext::safe_cast<T>(input);
    } catch (const stdext::cast_exception&) {
        return;
    }
    check(value);
}

template<typename T> void tryCast(const std::string& input)
{
    tryCast<T>(input, [](const T&) {});
}

void checkInt(const std::string& input)
{
    tryCast<int>(input, [&](int value) {
        const std::string digits = input.starts_with('-') ? input.substr(1) : input;
        if (!digits.empty() && digits.size() <= 18) {
            const long long wide = std::strtoll(input.c_str(), nullptr, 10);
            if (value != static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(wide))))
                fail("int " + std::to_string(value) + " differs from the C library's " + std::to_string(wide), input);
        }
        if (stdext::safe_cast<int>(stdext::safe_cast<std::string>(value)) != value)
            fail("int " + std::to_string(value) + " does not read back from its text", input);
    });
}

void checkDouble(const std::string& input)
{
    tryCast<double>(input, [&](double value) {
        // The strict reader takes the empty text and a lone "-" as 0.
        const double expected = input.empty() || input == "-" ? 0.0 : std::strtod(input.c_str(), nullptr);
        if (std::memcmp(&value, &expected, sizeof value) != 0 && !(value == 0.0 && expected == 0.0))
            fail("double " + std::to_string(value) + " differs from the C library's " + std::to_string(expected),
                 input);
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::setlocale(LC_ALL, "C");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    checkInt(input);
    checkDouble(input);
    tryCast<float>(input);
    tryCast<bool>(input);
    tryCast<unsigned>(input);
    tryCast<long long>(input);
    tryCast<TPoint<int>>(input);
    tryCast<TPoint<float>>(input);
    tryCast<TSize<int>>(input);
    tryCast<TSize<float>>(input);
    tryCast<TRect<int>>(input, [](const TRect<int>& value) {
        static_cast<void>(value.width());
        static_cast<void>(value.height());
    });
    tryCast<TRect<float>>(input);
    static_cast<void>(stdext::to_number(input));
    try {
        static_cast<void>(stdext::hex_to_dec(input));
    } catch (const stdext::string_error&) {
    }
    try {
        static_cast<void>(stdext::split<int>(input, " ,"));
        static_cast<void>(stdext::split<double>(input, " ,"));
    } catch (const stdext::cast_exception&) {
    }
    return 0;
}
