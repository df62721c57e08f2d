#include "engine/graphics/AtlasRegion.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Texture.h"
#include "tests/engine/ui/ForegroundDrawTarget.h"
#include "tests/engine/ui/TextEditFixture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Opens the edit's plain text buffer.
class TextEditProbe : public UITextEdit
{
public:
    const CoordsBufferPtr& textCoords() const { return m_textCoordsBuffer; }
};

constexpr int TargetWidth = 200, TargetHeight = 200;

// Text edits drawn into the FOREGROUND pool; what they added is read back from the pool's batches
// as "colour kind rectangles" lines (kind: t textured, f filled).
class X11TextEditDrawing : public TextEditTest
{
protected:
    void SetUp() override
    {
        g_graphics.setMaxTextureSize(DrawPoolManager::ForegroundAtlasSize);
        TextEditTest::SetUp();
        target = widgetdrawing::openForegroundTarget(Size(TargetWidth, TargetHeight));
        region.ready = true;
    }

    void TearDown() override
    {
        Texture::setThreadAtlasType(-1);
        if (fixed && fixed->getTexture())
            fixed->getTexture()->setAtlasRegion(Fw::ForegroundAtlas, nullptr);
        widgetdrawing::closeForegroundTarget(target);
        TextEditTest::TearDown();
        g_graphics.setMaxTextureSize(-1);
    }

    // The batches one FOREGROUND frame of the widget drew (with `pane` asked of it).
    std::vector<std::string> frame(UITextEdit& widget, DrawPoolType pane = DrawPoolType::Foreground)
    {
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_drawPool.preDraw(DrawPoolType::Foreground, [&] { widget.drawSelf(pane); }, nullptr,
                           Rect(0, 0, TargetWidth, TargetHeight));
        g_painter->setClipRect(Rect());
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
        std::vector<std::string> lines;
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::Foreground)->getDrawnObjects()) {
            if (!object.coords || object.coords->getVertexCount() == 0)
                continue;
            std::string line = fmt::format("{:08x} {}", object.state.color.rgba(), object.texture || object.state.textureId ? "t" : "f");
            for (const Rect& r : rectsOf(object.coords->getVertexArray()))
                line += fmt::format(" {},{}-{},{}", r.x1, r.y1, r.x2, r.y2);
            lines.push_back(line);
        }
        return lines;
    }

    std::shared_ptr<UITextEdit> focusedEdit(const std::string& text, const Rect& rect = {0, 0, 100, 20})
    {
        const auto widget = edit(text, rect);
        g_ui.getRootWidget()->focusChild(widget, Fw::FocusReason::Mouse);
        return widget;
    }

    std::unique_ptr<FrameBuffer> target;
    AtlasRegion region;
};

using Lines = std::vector<std::string>;
const std::string White = "ffffffff", Red = "ff0000ff", Black = "ff000000", Blue = "ffff0000";

