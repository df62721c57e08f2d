/*
 * Checks the coordinates CoordsBuffer builds for plain, flipped, tiled and outlined rectangles by
 * comparing numbers, without drawing. One helper copies a VertexArray into a comparable vector,
 * the other rasterises it into a count per pixel. The tests rely on the layout of six x, y
 * vertices per rectangle, opposite corners first and last, so reordering the vertices breaks them
 * even if the picture stays the same.
 */
#include "engine/graphics/CoordsBuffer.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

// The array's size counts floats, not vertices: one rectangle gives 12.
std::vector<float> floats(const VertexArray& array)
{
    return {array.vertices(), array.vertices() + array.size()};
}

// The pixels (x, y) covered by the triangle pairs of `array`, each rectangle given by its first
// and last corner, with how often each is covered.
std::map<std::pair<int, int>, int> coveredPixels(const VertexArray& array)
{
    std::map<std::pair<int, int>, int> covered;
    const std::vector<float> v = floats(array);
    // Floats 0 and 1 hold the first corner, 10 and 11 the last. An upside-down rectangle would
    // count as covering nothing, since its first y is the larger.
    for (size_t i = 0; i + 12 <= v.size(); i += 12)
        for (int y = int(v[i + 1]); y < int(v[i + 11]); ++y)
            for (int x = int(v[i]); x < int(v[i + 10]); ++x)
                ++covered[{x, y}];
    return covered;
}

TEST(CoordsBuffer, RectanglesBecomeTwoTrianglesWithExclusiveFarEdges)
{
    CoordsBuffer coords;
    coords.addRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(floats(coords.getVertexArray()), (std::vector<float>{0, 0, 10, 0, 0, 10, 0, 10, 10, 0, 10, 10}));
    EXPECT_EQ(coords.getTextureCoordCount(), 0);

    CoordsBuffer flipped;
    flipped.addUpsideDownRect(Rect(0, 0, 10, 10), Rect(2, 3, 4, 5));
    // The flip lies in the vertices, whose y runs from 10 to 0; the texture rectangle keeps its
    // order, x from 2 to 6 and y from 3 to 8.
    EXPECT_EQ(floats(flipped.getVertexArray()), (std::vector<float>{0, 10, 10, 10, 0, 0, 0, 0, 10, 10, 10, 0}));
    EXPECT_EQ(floats(flipped.getTextureCoordArray()), (std::vector<float>{2, 3, 6, 3, 2, 8, 2, 8, 6, 3, 6, 8}));

    // Appending an empty buffer changes nothing; clearing keeps nothing.
    coords.append(CoordsBuffer());
    EXPECT_EQ(coords.getVertexCount(), 6);
    coords.append(flipped);
    EXPECT_EQ(coords.getVertexCount(), 12);
    // The plain rectangle brought no texture coordinates, so the two counts differ after the
    // append.
    EXPECT_EQ(coords.getTextureCoordCount(), 6);
    coords.clear();
    EXPECT_EQ(coords.getVertexCount(), 0);
}

TEST(CoordsBuffer, RepeatedRectsCutTheLastTilesInsteadOfSqueezingThem)
{
    struct Case
    {
        Rect dest, src;
        std::vector<float> expectedTiles; // per tile: vertex x1, y1, x2, y2 then texture x1, y1, x2, y2
    };
    const std::vector<Case> cases = {
        {Rect(0, 0, 100, 10), Rect(0, 0, 32, 10), {0,  0, 32, 10, 0, 0, 32, 10, 32, 0, 64,  10, 0, 0, 32, 10,
                                                   64, 0, 96, 10, 0, 0, 32, 10, 96, 0, 100, 10, 0, 0, 4,  10}},
        {Rect(0, 0, 64, 20), Rect(5, 5, 32, 10), {0, 0,  32, 10, 5, 5, 37, 15, 32, 0,  64, 10, 5, 5, 37, 15,
                                                  0, 10, 32, 20, 5, 5, 37, 15, 32, 10, 64, 20, 5, 5, 37, 15}},
        {Rect(), Rect(0, 0, 4, 4), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dest.width() << "x" << c.dest.height());
        CoordsBuffer coords;
        coords.addRepeatedRects(c.dest, c.src);
        const std::vector<float> v = floats(coords.getVertexArray()), t = floats(coords.getTextureCoordArray());
        // Twelve floats per tile become eight expected numbers. A mismatch must stop here, before
        // the loop indexes past the expected list.
        ASSERT_EQ(v.size() / 12 * 8, c.expectedTiles.size());
        for (size_t tile = 0; tile * 12 < v.size(); ++tile) {
            const float* e = &c.expectedTiles[tile * 8];
            EXPECT_EQ((std::vector<float>{v[tile * 12], v[tile * 12 + 1], v[tile * 12 + 10], v[tile * 12 + 11]}),
                      (std::vector<float>{e[0], e[1], e[2], e[3]}))
                << "tile " << tile;
            EXPECT_EQ((std::vector<float>{t[tile * 12], t[tile * 12 + 1], t[tile * 12 + 10], t[tile * 12 + 11]}),
                      (std::vector<float>{e[4], e[5], e[6], e[7]}))
                << "tile " << tile;
        }
    }
}

TEST(CoordsBuffer, BoundingRectCoversEachBorderPixelOnce)
{
    for (const int width : {1, 2, 3}) {
        SCOPED_TRACE(width);
        CoordsBuffer coords;
        coords.addBoundingRect(Rect(0, 0, 10, 10), width);
        const auto covered = coveredPixels(coords.getVertexArray());
        // The border is the square minus its interior: width 2 leaves 100 - 6 * 6 = 64 pixels.
        EXPECT_EQ(covered.size(), size_t(100 - (10 - 2 * width) * (10 - 2 * width)));
        for (const auto& [pixel, count] : covered) {
            EXPECT_EQ(count, 1) << pixel.first << "," << pixel.second;
            // Distance to the nearest side, 0 on the outermost ring: pixel (5, 2) gives 2, so it
            // belongs to the border at width 3 but not at 2.
            const int edge = std::min({pixel.first, pixel.second, 9 - pixel.first, 9 - pixel.second});
            EXPECT_LT(edge, width) << pixel.first << "," << pixel.second;
        }
    }
}

} // namespace
