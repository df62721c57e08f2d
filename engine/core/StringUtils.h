#pragma once

#include "engine/core/Cast.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Stateless text helpers shared by every subsystem: trimming, case folding, splitting, replacing,
// number reading, relative-path resolution and UTF-8 to Latin-1 conversion. Any thread may call them.
// "Whitespace" is space, tab, line feed, vertical tab, form feed and carriage return; letters are ASCII.
namespace stdext {

constexpr bool isWhitespace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other character.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whether the text holds a control character (0x00-0x1F or 0x7F, tab included).
constexpr bool hasControl(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

// The text without its leading and trailing whitespace.
constexpr std::string_view trimmed(std::string_view text)
{
    size_t first = 0;
    while (first < text.size() && isWhitespace(text[first]))
        ++first;
    size_t last = text.size();
    while (last > first && isWhitespace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// Removes leading, then trailing whitespace.
void trim(std::string& s);
// Removes every whitespace character, keeping the order of the rest.
void eraseWhiteSpace(std::string& s);
// Lower-cases A-Z in place; other bytes stay as they are.
void tolower(std::string& s);
std::string ascii_tolower_copy(std::string s);

// Replaces every occurrence of `search` left to right without overlap; the inserted text is never
// searched again. `search` must not be empty.
void replace_all(std::string& s, std::string_view search, std::string_view replacement);

namespace detail {
std::vector<std::string> splitPieces(std::string_view text, std::string_view separators);
} // namespace detail

// Cuts `text` at each character that is one of `separators`, leaving out empty pieces; an empty
// `separators` keeps the whole text. With T other than std::string each piece goes through
// safe_cast<T> (cast_exception on failure).
template<typename T = std::string>
std::vector<T> split(std::string_view text, std::string_view separators)
{
    if constexpr (std::is_same_v<T, std::string>) {
        return detail::splitPieces(text, separators);
    } else {
        std::vector<T> values;
        for (const std::string& piece : detail::splitPieces(text, separators))
            values.push_back(safe_cast<T>(piece));
        return values;
    }
}

// Reads the leading hexadecimal digits of `text` (leading zeros skipped, reading stops at the first
// other character). Raises string_error "Invalid hexadecimal input" for an empty text, a text not
// starting with a hexadecimal digit, or a value wider than 64 bits.
uint64_t hex_to_dec(std::string_view text);

// Lenient whole-number reader for style values ("12px" -> 12, "1.5" -> 2): every digit before the
// first point counts, a leading "-" negates, the first digit after the point rounds half away from
// zero. A text without digits gives 0. Overflow wraps silently.
int64_t to_number(std::string_view text);

// `filePath` as written inside the file `sourcePath`: absolute paths stay, relative ones are joined to
// the directory part of `sourcePath`. Raises string_error when `sourcePath` holds no "/".
std::string resolve_path(std::string_view filePath, std::string_view sourcePath);

// Strictly decodes UTF-8 and keeps the characters Latin-1 can show (tab, LF, CR, 32-127, 160-255),
// dropping the rest. Any decoding error gives an empty text.
std::string utf8_to_latin1(std::string_view utf8);

// The longest start of `text` of at most `maxBytes` bytes that does not end inside a UTF-8
// sequence (a cut there would leave half a character behind).
constexpr std::string_view utf8Prefix(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t length = maxBytes;
    for (size_t back = 0; back < 3 && length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80; ++back)
        --length;
    return text.substr(0, length);
}

} // namespace stdext
