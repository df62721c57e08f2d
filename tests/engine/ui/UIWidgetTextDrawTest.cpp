#include "engine/graphics/AtlasRegion.h"
#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Texture.h"
#include "tests/engine/ui/ForegroundDrawTarget.h"
#include "tests/engine/ui/WidgetTextFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Rects = std::vector<Rect>;
constexpr int TargetWidth = 160, TargetHeight = 100;

// Texture rectangles of the label font: cells of 8 x 10, sixteen to a row, from code 32; the
// glyphs are 8 rows high and as wide as the sheet measures them (A 6, B 3, C 8).
Rect glyphSource(int code, int width)
{
    const int cell = code - 32;
    return Rect(cell % 16 * 8, cell / 16 * 10, width, 8);
}

// Widget texts drawn into the FOREGROUND pool and the pools drawn into a frame buffer that stands
// in for the window; text quads are read back from the widget's buffers.
class X11WidgetTextDrawing : public WidgetTextTest
{
protected:
    void SetUp() override
    {
        g_graphics.setMaxTextureSize(DrawPoolManager::ForegroundAtlasSize);
        WidgetTextTest::SetUp();
        target = widgetdrawing::openForegroundTarget(Size(TargetWidth, TargetHeight));
        region.ready = true;
    }

    void TearDown() override
    {
        Texture::setThreadAtlasType(-1);
        if (font && font->getTexture())
            font->getTexture()->setAtlasRegion(Fw::ForegroundAtlas, nullptr);
        widgetdrawing::closeForegroundTarget(target);
        WidgetTextTest::TearDown();
        g_graphics.setMaxTextureSize(-1);
    }

    // One frame of FOREGROUND filled by `fill`, drawn onto the cleared stand-in window.
    void frame(const std::function<void()>& fill)
    {
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_drawPool.preDraw(DrawPoolType::Foreground, fill, nullptr, Rect(0, 0, TargetWidth, TargetHeight));
        g_painter->setClipRect(Rect());
        g_painter->setAlphaWriting(true);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
    }

    // The vertices and colours the last frame drew.
    static int drawnVertices()
    {
        int count = 0;
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::Foreground)->getDrawnObjects())
            if (object.coords)
                count += object.coords->getVertexCount();
        return count;
    }
    static std::vector<uint32_t> drawnColors()
    {
        std::vector<uint32_t> colors;
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::Foreground)->getDrawnObjects())
            if (object.coords && object.coords->getVertexCount() > 0)
                colors.push_back(object.state.color.rgba());
        std::sort(colors.begin(), colors.end());
        return colors;
    }

    bool lit(int x, int y) { return readPixel(x, y, TargetHeight)[0] > 128; }

    std::shared_ptr<TextProbe> label(const std::string& text, const Rect& rect)
    {
        const auto widget = make();
        widget->setRect(rect);
        widget->setTextAlign(Fw::AlignmentFlag::TopLeft);
        widget->setText(text);
        return widget;
    }

    std::unique_ptr<FrameBuffer> target;
    AtlasRegion region;
};

TEST_F(X11WidgetTextDrawing, NothingIsDrawnForEmptyInvisibleOrFontlessText)
{
    const auto shown = label("AB", Rect(0, 0, 40, 20));
    frame([&] { shown->drawText(shown->getRect()); });
    EXPECT_EQ(drawnVertices(), 12);

    const auto empty = label("", Rect(0, 0, 40, 20));
    const auto invisible = label("AB", Rect(0, 0, 40, 20));
    invisible->setColor(Color(255, 255, 255, 0));
    g_fonts.clearFonts();
    const auto fontless = label("AB", Rect(0, 0, 40, 20));
    for (const auto& widget : {empty, invisible, fontless}) {
        frame([&] { widget->drawText(widget->getRect()); });
        EXPECT_EQ(drawnVertices(), 0);
    }
}

TEST_F(X11WidgetTextDrawing, QuadsAreKeptForTheirRectangleAndRebuiltOnAMoveOrAnAtlasChange)
{
    // Drawn outside any pool: the quads are built, nothing is added.
    Texture::setThreadAtlasType(Fw::ForegroundAtlas);
    const auto widget = label("AB", Rect(0, 0, 40, 20));
    const Rect rect = widget->getRect();
    widget->drawText(rect);
    EXPECT_EQ(rectsOf(widget->textCoords()->getVertexArray()), (Rects{Rect(0, 0, 6, 8), Rect(6, 0, 3, 8)}));

    // The same rectangle draws the kept buffer as it is: emptied by hand, it stays empty.
    widget->textCoords()->clear();
    widget->drawText(rect);
    EXPECT_EQ(widget->textCoords()->getVertexCount(), 0);
    widget->drawText(rect.translated(Point(5, 1)));
    EXPECT_EQ(rectsOf(widget->textCoords()->getVertexArray()), (Rects{Rect(5, 1, 6, 8), Rect(11, 1, 3, 8)}));

    // The font texture placed into an atlas: rebuilt with the atlas position, and nothing else
    // happens on the drawing thread (no layout, no resize, no script event).
    watchEvents(widget);
    const int layouts = widget->layouts;
    region.x = 100;
    region.y = 4;
    font->getTexture()->setAtlasRegion(Fw::ForegroundAtlas, &region);
    widget->drawText(rect.translated(Point(5, 1)));
    EXPECT_EQ(rectsOf(widget->textCoords()->getTextureCoordArray()).front(),
              glyphSource('A', 6).translated(Point(100, 4)));
    EXPECT_EQ(widget->layouts, layouts);
    EXPECT_EQ(widget->getRect(), rect);
    EXPECT_EQ(takeEvents(), "");
    EXPECT_EQ(widget->textCachedScreenCoords(), rect.translated(Point(5, 1)));

    // Every layout empties the cached rectangle.
    widget->setTextOffset(Point(1, 0));
    EXPECT_EQ(widget->textCachedScreenCoords(), Rect());
}

