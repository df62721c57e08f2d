/*
 * Checks the stdext string helpers against tables of inputs and exact results, from trimming, case
 * and replacement through splitting and number reading to path joining and UTF-8 conversion. The
 * tests share no state and can run in any order. Each table loop names its case with a scoped
 * trace, so a failure shows which row broke. Helpers that reject input are checked for the exact
 * exception text as well as the type.
 */
#include "engine/core/StringUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

// trim works in place and leaves the inner space alone. Blank and empty strings both have to end
// up empty.
TEST(StringUtils, TrimRemovesAllSixWhitespaceCharactersAtBothEnds)
{
    std::string text = " \t\r\n\v\fa b \t\r\n\v\f";
    stdext::trim(text);
    EXPECT_EQ(text, "a b");

    std::string blanks = "   ";
    stdext::trim(blanks);
    EXPECT_EQ(blanks, "");

    std::string empty;
    stdext::trim(empty);
    EXPECT_EQ(empty, "");
}

// Bytes just outside the whitespace range, and bytes above 127 (negative as char), are text.
TEST(StringUtils, TrimmedDropsOnlyWhitespaceAtBothEnds)
{
    // The last row gives its length explicitly, because a view built from the bare literal would
    // stop at the first NUL and be empty.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {" \t\r\n\v\fa b \t\r\n\v\f", "a b"},
        {"   ", ""},
        {"", ""},
        {"x", "x"},
        {"\x08x\x0e", "\x08x\x0e"},
        {"\x1f x \x7f", "\x1f x \x7f"},
        {"\xa0x\xff", "\xa0x\xff"},
        {std::string_view("\0x\0", 3), std::string_view("\0x\0", 3)},
    };
    for (const auto& [text, expected] : cases) {
        // PrintToString escapes control and high bytes, which would be unreadable in the trace as
        // they are.
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        EXPECT_EQ(stdext::trimmed(text), expected);
        // The in-place trim must agree with the copying one on every row.
        std::string copy(text);
        stdext::trim(copy);
        EXPECT_EQ(copy, expected);
    }
}

TEST(StringUtils, EraseWhiteSpaceRemovesEveryWhitespaceKeepingOrder)
{
    // Whitespace between the letters goes too, unlike with trim.
    std::string text = " a\tb\nc\vd\fe\rf ";
    stdext::eraseWhiteSpace(text);
    EXPECT_EQ(text, "abcdef");
}

TEST(StringUtils, LowerCasingTouchesOnlyAsciiLetters)
{
    // '@' and '[' sit directly before 'A' and after 'Z' in ASCII, so a range check that is off by
    // one would change them. The two high bytes are an accented capital in UTF-8 and must stay as
    // they are.
    std::string text = "AbZ-09\xC3\x89@[";
    stdext::tolower(text);
    EXPECT_EQ(text, "abz-09\xC3\x89@[");
    EXPECT_EQ(stdext::ascii_tolower_copy("HeLLo WORLD\xC9"), "hello world\xC9");
}

