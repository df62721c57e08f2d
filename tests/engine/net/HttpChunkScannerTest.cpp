/*
 * Feeds chunked HTTP bodies to HttpChunkScanner and checks the state it ends in: Done, Reading
 * when more bytes are needed, or Malformed. One table of cases is fed in three ways: in one call,
 * one byte per call, and in two calls cut at varying points. Each run takes a fresh scanner,
 * because a scanner carries its place in the framing from one scan() to the next.
 */
#include "engine/net/HttpChunkScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using State = HttpChunkScanner::State;

struct Case
{
    const char* name;
    std::string body;
    // The state expected once the whole body has been fed, however it was cut.
    State state;
};

// Every case gives the same answer whole, split at every byte, and byte by byte: the framing is
// followed across reads, whatever their bounds.
TEST(HttpChunkScanner, FindsTheEndOfAChunkedBodyWhereverTheReadsSplitIt)
{
    // 70000 is 0x11170, the size line written before this data in the table.
    const std::string large(70000, 'd');
    const std::vector<Case> cases = {
        {"two chunks, the last chunk and the end", "4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n", State::Done},
        {"an empty body", "0\r\n\r\n", State::Done},
        {"upper and lower case hex, extensions and a trailer",
         "A;name=v\r\n0123456789\r\nb \r\nabcdefghijk\r\n0;x\r\nExpires: never\r\nX-A: b\r\n\r\n", State::Done},
        {"bare line feeds", "3\nabc\n0\n\n", State::Done},
        {"a chunk that spans many reads", "11170\r\n" + large + "\r\n0\r\n\r\n", State::Done},
        {"chunk data that looks like framing", "5\r\n0\r\n\r\n\r\n0\r\n\r\n", State::Done},
        {"bytes after the end are not looked at", "0\r\n\r\ngarbage", State::Done},
        {"nothing yet", "", State::Reading},
        {"cut inside a size line", "1", State::Reading},
        {"cut inside chunk data", "5\r\npe", State::Reading},
        {"cut after a whole chunk", "4\r\nWiki\r\n", State::Reading},
        {"cut after the last chunk's size line", "4\r\nWiki\r\n0\r\n", State::Reading},
        {"cut inside the trailer", "0\r\nExpires: never\r\n", State::Reading},
        {"cut before the final line feed", "0\r\n\r", State::Reading},
        {"a size that is not hex", "zz\r\nab\r\n0\r\n\r\n", State::Malformed},
        {"a size line with no digit", ";ext\r\n", State::Malformed},
        {"data longer than its size", "2\r\nabc\r\n0\r\n\r\n", State::Malformed},
        {"a carriage return alone after the size", "2\rab", State::Malformed},
        {"a size past 60 bits", "10000000000000000\r\n", State::Malformed},
        {"a stray byte where the trailer ends", "0\r\n\rX", State::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpChunkScanner whole;
        whole.scan(c.body);
        EXPECT_EQ(whole.state(), c.state);

        // For the empty body this loop never calls scan(), so the case also checks that a new
        // scanner starts out as Reading.
        HttpChunkScanner bytewise;
        for (char byte : c.body)
            bytewise.scan(std::string_view(&byte, 1));
        EXPECT_EQ(bytewise.state(), c.state);

        // Every split point is tried on the small bodies; the large one only at a few.
        const size_t step = c.body.size() > 1000 ? 997 : 1;
        // Both ends are included, so one of the two reads may be empty: the five bytes of an empty
        // chunked body give six splits. The large body has 70014 bytes and, in steps of 997, gets
        // 71.
        for (size_t split = 0; split <= c.body.size(); split += step) {
            HttpChunkScanner twoReads;
            twoReads.scan(std::string_view(c.body).substr(0, split));
            twoReads.scan(std::string_view(c.body).substr(split));
            ASSERT_EQ(twoReads.state(), c.state) << "split at " << split;
        }
    }
}

} // namespace