TEST_F(X11WidgetTextDrawing, ColouredTextHasOneBufferPerColour)
{
    const auto widget = label("", Rect(0, 0, 60, 30));
    widget->setColoredText("{A, red}{B, blue}{C, red}");
    frame([&] { widget->drawText(widget->getRect()); });
    ASSERT_EQ(widget->colorCoords().size(), 2u);
    for (const ColorCoordsBuffer& colored : widget->colorCoords()) {
        if (colored.color == Color::red)
            EXPECT_EQ(rectsOf(colored.buffer->getVertexArray()), (Rects{Rect(0, 0, 6, 8), Rect(9, 0, 8, 8)}));
        else
            EXPECT_EQ(rectsOf(colored.buffer->getVertexArray()), (Rects{Rect(6, 0, 3, 8)}));
    }
    // The widget's colour does not tint coloured text; the plain buffer is not drawn.
    widget->setColor(Color::green);
    frame([&] { widget->drawText(widget->getRect()); });
    EXPECT_EQ(drawnColors(), (std::vector<uint32_t>{Color::red.rgba(), Color::blue.rgba()}));
    EXPECT_EQ(drawnVertices(), 18);

    // A line break adds no quad and counts as one byte of the runs.
    widget->setColoredText("{A\n, red}{B, blue}");
    widget->drawText(widget->getRect());
    ASSERT_EQ(widget->colorCoords().size(), 2u);
    for (const ColorCoordsBuffer& colored : widget->colorCoords())
        EXPECT_EQ(rectsOf(colored.buffer->getVertexArray()),
                  colored.color == Color::red ? Rects{Rect(0, 0, 6, 8)} : Rects{Rect(0, 8, 3, 8)});

    // In an empty rectangle nothing is built or drawn.
    widget->drawText(Rect());
    EXPECT_TRUE(widget->colorCoords().empty());
    frame([&] { widget->drawText(Rect(10, 10, 0, 0)); });
    EXPECT_EQ(drawnVertices(), 0);
}

TEST_F(X11WidgetTextDrawing, GlyphsAreCutAtTheWidgetsEdges)
{
    // "ACB": C crosses the right edge and is cut there with its source; B lies wholly outside.
    const auto widget = label("ACB", Rect(2, 3, 10, 6));
    widget->drawText(widget->getRect());
    EXPECT_EQ(rectsOf(widget->textCoords()->getVertexArray()), (Rects{Rect(2, 3, 6, 6), Rect(8, 3, 4, 6)}));
    EXPECT_EQ(rectsOf(widget->textCoords()->getTextureCoordArray()),
              (Rects{Rect(glyphSource('A', 6).topLeft(), Size(6, 6)), Rect(glyphSource('C', 8).topLeft(), Size(4, 6))}));
}

TEST_F(X11WidgetTextDrawing, AScaledTextIsLaidOutAtTheInverseScaleAndDrawnScaled)
{
    const auto widget = label("A", Rect(100, 50, 40, 20));
    widget->setFontScale(2.0f);
    frame([&] {
        widget->drawText(widget->getRect());
        // The pool's scale is back at 1 for what follows.
        g_drawPool.addFilledRect(Rect(0, 0, 4, 4), Color::white);
    });
    EXPECT_EQ(rectsOf(widget->textCoords()->getVertexArray()), (Rects{Rect(50, 25, 6, 8)}));
    // The glyph's sheet pixels land twice as large at (100, 50).
    const fontfixtures::GlyphSheet sheet;
    int checked = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(lit(100 + 2 * x, 50 + 2 * y), fontfixtures::glyphPixel(sheet, 'A', x, y)) << x << ", " << y;
            EXPECT_EQ(lit(101 + 2 * x, 51 + 2 * y), fontfixtures::glyphPixel(sheet, 'A', x, y)) << x << ", " << y;
            checked += fontfixtures::glyphPixel(sheet, 'A', x, y);
        }
    EXPECT_GT(checked, 0);
    EXPECT_FALSE(lit(99, 49));
    EXPECT_TRUE(lit(3, 3));
    EXPECT_FALSE(lit(5, 5));
}

} // namespace