TEST(StringUtils, ReplaceAllNeverSearchesTheInsertedText)
{
    struct Case { std::string text, search, replacement, expected; };
    // In the first row a search that went back over inserted text would never end. In the second,
    // removing the middle "ab" of "aabb" joins the outer letters into a new "ab", which must stay.
    const std::vector<Case> cases = {
        {"aaa", "a", "aa", "aaaaaa"},
        {"aabb", "ab", "", "ab"},
        {"a.b.c", ".", "::", "a::b::c"},
        {"xyz", "q", "r", "xyz"},
        {"", "a", "b", ""},
        {"abab", "abab", "x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.search + " -> " + c.replacement);
        std::string text = c.text;
        stdext::replace_all(text, c.search, c.replacement);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(StringUtils, SplitLeavesOutEmptyPieces)
{
    struct Case { std::string text, separators; Pieces expected; };
    // Each character of the separators splits on its own, so " ;" cuts at a space or a semicolon.
    // Pieces keep their surrounding whitespace. With no separators the whole text is one piece,
    // unless it is empty.
    const std::vector<Case> cases = {
        {"a,,b", ",", {"a", "b"}},
        {",a,", ",", {"a"}},
        {"model name\t: CPU", ":", {"model name\t", " CPU"}},
        {"a b;c", " ;", {"a", "b", "c"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {"a,b", "", {"a,b"}},
        {"", "", {}},
        {"abc", ",", {"abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "' by '" + c.separators + "'");
        EXPECT_EQ(stdext::split(c.text, c.separators), c.expected);
    }
}

TEST(StringUtils, SplitToIntConvertsEachPiece)
{
    // Comma and space both separate here, so ", " and ",," leave empty pieces. These are dropped
    // before conversion and never reach the integer cast.
    EXPECT_EQ(stdext::split<int>("1, -2,,30", ", "), (std::vector<int>{1, -2, 30}));
    EXPECT_TRUE(stdext::split<int>("", ",").empty());
}

TEST(StringUtils, SplitToIntRaisesForAPieceThatIsNoInteger)
{
    try {
        // The valid "1" in front does not help: one bad piece makes the whole call throw.
        stdext::split<int>("1 x 3", " ");
        FAIL() << "expected a cast_exception";
    } catch (const stdext::cast_exception& e) {
        // The type name is spelled as libstdc++ demangles it, so this exact text depends on that
        // standard library.
        EXPECT_EQ(std::string(e.what()),
                  "failed to cast value of type 'std::__cxx11::basic_string<char, std::char_traits<char>, "
                  "std::allocator<char> >' to type 'int'");
    }
}

TEST(StringUtils, HexToDecReadsLeadingHexDigits)
{
    struct Case { std::string text; uint64_t expected; };
    // Reading stops at the first character that is no hex digit, so "0x10" gives 0 because of the
    // 'x'. Leading zeros do not use up the 64-bit range: four zeros before sixteen f's still fit.
    const std::vector<Case> cases = {
        {"ff", 255},
        {"FF", 255},
        {"0010", 16},
        {"1g", 1},
        {"00", 0},
        {"0", 0},
        {"0x10", 0},
        {"0g", 0},
        {"aBcDeF", 0xABCDEF},
        {"ffffffffffffffff", 18446744073709551615ULL},
        {"0000ffffffffffffffff", 18446744073709551615ULL},
        {"ffffffffffffffff-", 18446744073709551615ULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(stdext::hex_to_dec(c.text), c.expected);
    }
}

TEST(StringUtils, HexToDecRejectsInvalidInput)
{
    // At least one digit must come first; signs and spaces are not skipped. The long run of f's
    // has a valid form but does not fit in 64 bits.
    const std::vector<std::string> inputs = {"g1", "", "fffffffffffffffff", "-1", " 1", "+1", "x10"};
    for (const std::string& input : inputs) {
        SCOPED_TRACE("'" + input + "'");
        try {
            stdext::hex_to_dec(input);
            // Unlike FAIL, this records the failure and lets the loop go on to the other inputs.
            ADD_FAILURE() << "expected a string_error";
        } catch (const stdext::string_error& e) {
            EXPECT_STREQ(e.what(), "Invalid hexadecimal input");
        }
    }
}

TEST(StringUtils, ToNumberReadsStyleValuesLeniently)
{
    struct Case { std::string text; int64_t expected; };
    // Characters that don't belong are skipped rather than ending the number, so "1 2" gives 12. A
    // minus counts in front, not behind. Fractions round to the nearest integer with halves away
    // from zero: 1.5 gives 2 and -1.5 gives -2. The last row must come out exact, which a detour
    // through double would spoil.
    const std::vector<Case> cases = {
        {"12px", 12},
        {"-12", -12},
        {"5-", 5},
        {"1.5", 2},
        {"1.4", 1},
        {"-1.5", -2},
        {"1.05", 1},
        {".6", 1},
        {"abc", 0},
        {"", 0},
        {"1 2", 12},
        {"1.5.9", 2},
        {"-", 0},
        {"9223372036854775807", 9223372036854775807LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(stdext::to_number(c.text), c.expected);
    }
}

TEST(StringUtils, ResolvePathJoinsRelativeNamesToTheSourceDirectory)
{
    struct Case { std::string file, source, expected; };
    // The source is cut after its last slash, which also removes a ":12" line suffix. The parts
    // are then simply joined: "//" and "../" are not tidied up. An absolute name is returned as it
    // is, whatever the source.
    const std::vector<Case> cases = {
        {"img.png", "/ui/styles/main.qmui:12", "/ui/styles/img.png"},
        {"/img.png", "anything", "/img.png"},
        {"../img.png", "/ui//x.qmui", "/ui//../img.png"},
        {"img.png", "/", "/img.png"},
        {"", "/a/b", "/a/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " in " + c.source);
        EXPECT_EQ(stdext::resolve_path(c.file, c.source), c.expected);
    }
}

TEST(StringUtils, ResolvePathRaisesForASourceWithoutSlash)
{
    try {
        // A relative name needs a directory, and a source without a slash has none to give.
        stdext::resolve_path("img.png", "main.qmui");
        FAIL() << "expected a string_error";
    } catch (const stdext::string_error& e) {
        EXPECT_STREQ(e.what(), "Invalid source path 'main.qmui' for file 'img.png'");
    }
}

TEST(StringUtils, Utf8ToLatin1KeepsPrintableLatin1AndDropsTheRest)
{
    struct Case { std::string name, input, expected; };
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // "\xAC" and "b" written together would be read as one escape. The rows also fix the edges:
    // 0x7F is kept, while 0x80 to 0x9F are dropped and 0xA0 is kept.
    const std::vector<Case> cases = {
        {"two-byte e acute", "caf\xC3\xA9", "caf\xE9"},
        {"euro sign dropped", "a\xE2\x82\xAC" "b", "ab"},
        {"four-byte character dropped", "a\xF0\x9F\x98\x80", "a"},
        {"bell dropped", "a\x07" "b", "ab"},
        {"tab, line feed, carriage return kept", "\t\n\r", "\t\n\r"},
        {"other controls dropped", "\x01\x0B\x0C\x1F\x7F", "\x7F"},
        {"C1 controls dropped, nbsp and y-diaeresis kept", "\xC2\x80\xC2\x9F\xC2\xA0\xC3\xBF", "\xA0\xFF"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stdext::utf8_to_latin1(c.input), c.expected);
    }
}

TEST(StringUtils, Utf8ToLatin1GivesNothingForInvalidUtf8)
{
    struct Case { std::string name, input; };
    // One bad sequence empties the whole result, including the valid text before it: "caf\xE9"
    // gives "" and not "caf". The over-long rows spell '/' (0x2F) in more bytes than it needs, the
    // surrogate row is U+D800, and the row after it is U+110000, one past the last code point. An
    // empty result therefore does not tell bad input from empty input.
    const std::vector<Case> cases = {
        {"lone latin-1 byte", "caf\xE9"},
        {"stray continuation byte", "a\x80"},
        {"missing continuation", "\xC3" "a"},
        {"cut short at the end", "ab\xE2\x82"},
        {"over-long slash", "\xC0\xAF"},
        {"over-long three-byte", "\xE0\x80\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"invalid lead byte", "\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stdext::utf8_to_latin1(c.input), "");
    }
}

} // namespace
