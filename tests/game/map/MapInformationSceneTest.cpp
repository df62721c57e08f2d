#include "game/map/MapView.h"

#include "game/world/AnimatedText.h"
#include "game/world/StaticText.h"
#include "tests/game/map/MapSceneFixture.h"
#include "tests/game/map/MapViewTestPeer.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace {

using namespace mapscene;

using Rgb = std::array<int, 3>;

// The whole window read back once, rows from the top.
class WindowShot
{
public:
    WindowShot(int width, int height) : m_width(width), m_height(height), m_pixels(size_t(width * height) * 4)
    {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, m_pixels.data());
    }

    Rgb at(int x, int y) const
    {
        const size_t i = (size_t(m_height - 1 - y) * size_t(m_width) + size_t(x)) * 4;
        return {m_pixels[i], m_pixels[i + 1], m_pixels[i + 2]};
    }

    // The pixels of `area` (clipped to the window) that `match` accepts: their count and box.
    struct Found
    {
        int count = 0;
        Rect box;
    };
    Found find(const Rect& area, const std::function<bool(const Rgb&)>& match) const
    {
        Found found;
        for (int y = std::max(area.y1, 0); y <= std::min(area.y2, m_height - 1); ++y)
            for (int x = std::max(area.x1, 0); x <= std::min(area.x2, m_width - 1); ++x)
                if (match(at(x, y))) {
                    ++found.count;
                    const Rect pixel(x, y, 1, 1);
                    found.box = found.box.isValid() ? found.box.united(pixel) : pixel;
                }
        return found;
    }

private:
    int m_width;
    int m_height;
    std::vector<uint8_t> m_pixels;
};

Rgb rgb(const Color& color)
{
    return {color.r(), color.g(), color.b()};
}

bool same(const Rgb& pixel, const Rgb& expected)
{
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(pixel[i] - expected[i]) > 2)
            return false;
    return true;
}

// Opaque glyph pixels of a red text over the green floor.
bool red(const Rgb& pixel)
{
    return pixel[0] > 200 && pixel[1] < 60 && pixel[2] < 60;
}

// The creature information and the texts over the scripted scene (floors 6 to 8, the roof over the
// torch's square), drawn through all four passes and read back from the window.
class X11MapInformationScene : public MapSceneTest
{
protected:
    WindowShot shot() const { return WindowShot(WindowWidth, WindowHeight); }

    // The top-left window pixel of a floor-7 square.
    Point squareOf(const Position& position) const { return centreOf(position) - Point(16, 16); }
    // The health bar's background of a creature on a floor-7 square: 27 x 4 pixels, 2 above the
    // square's top.
    Rect barOf(const Position& position) const { return Rect(squareOf(position) + Point(2, -2), Size(27, 4)); }
    // The band above a square where its creature's name stands.
    Rect nameBandOf(const Position& position) const
    {
        const Point square = squareOf(position);
        return Rect(Point(square.x - 24, square.y - 16), Point(square.x + 55, square.y - 3));
    }
    // Where a rising text of a square can be during its whole life.
    Rect risingBandOf(const Position& position) const
    {
        const Point square = squareOf(position);
        return Rect(Point(square.x - 24, square.y - 48), Point(square.x + 55, square.y + 31));
    }
};

// Under the roof a creature's name and bar are grey, beside it in the open another's are in its
// health colour. The own character of vocation 13 shows three bars (health, mana shield, mana), and
// half its health fills 12 of the bar's 25 pixels.
TEST_F(X11MapInformationScene, CoveredCreatureIsGreyAndTheOwnCharacterShowsThreeBars)
{
    buildScene();
    const Position open(TorchPosition.x - 2, TorchPosition.y, 7);
    const auto bob = place(TorchPosition, "Bob", 100, 2);
    const auto ann = place(open, "Ann", 100, 3);
    const auto me = place<LocalPlayer>(Camera, "Me", 50, 9);
    g_map.setLocalPlayer(me);
    me->setVocation(13);
    me->setManaShield(50, 100);
    me->setMana(60, 60);
    fullFrame();
    EXPECT_TRUE(bob->isCovered());
    EXPECT_FALSE(ann->isCovered());

    const Rgb grey{96, 96, 96};
    const WindowShot window = shot();
    struct Named
    {
        const char* what;
        Position position;
        Rgb colour;
        Rgb other;
    };
    for (const Named& named : {Named{"under the roof", TorchPosition, grey, rgb(bob->getInformationColor())},
                               Named{"in the open", open, rgb(ann->getInformationColor()), grey}}) {
        SCOPED_TRACE(named.what);
        const Rect bar = barOf(named.position);
        EXPECT_TRUE(same(window.at(bar.x1, bar.y1), {0, 0, 0}));
        const auto fill =
            window.find(Rect(bar.x1, bar.y1 + 1, 27, 2), [&](const Rgb& p) { return same(p, named.colour); });
        EXPECT_EQ(fill.count, 50);
        const auto name = window.find(nameBandOf(named.position), [&](const Rgb& p) { return same(p, named.colour); });
        EXPECT_GT(name.count, 10);
        EXPECT_EQ(window.find(nameBandOf(named.position), [&](const Rgb& p) { return same(p, named.other); }).count, 0);
    }

    // The three bars, each starting on the last row of the one above.
    const Rect health = barOf(Camera);
    const Rect shield = health.translated(Point(0, 3));
    const Rect mana = health.translated(Point(0, 6));
    struct Bar
    {
        const char* what;
        Rect bar;
        Rgb fill;
        int width;
    };
    for (const Bar& bar :
         {Bar{"health", health, rgb(me->getInformationColor()), 12},
          Bar{"mana shield", shield, rgb(Color::darkPink), 12}, Bar{"mana", mana, rgb(Color::blue), 25}}) {
        SCOPED_TRACE(bar.what);
        const int row = bar.bar.y1 + 1;
        EXPECT_TRUE(same(window.at(bar.bar.x1, row), {0, 0, 0}));
        const auto filled = window.find(Rect(bar.bar.x1, row, 27, 1), [&](const Rgb& p) { return same(p, bar.fill); });
        EXPECT_EQ(filled.count, bar.width);
        EXPECT_EQ(filled.box.x1, bar.bar.x1 + 1);
        EXPECT_TRUE(same(window.at(bar.bar.x1 + bar.width + 1, row), {0, 0, 0}));
    }
    // Below the mana bar the character's own figure shows, not a fourth bar.
    EXPECT_TRUE(same(window.at(mana.x1 + 5, mana.y2 + 1), {Brown[0], Brown[1], Brown[2]}));
}

