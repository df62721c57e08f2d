/*
 * Pins down how the httphead functions read a response head: the body's length, where the body
 * starts, the status code and the chunked marker. The cases are literal heads paired with expected
 * results, and many hold odd or broken input, because the exact answer there is part of what
 * callers get. Matching is by exact text, including letter case and the blank after the colon.
 */
#include "engine/net/HttpHead.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct LengthCase
{
    std::string head;
    // No value means that the header was not found; 0 also covers a header found with no digits
    // after it.
    std::optional<uint64_t> length;
};

TEST(HttpHead, ReadsTheBodyLengthByTheExactNameAndStrtoullRules)
{
    // A minus sign negates in unsigned 64-bit arithmetic, so -1 gives 2^64 - 1 and -2 gives 2^64 -
    // 2. A number too large for 64 bits gives 2^64 - 1, with or without the sign.
    const std::vector<LengthCase> cases = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 42\r\n\r\n", 42},
        // The end of a longer name counts; lower case or a missing blank does not.
        {"HTTP/1.0 200 OK\r\nX-Content-Length: 7\r\n\r\n", 7},
        {"HTTP/1.0 200 OK\r\ncontent-length: 7\r\n\r\n", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length:7\r\n\r\n", std::nullopt},
        // The first occurrence wins, also one in the status line.
        {"HTTP/1.0 200 Content-Length: 3\r\nContent-Length: 9\r\n\r\n", 3},
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 9\r\n\r\n", 5},
        // White space, signs, trailing text, no digits.
        {"Content-Length:    \t12abc\r\n", 12},
        {"Content-Length: +12\r\n", 12},
        {"Content-Length: -1\r\n", 18446744073709551615ull},
        {"Content-Length: -2\r\n", 18446744073709551614ull},
        {"Content-Length: \r\n\r\n", 0},
        {"Content-Length: x\r\n", 0},
        {"Content-Length: ", 0},
        {"Content-Length: 4294967296\r\n", 4294967296ull},
        {"Content-Length: 18446744073709551615\r\n", 18446744073709551615ull},
        {"Content-Length: 18446744073709551616\r\n", 18446744073709551615ull},
        {"Content-Length: -99999999999999999999999\r\n", 18446744073709551615ull},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(httphead::contentLength(c.head), c.length);
    }
}

TEST(HttpHead, FindsTheDelimiterAlsoWhenSplitBetweenReads)
{
    const std::string head = "HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody";
    // The result is the index of the first body byte, just past the blank line: 25 of 29 bytes
    // here.
    EXPECT_EQ(httphead::findEnd(head), head.size() - 4);
    // Each split point before the delimiter's last byte: the first part was searched before the rest came.
    const size_t end = head.size() - 4;
    // The second argument is how much was searched before. The delimiter starts at 21, so for
    // splits 22 to 24 the search has to step back into the old bytes to find it.
    for (size_t split = 0; split < end; ++split) {
        SCOPED_TRACE(split);
        EXPECT_EQ(httphead::findEnd(head, split), end);
    }
    EXPECT_EQ(httphead::findEnd("HTTP/1.0 200 OK\r\n\r"), std::string::npos);
    EXPECT_EQ(httphead::findEnd("\r\n\r\n"), 4u);
}

TEST(HttpHead, ReadsTheStatusCodeAndTheChunkedMarker)
{
    // 0 means no status code: the number must have exactly three digits, follow an HTTP version
    // and stand on the first line, so the 200 in a later header is not taken.
    const std::vector<std::pair<std::string, int>> cases = {
        {"HTTP/1.0 200 OK\r\n\r\n", 200}, {"HTTP/1.1 404 Not Found\r\n\r\n", 404},
        {"HTTP/1.1 500\r\n\r\n", 500},    {"HTTP/1.1 20\r\n\r\n", 0},
        {"HTTP/1.1 2000 OK\r\n\r\n", 0},  {"HTTP/1.1\r\nX: 1 200\r\n\r\n", 0},
        {"ICY 200 OK\r\n\r\n", 0},        {"", 0},
    };
    for (const auto& [head, code] : cases) {
        SCOPED_TRACE(head);
        EXPECT_EQ(httphead::statusCode(head), code);
    }
    EXPECT_TRUE(httphead::isChunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"));
    EXPECT_FALSE(httphead::isChunked("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n"));
}

} // namespace
