#include "engine/graphics/CachedText.h"

#include "engine/graphics/AtlasRegion.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Texture.h"
#include "tests/engine/graphics/FontFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using Align = Fw::AlignmentFlag;
using Rgba = std::array<int, 4>;

const Color Tint(255, 200, 100);

struct Glyph
{
    int code;
    Point topLeft;
};

// The draw pools rendering into a 64 x 48 frame buffer that stands in for the window, and a font
// with spacing 1 0 and y-offset 2 from the generated sheet.
class TextDrawing : public FontFiles<GlDrawPoolTest>
{
protected:
    void SetUp() override
    {
        FontFiles<GlDrawPoolTest>::SetUp();
        setMillis(1000);
        font = importFont("label", {"spacing: 1 0", "y-offset: 2"});
        ASSERT_NE(font, nullptr);
    }

    void TearDown() override
    {
        font.reset();
        FontFiles<GlDrawPoolTest>::TearDown();
    }

    // One frame: FOREGROUND prepared with `fill` (on this thread or a worker) and drawn onto the
    // cleared stand-in window.
    void frame(const std::function<void()>& fill, bool onWorker = false)
    {
        const auto prepare = [&] {
            g_drawPool.preDraw(DrawPoolType::Foreground, fill, nullptr, Rect(0, 0, TargetWidth, TargetHeight));
        };
        if (onWorker)
            std::thread(prepare).join();
        else
            prepare();
        g_painter->setClipRect(Rect());
        g_painter->setAlphaWriting(true);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
    }

