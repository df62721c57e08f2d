/*
 * Implements the in-place edits, splitting, number reading, path joining and Latin-1 conversion.
 * No state survives a call: results leave through the return value or the caller's string.
 * Failures are handled differently: the hexadecimal and path functions raise string_error,
 * to_number reports nothing, and utf8_to_latin1 answers malformed input with an empty string.
 */
#include "engine/core/StringUtils.h"

#include "engine/core/Exception.h"

#include <utf8.h>

#include <algorithm>

namespace stdext {

namespace {

constexpr std::string_view kInvalidHexMessage = "Invalid hexadecimal input";

// Tests the range by hand, so the result does not depend on the C locale.
char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

void trim(std::string& s)
{
    // The view points into s, so its offset is taken before any erase. The tail goes first because
    // erasing the front would shift it: "  ab " has first 2, is cut at 4, then loses its first 2
    // characters.
    const std::string_view kept = trimmed(s);
    const auto first = static_cast<size_t>(kept.data() - s.data());
    s.erase(first + kept.size());
    s.erase(0, first);
}

void eraseWhiteSpace(std::string& s)
{
    s.erase(std::remove_if(s.begin(), s.end(), isWhitespace), s.end());
}

void tolower(std::string& s)
{
    std::transform(s.begin(), s.end(), s.begin(), asciiLower);
}

std::string ascii_tolower_copy(std::string s)
{
    tolower(s);
    return s;
}

void replace_all(std::string& s, std::string_view search, std::string_view replacement)
{
    // An empty search matches at every position, so the loop below would never end.
    if (search.empty())
        return;
    size_t pos = 0;
    while ((pos = s.find(search, pos)) != std::string::npos) {
        s.replace(pos, search.size(), replacement);
        // Steps over the inserted text; otherwise replacing "a" with "aa" would keep matching its
        // own output.
        pos += replacement.size();
    }
}

std::vector<std::string> detail::splitPieces(std::string_view text, std::string_view separators)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = separators.empty() ? std::string_view::npos : text.find_first_of(separators, start);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > start)
            pieces.emplace_back(text.substr(start, stop - start));
        // Skips the separator, or passes the end and stops the loop. In "a,,b" the second comma is
        // found at start itself, so no piece is added there.
        start = stop + 1;
    }
    return pieces;
}

uint64_t hex_to_dec(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size() && text[pos] == '0')
        ++pos;
    // Lets "0" read as 0 while "" and "xyz" raise. "0x1F" also gives 0, as reading stops at the x.
    const bool hadZeros = pos > 0;

    uint64_t value = 0;
    size_t digits = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = hexDigitValue(text[pos]);
        if (digit < 0)
            break;
        // Leading zeros are not counted, so a seventeenth digit always means a value beyond 64
        // bits.
        if (++digits > 16)
            throw string_error(kInvalidHexMessage);
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    if (digits == 0 && !hadZeros)
        throw string_error(kInvalidHexMessage);
    return value;
}

int64_t to_number(std::string_view text)
{
    // Unsigned accumulation: overflow is not reported, but it wraps instead of being undefined.
    uint64_t value = 0;
    bool negative = false;
    bool seenDigit = false;
    bool inFraction = false;
    for (const char c : text) {
        const bool isDigit = c >= '0' && c <= '9';
        if (inFraction) {
            if (isDigit) {
                // Rounding happens before the sign is applied, so "-2.5" gives -3; later digits
                // are not looked at, so "1.49" gives 1.
                if (c >= '5')
                    ++value;
                break;
            }
        } else if (isDigit) {
            value = value * 10 + static_cast<uint64_t>(c - '0');
            seenDigit = true;
        } else if (c == '.') {
            inFraction = true;
        } else if (c == '-' && !seenDigit) {
            negative = true;
        }
    }
    return static_cast<int64_t>(negative ? (0 - value) : value);
}

std::string resolve_path(std::string_view filePath, std::string_view sourcePath)
{
    if (!filePath.empty() && filePath.front() == '/')
        return std::string(filePath);
    const size_t slash = sourcePath.rfind('/');
    if (slash == std::string_view::npos)
        throw string_error("Invalid source path '{}' for file '{}'", sourcePath, filePath);
    // The slash stays in the directory part: "b.png" named in "/ui/main" gives "/ui/b.png".
    // Segments such as ".." are not collapsed.
    std::string resolved;
    resolved.reserve(slash + 1 + filePath.size());
    resolved.append(sourcePath.substr(0, slash + 1));
    resolved.append(filePath);
    return resolved;
}

std::string utf8_to_latin1(std::string_view utf8)
{
    const char* const begin = utf8.data();
    const char* const end = begin + utf8.size();
    // The checked pass rejects bad lead and continuation bytes, truncation, over-long forms,
    // surrogates and values above U+10FFFF; afterwards the text is known to decode cleanly.
    if (utf8::find_invalid(begin, end) != end)
        return {};

    std::string latin1;
    latin1.reserve(utf8.size());
    for (const char* it = begin; it != end;) {
        // Decodes without bounds tests, relying on the check above, and moves past the whole
        // sequence: bytes C3 A9 give 233, stored as one byte.
        const uint32_t code = utf8::unchecked::next(it);
        if (code == 9 || code == 10 || code == 13 || (code >= 32 && code <= 127) || (code >= 160 && code <= 255))
            latin1.push_back(static_cast<char>(static_cast<unsigned char>(code)));
    }
    return latin1;
}

} // namespace stdext