// A rising text climbs 24 pixels by t = 500 and fades over the last sixth: at t = 900 its glyphs
// are 0.6 red over the green floor.
TEST_F(X11MapInformationScene, RisingTextClimbsAndFadesOnTheDrivenClock)
{
    buildScene();
    const Position square(98, 102, 7);
    rising("25", square, Color::red);
    fullFrame(1000);
    const auto start = shot().find(risingBandOf(square), red);
    ASSERT_GT(start.count, 0);
    EXPECT_EQ(start.box.y1, squareOf(square).y + 8);

    fullFrame(1500);
    const auto half = shot().find(risingBandOf(square), red);
    EXPECT_EQ(half.count, start.count);
    EXPECT_EQ(half.box, start.box.translated(Point(0, -24)));

    fullFrame(1900);
    const WindowShot window = shot();
    EXPECT_EQ(window.find(risingBandOf(square), red).count, 0);
    // The strongest glyph pixel: 0.6 x 255 red over 0.4 x 255 green.
    Rgb strongest{0, 0, 0};
    window.find(risingBandOf(square), [&](const Rgb& p) {
        if (p[2] < 30 && p[0] > strongest[0])
            strongest = p;
        return false;
    });
    EXPECT_TRUE(same(strongest, {153, 102, 0})) << strongest[0] << ", " << strongest[1] << ", " << strongest[2];
}

// A rising text whose box crosses the window's left edge is left out whole; a square further in the
// same text is drawn.
TEST_F(X11MapInformationScene, RisingTextAcrossTheEdgeIsNotDrawn)
{
    buildScene();
    // The leftmost drawn column starts 32 pixels left of the window: a long text there reaches into
    // it, so drawing it would leave its right part in the window.
    const Position edge(Camera.x - 8, Camera.y, 7), inside(Camera.x - 6, Camera.y + 3, 7);
    rising("1234567", edge, Color::red);
    rising("1234567", inside, Color::red);
    fullFrame(1000);
    const WindowShot window = shot();
    EXPECT_EQ(window.find(risingBandOf(edge), red).count, 0);
    const auto drawn = window.find(risingBandOf(inside), red);
    EXPECT_GT(drawn.count, 0);
    EXPECT_GE(drawn.box.x1, 0);
}

// A tile timer shows "1.5" with a second and a half left, over the tile's text; once it has run
// out only the text is left.
TEST_F(X11MapInformationScene, TileTimerCountsDownOverItsText)
{
    buildScene();
    const Position square(Camera.x + 3, Camera.y + 3, 7);
    const TilePtr tile = g_map.getTile(square);
    ASSERT_TRUE(tile);
    tile->setTimer(2000, Color::white);
    tile->setText("Shop", Color::blue);
    pumpAt(1050);
    ASSERT_EQ(MapViewTestPeer(*view).getOverlayTiles().size(), 1u);

    const auto white = [](const Rgb& p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    const auto blue = [](const Rgb& p) { return p[2] > 200 && p[0] < 60 && p[1] < 60; };
    fullFrame(1500);
    // Squares are placed by the view's geometry, which the first frame sets.
    const Point at = squareOf(square);
    const Rect band(at.x - 40, at.y - 48, 112, 112);
    EXPECT_EQ(tile->getTimerText()->getText(), "1.5");
    WindowShot window = shot();
    const auto timer = window.find(band, white);
    const auto text = window.find(band, blue);
    ASSERT_GT(timer.count, 0);
    ASSERT_GT(text.count, 0);
    EXPECT_LT(timer.box.y2, text.box.y1);
    // Both centred on the same column.
    EXPECT_LE(std::abs(timer.box.center().x - text.box.center().x), 2);

    fullFrame(3000);
    window = shot();
    EXPECT_EQ(window.find(band, white).count, 0);
    EXPECT_EQ(window.find(band, blue).count, text.count);
}

} // namespace