    // Every pixel of the stand-in window, rows from the top.
    static std::vector<Rgba> screen()
    {
        std::vector<uint8_t> bytes(size_t(TargetWidth) * TargetHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, TargetWidth, TargetHeight, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        std::vector<Rgba> pixels(size_t(TargetWidth) * TargetHeight);
        for (int y = 0; y < TargetHeight; ++y)
            for (int x = 0; x < TargetWidth; ++x) {
                const uint8_t* p = &bytes[(size_t(TargetHeight - 1 - y) * TargetWidth + size_t(x)) * 4];
                pixels[size_t(y) * TargetWidth + size_t(x)] = {p[0], p[1], p[2], p[3]};
            }
        return pixels;
    }

    // The window as the glyphs should light it: each glyph's sheet pixels at its place, in the
    // tint, kept only inside `clip`; black elsewhere.
    static std::vector<Rgba> expectedScreen(const std::vector<Glyph>& glyphs, const Rect& clip)
    {
        const fontfixtures::GlyphSheet sheet;
        std::vector<Rgba> pixels(size_t(TargetWidth) * TargetHeight, Rgba{0, 0, 0, 255});
        for (const Glyph& glyph : glyphs)
            for (int y = 0; y < sheet.glyphHeight; ++y)
                for (int x = 0; x < fontfixtures::measuredWidth(sheet, glyph.code); ++x) {
                    const Point at = glyph.topLeft + Point(x, y);
                    if (clip.contains(at) && fontfixtures::glyphPixel(sheet, glyph.code, x, y))
                        pixels[size_t(at.y) * TargetWidth + size_t(at.x)] = {Tint.r(), Tint.g(), Tint.b(), 255};
                }
        return pixels;
    }

    // The pixels that differ, as "(x, y) got ... expected ...", the first few only.
    static std::string differences(const std::vector<Rgba>& actual, const std::vector<Rgba>& expected)
    {
        std::ostringstream out;
        int shown = 0, count = 0;
        for (size_t i = 0; i < actual.size(); ++i) {
            bool same = true;
            for (int c = 0; c < 4; ++c)
                same = same && std::abs(actual[i][c] - expected[i][c]) <= 1;
            if (same)
                continue;
            ++count;
            if (shown++ < 8)
                out << "(" << i % TargetWidth << ", " << i / TargetWidth << ") got " << actual[i][0] << " "
                    << actual[i][1] << " " << actual[i][2] << " expected " << expected[i][0] << " " << expected[i][1]
                    << " " << expected[i][2] << "; ";
        }
        if (count)
            out << count << " pixels differ";
        return out.str();
    }

    std::unique_ptr<FrameBuffer> target;
    BitmapFontPtr font;
};

// "AB\nC" in the label font: A (6 wide) at (0, 2), B at (7, 2), and C (8 wide) at (lineStart, 10) of
// the text box of 10 x 18.
std::vector<Glyph> glyphsAt(const Point& origin, int lineStart)
{
    return {{'A', origin + Point(0, 2)}, {'B', origin + Point(7, 2)}, {'C', origin + Point(lineStart, 10)}};
}

using X11TextDrawing = TextDrawing;

TEST_F(X11TextDrawing, TextLandsOnItsPixelsAlignedAndClipped)
{
    struct Case
    {
        const char* name;
        Rect rect;
        Align align;
        Point origin;
        int lineStart;
    };
    const Case cases[] = {
        {"top left", Rect(3, 4, 50, 40), Align::TopLeft, Point(3, 4), 0},
        {"bottom right", Rect(3, 4, 50, 40), Align::BottomRight, Point(43, 26), 2},
        {"centre", Rect(3, 4, 51, 40), Align::Center, Point(23, 15), 1},
        // Glyphs cut at every edge of a rectangle smaller than the text.
        {"clipped", Rect(20, 20, 6, 9), Align::Center, Point(18, 16), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled on a worker, as the pools are; the texture's GL object was made at the import.
        frame([&] { font->drawText("AB\nC", c.rect, Tint, c.align); }, true);
        EXPECT_EQ(differences(screen(), expectedScreen(glyphsAt(c.origin, c.lineStart), c.rect)), "");
    }
    // Drawn again once the texture sits in the foreground atlas.
    ASSERT_NE(font->getTexture()->peekAtlasRegion(Fw::ForegroundAtlas), nullptr);
    g_drawPool.repaint(DrawPoolType::Foreground);
    frame([&] { font->drawText("AB\nC", Rect(3, 4, 50, 40), Tint, Align::TopLeft); });
    EXPECT_EQ(differences(screen(), expectedScreen(glyphsAt(Point(3, 4), 0), Rect(3, 4, 50, 40))), "");
}

TEST_F(X11TextDrawing, CachedTextDrawsTheSamePixelsInAndOutOfTheAtlas)
{
    CachedText text;
    text.setText("AB\nC");
    text.setFont(font);
    text.setAlign(Align::BottomRight);
    EXPECT_EQ(text.getTextSize(), Size(10, 18));
    const Rect rect(3, 4, 50, 40);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        g_drawPool.repaint(DrawPoolType::Foreground);
        frame([&] { text.draw(rect, Tint); });
        EXPECT_EQ(differences(screen(), expectedScreen(glyphsAt(Point(43, 26), 2), rect)), "");
    }
    EXPECT_NE(font->getTexture()->peekAtlasRegion(Fw::ForegroundAtlas), nullptr);
}

// The coordinates of a cached text, read back through a stand-in atlas region: a region whose
// offset is changed in place is only seen when the coordinates are rebuilt.
class X11CachedText : public FontFiles<GlTextureTest>
{
protected:
    void SetUp() override
    {
        FontFiles<GlTextureTest>::SetUp();
        font = importFont("cached");
        ASSERT_NE(font, nullptr);
        region.ready = true;
        Texture::setThreadAtlasType(Fw::ForegroundAtlas);
    }

    void TearDown() override
    {
        Texture::setThreadAtlasType(-1);
        if (font && font->getTexture())
            font->getTexture()->setAtlasRegion(Fw::ForegroundAtlas, nullptr);
        font.reset();
        FontFiles<GlTextureTest>::TearDown();
    }

    void placeInAtlas(int x, int y)
    {
        region.x = int16_t(x);
        region.y = int16_t(y);
        font->getTexture()->setAtlasRegion(Fw::ForegroundAtlas, &region);
    }

    // The left edge of the first glyph's source in the last built coordinates.
    static int firstSourceLeft(const CachedText& text)
    {
        const auto sources = rectsOf(text.getCoords().getTextureCoordArray());
        return sources.empty() ? -1 : sources.front().left();
    }

