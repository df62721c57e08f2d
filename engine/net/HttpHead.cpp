/*
 * Picks single facts out of the text of an HTTP answer's head. The functions keep no state and
 * work on views of the caller's buffer: findEnd tells where the body begins, and the others search
 * the head for its length, framing and status.
 */
#include "engine/net/HttpHead.h"

#include "engine/core/StringUtils.h"

#include <limits>

namespace httphead {

namespace {

constexpr std::string_view Delimiter = "\r\n\r\n";
constexpr std::string_view LengthName = "Content-Length: ";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

using stdext::isWhitespace;

} // namespace

size_t findEnd(std::string_view buffer, size_t searchedUpTo)
{
    // The delimiter may straddle two reads, so the search steps back three bytes: 100 bytes
    // already searched means starting at 97.
    const size_t from = searchedUpTo > Delimiter.size() - 1 ? searchedUpTo - (Delimiter.size() - 1) : 0;
    const size_t at = buffer.find(Delimiter, from);
    return at == std::string_view::npos ? std::string_view::npos : at + Delimiter.size();
}

std::optional<uint64_t> contentLength(std::string_view head)
{
    const size_t at = head.find(LengthName);
    if (at == std::string_view::npos)
        return std::nullopt;

    std::string_view text = head.substr(at + LengthName.size());
    size_t i = 0;
    while (i < text.size() && isWhitespace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr uint64_t Largest = std::numeric_limits<uint64_t>::max();
    uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tests before multiplying, so value never wraps; a number too large is reported as the
        // largest one.
        if (value > (Largest - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
    }
    if (overflow)
        return Largest;
    return negative ? 0 - value : value;
}

bool isChunked(std::string_view head)
{
    return head.find("Transfer-Encoding: chunked") != std::string_view::npos;
}

int32_t statusCode(std::string_view head)
{
    if (!head.starts_with("HTTP/"))
        return 0;
    const size_t blank = head.find(' ');
    const size_t lineEnd = head.find("\r\n");
    // The blank must lie in the first line with three characters after it, which makes the
    // indexing below valid.
    if (blank == std::string_view::npos || (lineEnd != std::string_view::npos && blank > lineEnd) ||
        head.size() < blank + 4)
        return 0;
    const std::string_view code = head.substr(blank + 1, 3);
    if (!isDigit(code[0]) || !isDigit(code[1]) || !isDigit(code[2]))
        return 0;
    // A fourth digit, as in "2000", makes the code invalid rather than cut to 200.
    if (head.size() > blank + 4 && isDigit(head[blank + 4]))
        return 0;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

} // namespace httphead