TEST_F(X11TextEditDrawing, TextSelectionAndCursor)
{
    const auto widget = focusedEdit("abc");
    ASSERT_TRUE(widget->isActive());
    widget->setSelectionColor(Color::red);
    widget->setCursorPos(1);
    widget->setSelection(1, 3);
    g_clock.setMicros(100'000);
    widget->blinkCursor();
    // Text, then the selection fill, its glyphs again in the selection colour, and the cursor in
    // the selection colour (it lies inside the selection).
    EXPECT_EQ(frame(*widget), (Lines{White + " t 0,0-7,7 8,0-15,7 16,0-23,7", Black + " f 8,0-15,7 16,0-23,7",
                                     Red + " t 8,0-15,7 16,0-23,7", Red + " f 8,0-8,7"}));
    // Only FOREGROUND draws.
    EXPECT_EQ(frame(*widget, DrawPoolType::Map), Lines{});

    // Outside the selection the cursor takes the widget's colour.
    widget->clearSelection();
    widget->setColor(Color::blue);
    widget->setCursorPos(0);
    widget->blinkCursor();
    EXPECT_EQ(frame(*widget), (Lines{Blue + " t 0,0-7,7 8,0-15,7 16,0-23,7", Blue + " f 0,0-0,7"}));
}

TEST_F(X11TextEditDrawing, TheCursorBlinksOnTheDrivenClock)
{
    const auto widget = focusedEdit("ab");
    widget->setCursorPos(1);
    g_clock.setMicros(1'000'000);
    widget->blinkCursor();
    const auto cursorShown = [&] {
        for (const std::string& line : frame(*widget))
            if (line == White + " f 8,0-8,7")
                return true;
        return false;
    };
    struct Case
    {
        int64_t millis;
        bool shown;
        int64_t blinkStart;
    };
    const Case cases[] = {
        {1000, true, 1000}, {1333, true, 1000}, {1334, false, 1000}, {1665, false, 1000},
        {1666, false, 1666}, {1700, true, 1666}, {2000, false, 1666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.millis);
        g_clock.setMicros(c.millis * 1000);
        EXPECT_EQ(cursorShown(), c.shown);
        EXPECT_EQ(widget->getCursorBlinkStart(), c.blinkStart);
    }

    // Not drawn when hidden by flag, out of range or not active.
    g_clock.setMicros(3'000'000);
    widget->blinkCursor();
    widget->setCursorVisible(false);
    EXPECT_FALSE(cursorShown());
    widget->setCursorVisible(true);
    EXPECT_TRUE(cursorShown());
    g_ui.getRootWidget()->focusChild(nullptr, Fw::FocusReason::Mouse);
    EXPECT_FALSE(cursorShown());
}

TEST_F(X11TextEditDrawing, CursorOnAnEmptyLineAndThePlaceholder)
{
    const auto widget = focusedEdit("", {0, 0, 100, 40});
    widget->setMultiline(true);
    widget->setPlaceholder("type");
    widget->blinkCursor();
    // Nothing displayed: the placeholder in its colour, the cursor at the area's top left.
    const Lines empty = frame(*widget);
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_EQ(empty[0].substr(0, 10), "ffa0a0a0 t");
    EXPECT_EQ(empty[1], White + " f 0,0-0,7");

    // An empty last line lies one spacing below the line above.
    widget->setText("ab\n");
    widget->setCursorPos(-1);
    widget->blinkCursor();
    EXPECT_EQ(frame(*widget), (Lines{White + " t 0,0-7,7 8,0-15,7", White + " f 0,9-0,16"}));
}

// A font texture moved into the atlas rebuilds only the vertex data of the kept layout.
TEST_F(X11TextEditDrawing, AMovedFontTextureOnlyRebuildsTheVertexData)
{
    g_lua.registerClass<TextEditProbe, UITextEdit>();
    const auto widget = std::make_shared<TextEditProbe>();
    widgets.push_back(widget);
    g_ui.getRootWidget()->addChild(widget);
    widget->setRect({0, 0, 100, 20});
    widget->setText("abcdefghijklmnop");
    widget->setCursorPos(-1);
    g_dispatcher.poll();
    ASSERT_EQ(widget->getTextVirtualOffset(), Point(16 * Glyph - 99, 0));
    // A layout pass would size the height to the text now; the drawing must not.
    widget->setTextVerticalAutoResize(true);
    ASSERT_EQ(widget->getRect().height(), Glyph);
    widget->setRect({0, 0, 100, 20});
    const Rect rect = widget->getRect();
    watchEdit(widget);
    const Point offset = widget->getTextVirtualOffset();
    const auto glyphs = widget->getGlyphRects();
    frame(*widget);

    Texture::setThreadAtlasType(Fw::ForegroundAtlas);
    region.x = 100;
    region.y = 4;
    fixed->getTexture()->setAtlasRegion(Fw::ForegroundAtlas, &region);
    frame(*widget);
    g_lua.evaluateExpression("#events", "@/test.lua");
    EXPECT_EQ(g_lua.popInteger(), 0);
    EXPECT_EQ(widget->getTextVirtualOffset(), offset);
    EXPECT_EQ(widget->getRect(), rect);
    ASSERT_EQ(widget->getGlyphRects().size(), glyphs.size());
    for (size_t k = 0; k < glyphs.size(); ++k)
        EXPECT_EQ(widget->getGlyphRects()[k].dest, glyphs[k].dest);
    // The texture coordinates carry the atlas position; the screen quads stay.
    const auto& coords = widget->textCoords();
    const std::vector<Rect> sources = rectsOf(coords->getTextureCoordArray());
    const auto firstVisible = *std::find_if(glyphs.begin(), glyphs.end(), [](const auto& g) { return g.dest.isValid(); });
    ASSERT_FALSE(sources.empty());
    EXPECT_EQ(sources.front(), firstVisible.src.translated(Point(100, 4)));
}

} // namespace
