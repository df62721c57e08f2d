/*
 * Pins down the arithmetic, text form and hashing of points, sizes and rectangles. A Rect keeps
 * inclusive corners, so x2 is x1 + width - 1, while its text form is "x y width height"; most
 * expected numbers here follow from those two facts. Text is read through safe_cast, which throws
 * on failure, or through cast, which returns false and writes into its output argument. Near the
 * int limits the results are expected to wrap.
 */
#include "engine/core/Point.h"
#include "engine/core/PointFormat.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"

#include "engine/core/Cast.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Taken from the demangler and not written out, because the full name of string_view differs
// between standard libraries.
const std::string kTextType = stdext::demangle_type<std::string_view>();

std::string castFailure(std::string_view target)
{
    return "failed to cast value of type '" + kTextType + "' to type '" + std::string(target) + "'";
}

// Returns the message of the failed cast. If the cast succeeds the result is "no error", which
// matches no expected message, so text accepted by mistake shows up as a failed comparison.
template<typename T> std::string failureOf(std::string_view text)
{
    try {
        stdext::safe_cast<T>(text);
    } catch (const stdext::cast_exception& error) {
        return error.what();
    }
    return "no error";
}

TEST(Geometry, PointReadsTwoIntegersAcrossAnyWhitespace)
{
    struct Case
    {
        std::string text;
        Point expected;
    };
    // Whitespace may lead or separate the numbers, but the next test shows it may not trail. The
    // lowest int is written as -2147483647 - 1 because 2147483648 alone does not fit an int.
    const std::vector<Case> cases = {
        {"10 20", {10, 20}},
        {"10\t\n20", {10, 20}},
        {"  10 20", {10, 20}},
        {"-5 -6", {-5, -6}},
        {"2147483647 -2147483648", {2147483647, -2147483647 - 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(stdext::safe_cast<Point>(std::string_view(c.text)), c.expected);
    }
}

TEST(Geometry, PointRejectsMissingTrailingOrOutOfRangeText)
{
    // The whole text must be consumed and end right after the last digit.
    for (const std::string text :
         {"10 20 ", "10", "10 20 30", "10 x", "", "2147483648 0", "0 -2147483649", "1.5 2", "0x10 1"}) {
        SCOPED_TRACE(text);
        // Numbers one step outside int, 2147483648 and -2147483649, must fail and not be clamped
        // to the limit.
        EXPECT_EQ(failureOf<Point>(text), castFailure("TPoint<int>"));
    }
}

TEST(Geometry, SizeAndRectFailuresNameTheirTypes)
{
    EXPECT_EQ(failureOf<Size>("1 2 "), castFailure("TSize<int>"));
    EXPECT_EQ(failureOf<Size>("1"), castFailure("TSize<int>"));
    EXPECT_EQ(failureOf<Rect>("1 2 3"), castFailure("TRect<int>"));
    EXPECT_EQ(failureOf<Rect>("1 2 3 4 "), castFailure("TRect<int>"));
}

TEST(Geometry, TextFormsRoundTrip)
{
    std::string text;
    EXPECT_TRUE(stdext::cast(Point(-3, 7), text));
    EXPECT_EQ(text, "-3 7");
    // The string still holds "-3 7" from the point, so this also shows that cast replaces the old
    // text and does not append.
    EXPECT_TRUE(stdext::cast(Size(640, 480), text));
    EXPECT_EQ(text, "640 480");
    EXPECT_EQ(stdext::safe_cast<Size>(std::string_view("640 480")), Size(640, 480));

    // The last two numbers are sides, not corners: x2 = 1 + 3 - 1 = 3 and y2 = 2 + 4 - 1 = 5.
    // Writing turns them back into 3 and 4.
    const Rect rect = stdext::safe_cast<Rect>(std::string_view("1 2 3 4"));
    EXPECT_EQ(rect.x1, 1);
    EXPECT_EQ(rect.y1, 2);
    EXPECT_EQ(rect.x2, 3);
    EXPECT_EQ(rect.y2, 5);
    EXPECT_TRUE(stdext::cast(rect, text));
    EXPECT_EQ(text, "1 2 3 4");
}

TEST(Geometry, NullRectIsWrittenWithZeroSides)
{
    // A far corner one less than the near one means an empty side: 4 - 5 + 1 = 0.
    Rect rect;
    rect.x1 = 5;
    rect.y1 = 5;
    rect.x2 = 4;
    rect.y2 = 4;
    EXPECT_TRUE(rect.isNull());
    std::string text;
    stdext::cast(rect, text);
    EXPECT_EQ(text, "5 5 0 0");
    EXPECT_TRUE(Rect().isNull());
}

TEST(Geometry, FailedRectReadStillWritesWhatWasRead)
{
    Rect rect(100, 100, 100, 100);
    // The height is missing, so the read fails, yet x, y and width are already stored. A caller
    // must not expect the old rectangle to survive a false result.
    EXPECT_FALSE(stdext::cast(std::string("1 2 3"), rect));
    EXPECT_EQ(rect.x1, 1);
    EXPECT_EQ(rect.y1, 2);
    EXPECT_EQ(rect.width(), 3);
}

TEST(Geometry, RectReadNearTheLimitsWrapsTheFarCorner)
{
    // x + width - 1 would overflow int; the corner wraps instead.
    Rect rect;
    EXPECT_TRUE(stdext::cast(std::string("2147483647 0 2 1"), rect));
    EXPECT_EQ(rect.x1, 2147483647);
    EXPECT_EQ(rect.x2, -2147483647 - 1);
    EXPECT_EQ(rect.y2, 0);
}

// Corners and sizes near the limits wrap round on every path, the text read included, instead of
// overflowing int (undefined behaviour, reported by UBSan), so each rectangle keeps its size.
TEST(Geometry, RectCornersAndSizesWrapNearTheLimitsOnEveryPath)
{
    constexpr int maxInt = std::numeric_limits<int>::max();
    constexpr int minInt = std::numeric_limits<int>::min();
    const auto fromText = [](const char* text) { return stdext::safe_cast<Rect>(std::string_view(text)); };
    struct Case
    {
        const char* path;
        Rect rect;
        int x1;
        int x2;
        int width;
    };
    // Each far corner is x1 + width - 1 modulo 2^32. For the constructor, maxInt + 9 wraps to
    // minInt + 8; for the text, maxInt + maxInt - 1 wraps to -3. Taking the width back wraps the
    // same way and gives the original size.
    const Case cases[] = {
        {"constructor", Rect(maxInt, 0, 10, 1), maxInt, minInt + 8, 10},
        {"corner and size", Rect(Point(maxInt, 0), Size(10, 1)), maxInt, minInt + 8, 10},
        {"text", fromText("2147483647 0 2147483647 1"), maxInt, -3, maxInt},
        {"text at the lowest values", fromText("-2147483648 0 -2147483648 1"), minInt, -1, minInt},
        {"setWidth",
         [] {
             Rect r(maxInt - 1, 0, 1, 1);
             r.setWidth(maxInt);
             return r;
         }(),
         maxInt - 1, -4, maxInt},
        {"translated", Rect(maxInt - 1, 0, 2, 1).translated(Point(1, 0)), maxInt, minInt, 2},
        {"moveTo",
         [] {
             Rect r(minInt, 0, 5, 1);
             r.moveTo(maxInt, 0);
             return r;
         }(),
         maxInt, minInt + 3, 5},
        {"expanded", Rect(minInt, 0, 1, 1).expanded(1), maxInt, minInt + 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.rect.x1, c.x1);
        EXPECT_EQ(c.rect.x2, c.x2);
        EXPECT_EQ(c.rect.width(), c.width);
        // The text form reads back the same rectangle.
        std::string text;
        stdext::cast(c.rect, text);
        EXPECT_EQ(fromText(text.c_str()), c.rect) << text;
    }

    // Each side is maxInt - minInt + 1 = 2^32, which wraps to 0, so the largest possible span
    // counts as null.
    EXPECT_TRUE(Rect(Point(minInt, minInt), Point(maxInt, maxInt)).isNull()) << "both sides wrap to 0";
    // Adding the two x corners before halving would overflow int, so the centre has to be found
    // another way.
    EXPECT_EQ(Rect(Point(maxInt - 2, minInt), Point(maxInt, minInt + 2)).center(), Point(maxInt - 1, minInt + 1));
}

TEST(Geometry, BindMovesWithoutResizing)
{
    struct Case
    {
        Rect rect, bounds, expected;
        const char* what;
    };
    // When both edges cannot fit, the left or top one wins: a width of 200 in bounds starting at
    // 10 ends up at x = 10. In the second case the right edge at 109 is pulled back to 99, which
    // moves the left from 90 to 80. A null rectangle or null bounds changes nothing.
    const std::vector<Case> cases = {
        {Rect(Point(0, 0), Point(9, 9)), Rect(Point(5, 5), Point(100, 100)), Rect(Point(5, 5), Point(14, 14)),
         "pushed right and down"},
        {Rect(Point(90, 90), Point(109, 109)), Rect(Point(0, 0), Point(99, 99)), Rect(Point(80, 80), Point(99, 99)),
         "pulled left and up"},
        {Rect(50, 50, 200, 10), Rect(10, 0, 100, 100), Rect(10, 50, 200, 10), "wider than bounds: left aligned"},
        {Rect(50, 50, 10, 200), Rect(0, 10, 100, 100), Rect(50, 10, 10, 200), "taller than bounds: top aligned"},
        {Rect(20, 20, 10, 10), Rect(0, 0, 100, 100), Rect(20, 20, 10, 10), "already inside"},
        {Rect(500, 500, 0, 0), Rect(0, 0, 100, 100), Rect(500, 500, 0, 0), "null rectangle"},
        {Rect(500, 500, 10, 10), Rect(0, 0, 0, 0), Rect(500, 500, 10, 10), "null bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rect rect = c.rect;
        rect.bind(c.bounds);
        EXPECT_EQ(rect, c.expected);
        EXPECT_EQ(rect.size(), c.rect.size());
    }
}

TEST(Geometry, ContainsIncludesEdgesOnly)
{
    const Rect rect(Point(2, 3), Point(7, 9));
    for (const Point& corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
        SCOPED_TRACE(fmt::format("{}", corner));
        EXPECT_TRUE(rect.contains(corner, false));
    }
    // Each point lies one step beyond a single edge, with its other coordinate inside, so each of
    // the four comparisons is tested alone.
    for (const Point& outside : {Point(1, 5), Point(8, 5), Point(4, 2), Point(4, 10)}) {
        SCOPED_TRACE(fmt::format("{}", outside));
        EXPECT_FALSE(rect.contains(outside, false));
    }
}

TEST(Geometry, RectDerivedQuantitiesFollowInclusiveCorners)
{
    const Rect rect(10, 20, 30, 40);
    EXPECT_EQ(rect.x2, 39);
    EXPECT_EQ(rect.y2, 59);
    EXPECT_EQ(rect.size(), Size(30, 40));
    EXPECT_EQ(Rect(Point(10, 20), Size(30, 40)), rect);

    EXPECT_EQ(rect.intersection(Rect(30, 50, 100, 100)), Rect(Point(30, 50), Point(39, 59)));
    // The other rectangle starts at x = 40, right after the last column 39, so neighbours that
    // only touch share nothing.
    EXPECT_TRUE(rect.intersection(Rect(40, 20, 5, 5)).isNull());
    EXPECT_EQ(rect.united(Rect()), rect);
    EXPECT_EQ(rect.united(Rect(0, 0, 1, 1)), Rect(Point(0, 0), Point(39, 59)));
    // Each edge moves out by 1, so both sides grow by 2: 30 becomes 32 and 40 becomes 42.
    EXPECT_EQ(rect.expanded(1), Rect(9, 19, 32, 42));

    Rect moved = rect;
    moved.moveTo(Point(0, 0));
    EXPECT_EQ(moved, Rect(0, 0, 30, 40));
}

TEST(Geometry, PointArithmeticAndFormatting)
{
    EXPECT_EQ(Point(1, 2) + Point(3, 4), Point(4, 6));
    EXPECT_EQ(Point(1, 2) - Point(3, 4), Point(-2, -2));
    EXPECT_EQ(Point(3, 4) * 2, Point(6, 8));
    // Converting to PointF first keeps the half that integer division would lose. Both 1.5 and 2
    // are exact in float, so plain equality works.
    EXPECT_EQ(PointF(Point(3, 4)) / 2.0f, PointF(1.5f, 2.0f));
    EXPECT_EQ(fmt::format("at {}", Point(-1, 42)), "at -1 42");
}

TEST(Geometry, HashesServeStdAndAbslMaps)
{
    std::unordered_map<Point, int> points{{Point(1, 2), 1}, {Point(2, 1), 2}};
    EXPECT_EQ(points.at(Point(2, 1)), 2);
    // The keys differ only in height, so the lookup fails if equality leaves out the last side.
    absl::flat_hash_map<Rect, int> rects{{Rect(0, 0, 2, 2), 1}, {Rect(0, 0, 2, 3), 2}};
    EXPECT_EQ(rects.at(Rect(0, 0, 2, 3)), 2);
    absl::flat_hash_map<Size, int> sizes{{Size(1, 2), 1}};
    EXPECT_EQ(sizes.count(Size(2, 1)), 0u);
    // Hashes may collide in general; this pair checks that swapping the coordinates changes the
    // hash.
    EXPECT_NE(std::hash<Point>{}(Point(1, 2)), std::hash<Point>{}(Point(2, 1)));
}

} // namespace