    BitmapFontPtr font;
    AtlasRegion region;
};

TEST_F(X11CachedText, CoordinatesAreRebuiltOnlyWhenTextFontAlignRectOrAtlasChange)
{
    // 'A' is the sheet's cell 33: its source starts at x = 8.
    CachedText text;
    text.setFont(font);
    text.setText("A");
    const Rect rect(0, 0, 40, 20);
    text.draw(rect, Color::white);
    EXPECT_EQ(firstSourceLeft(text), 8);

    // Placed into an atlas between two frames: rebuilt with the offset.
    placeInAtlas(100, 0);
    text.draw(rect, Color::white);
    EXPECT_EQ(firstSourceLeft(text), 108);

    // From here the region moves in place, which the text cannot see: what shows is whether the
    // coordinates were rebuilt.
    region.x = 200;
    text.draw(rect, Color::white);
    text.draw(rect, Color(1, 2, 3)); // a colour is no part of the cache
    text.setText("A");
    text.setFont(font);
    text.setAlign(text.getAlign());
    text.draw(rect, Color::white);
    EXPECT_EQ(firstSourceLeft(text), 108);

    const auto rebuilds = [&](const std::function<void()>& change) {
        region.x = int16_t(region.x + 1);
        change();
        text.draw(rect, Color::white);
        return firstSourceLeft(text) == 8 + region.x;
    };
    EXPECT_TRUE(rebuilds([&] { text.setText("AB"); }));
    EXPECT_TRUE(rebuilds([&] { text.setAlign(Align::TopLeft); }));
    EXPECT_FALSE(rebuilds([] {}));
    // One pixel elsewhere rebuilds, and so does the way back.
    region.x = int16_t(region.x + 1);
    text.draw(rect.translated(Point(1, 0)), Color::white);
    EXPECT_EQ(firstSourceLeft(text), 8 + region.x);
    EXPECT_TRUE(rebuilds([] {}));
    // Out of the atlas again: the plain texture coordinates.
    font->getTexture()->setAtlasRegion(Fw::ForegroundAtlas, nullptr);
    text.draw(rect, Color::white);
    EXPECT_EQ(firstSourceLeft(text), 8);

    const BitmapFontPtr other = importFont("other");
    ASSERT_NE(other, nullptr);
    other->getTexture()->setAtlasRegion(Fw::ForegroundAtlas, &region);
    EXPECT_TRUE(rebuilds([&] { text.setFont(other); }));
    other->getTexture()->setAtlasRegion(Fw::ForegroundAtlas, nullptr);
}

TEST_F(X11CachedText, LayoutWaitsForAFontAndInvalidRectanglesBuildNothing)
{
    CachedText text;
    EXPECT_EQ(text.getAlign(), Align::Center);
    text.setText("AB");
    text.draw(Rect(0, 0, 40, 20), Color::white);
    EXPECT_EQ(text.getTextSize(), Size(-1, -1));
    EXPECT_EQ(text.getCoords().getVertexCount(), 0);

    text.setFont(font);
    EXPECT_EQ(text.getTextSize(), Size(6 + 3, 8));
    // Centred in 40 x 20: the box of 9 x 8 starts at (15, 6).
    text.draw(Rect(0, 0, 40, 20), Color::white);
    EXPECT_EQ(rectsOf(text.getCoords().getVertexArray()), (std::vector<Rect>{Rect(15, 6, 6, 8), Rect(21, 6, 3, 8)}));

    text.draw(Rect(0, 0, 0, 20), Color::white);
    EXPECT_EQ(text.getCoords().getVertexCount(), 0);
    EXPECT_EQ(text.getCoords().getTextureCoordCount(), 0);

    // A copy has coordinates of its own.
    text.draw(Rect(0, 0, 40, 20), Color::white);
    CachedText copy = text;
    copy.draw(Rect(0, 0, 0, 20), Color::white);
    EXPECT_EQ(copy.getCoords().getVertexCount(), 0);
    EXPECT_EQ(text.getCoords().getVertexCount(), 12);

    text.setFont(nullptr);
    text.setText("ABC");
    EXPECT_EQ(text.getTextSize(), Size(9, 8)); // kept from the last layout
}

} // namespace
