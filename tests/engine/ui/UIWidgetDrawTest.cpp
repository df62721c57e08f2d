#include "engine/core/EventDispatcher.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/ShaderManager.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"
#include "tests/engine/graphics/GraphicsFixture.h"
#include "tests/engine/script/LuaFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

namespace {

using Rgba = std::array<int, 4>;

const Rgba black{0, 0, 0, 255};
const Rgba red{255, 0, 0, 255};
const Rgba green{0, 255, 0, 255};
const Rgba blue{0, 0, 255, 255};
const Rgba white{255, 255, 255, 255};
const Rgba yellow{255, 255, 0, 255};

// Opens the overflow and display modes, which the CSS layout keys set.
struct ProbeWidget : UIWidget
{
    void setOverflowMode(OverflowType overflow) { m_overflow = overflow; }
    void setDisplayMode(DisplayType display) { m_display = display; }
};

// A widget tree drawn into the FOREGROUND pool, as the UI manager prepares it, and the pools drawn
// into a 64 x 48 frame buffer that stands in for the window.
class X11WidgetDrawing : public GlTextureTest
{
protected:
    void SetUp() override
    {
        g_graphics.setMaxTextureSize(DrawPoolManager::ForegroundAtlasSize);
        GlTextureTest::SetUp();
        // Geometry notifications raise script events on the widgets.
        g_lua.init();
        uibindings::registerWidgetClasses();
        g_lua.registerClass<ProbeWidget, UIWidget>();
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        target = std::make_unique<FrameBuffer>();
        target->resize(Size(64, 48));
        target->bind();
        g_graphics.setViewportSize(Size(64, 48));
        g_drawPool.init();
        g_drawPool.get(DrawPoolType::Foreground)->getFrameBuffer()->resize(Size(64, 48));
        root = make<ProbeWidget>();
        root->setRect(Rect(0, 0, 64, 48));
    }

    void TearDown() override
    {
        for (const UIWidgetPtr& widget : widgets)
            if (!widget->isDestroyed())
                widget->destroy();
        widgets.clear();
        root.reset();
        g_dispatcher.poll();
        g_ui.setDebugBoxesDrawing(false);
        g_shaders.clear();
        g_drawPool.terminate();
        target->release();
        target.reset();
        g_painter.reset();
        g_lua.closeState();
        GlTextureTest::TearDown();
        g_graphics.setMaxTextureSize(-1);
    }

    template<typename T = UIWidget> std::shared_ptr<T> make()
    {
        auto widget = std::make_shared<T>();
        widgets.push_back(widget);
        return widget;
    }

    // A child of `parent` at `rect` with a background colour (none for Color::alpha).
    template<typename T = UIWidget>
    std::shared_ptr<T> child(const UIWidgetPtr& parent, const Rect& rect, const Color& background = Color::alpha)
    {
        auto widget = make<T>();
        parent->addChild(widget);
        widget->setRect(rect);
        widget->setBackgroundColor(background);
        return widget;
    }

    // One frame: the tree prepared into FOREGROUND, then every pool drawn.
    void render()
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_drawPool.preDraw(
            DrawPoolType::Foreground,
            [this] {
                root->draw(root->getRect(), DrawPoolType::Foreground);
                // Every widget gives back what it changed in the pool.
                DrawPool* pool = g_drawPool.current();
                stateAfterDraw = pool->getState(nullptr, nullptr, Color::white);
                drawOrderAfterDraw = pool->getDrawOrder();
            },
            nullptr, Rect(0, 0, 64, 48));
        g_drawPool.draw();
    }

    // Rectangles in the list the FOREGROUND pool drew last.
    static int rectanglesDrawn()
    {
        int vertices = 0;
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::Foreground)->getDrawnObjects())
            if (object.coords)
                vertices += object.coords->getVertexCount();
        return vertices / 6;
    }

    // The pixel at (x, y) of the stand-in window, y counted from the top.
    static Rgba pixelAt(int x, int y) { return readPixel(x, y, 48); }

    static int redAt(int x, int y) { return pixelAt(x, y)[0]; }

    // A colour level drawn at an opacity over the black window: the pool's cleared frame buffer
    // takes the level times the opacity with the opacity as its alpha, and is then blended over
    // the window by that alpha, so the level arrives times the opacity squared.
    static int overBlack(float opacity, int level = 255)
    {
        return static_cast<int>(std::lround(static_cast<float>(level) * opacity * opacity));
    }

    std::unique_ptr<FrameBuffer> target;
    std::shared_ptr<ProbeWidget> root;
    std::vector<UIWidgetPtr> widgets;

    DrawPool::PoolState stateAfterDraw;
    DrawOrder drawOrderAfterDraw = DrawOrder::First;
};

TEST_F(X11WidgetDrawing, BackgroundsAndBorderSidesLandOnTheirPixels)
{
    // The whole widget, shifted by an offset whose rectangle is not valid.
    const UIWidgetPtr shifted = child(root, Rect(4, 4, 10, 10), Color::red);
    shifted->setBackgroundOffsetX(2);
    // A valid background rectangle, placed from the widget's top-left corner.
    const UIWidgetPtr placed = child(root, Rect(20, 2, 40, 40), Color::blue);
    placed->setBackgroundRect(Rect(5, 5, 10, 10));
    const UIWidgetPtr bordered = child(root, Rect(2, 30, 10, 10));
    bordered->setBorderWidthTop(3);
    bordered->setBorderColorTop(Color::green);
    bordered->setBorderWidthRight(1);
    bordered->setBorderColorRight(Color::yellow);
    bordered->setBorderWidthBottom(2);
    bordered->setBorderColorBottom(Color::white);
    bordered->setBorderWidthLeft(1);
    bordered->setBorderColorLeft(Color::red);
    render();

    EXPECT_EQ(pixelAt(5, 4), black);
    EXPECT_EQ(pixelAt(6, 4), red);
    EXPECT_EQ(pixelAt(15, 13), red);
    EXPECT_EQ(pixelAt(16, 13), black);

    EXPECT_EQ(pixelAt(25, 7), blue);
    EXPECT_EQ(pixelAt(34, 16), blue);
    EXPECT_EQ(pixelAt(24, 7), black);
    EXPECT_EQ(pixelAt(35, 16), black);
    EXPECT_EQ(pixelAt(22, 4), black);

    EXPECT_EQ(pixelAt(6, 30), green);
    EXPECT_EQ(pixelAt(6, 32), green);
    EXPECT_EQ(pixelAt(6, 33), black);
    EXPECT_EQ(pixelAt(11, 35), yellow);
    EXPECT_EQ(pixelAt(6, 38), white);
    EXPECT_EQ(pixelAt(6, 39), white);
    EXPECT_EQ(pixelAt(6, 37), black);
    EXPECT_EQ(pixelAt(2, 35), red);
    EXPECT_EQ(pixelAt(3, 35), black);
    // The top side is added before the right one, which covers the corner.
    EXPECT_EQ(pixelAt(11, 30), yellow);
    EXPECT_EQ(drawOrderAfterDraw, DrawOrder::First);
}

TEST_F(X11WidgetDrawing, ARaisedDrawOrderLiftsAnElementAboveLaterWidgets)
{
    const UIWidgetPtr first = child(root, Rect(10, 10, 20, 20), Color::red);
    const UIWidgetPtr second = child(root, Rect(20, 20, 20, 20), Color::blue);
    render();
    EXPECT_EQ(pixelAt(25, 25), blue);

    first->setBackgroundDrawOrder(1);
    render();
    EXPECT_EQ(pixelAt(25, 25), red);
    EXPECT_EQ(pixelAt(35, 35), blue);

    // Within one widget too: the background above its own border.
    const UIWidgetPtr framed = child(root, Rect(45, 5, 10, 10), Color::green);
    framed->setBorderWidth(2);
    framed->setBorderColor(Color::white);
    render();
    EXPECT_EQ(pixelAt(45, 5), white);
    framed->setBackgroundDrawOrder(2);
    render();
    EXPECT_EQ(pixelAt(45, 5), green);
    EXPECT_EQ(drawOrderAfterDraw, DrawOrder::First);
}

TEST_F(X11WidgetDrawing, AClippingWidgetHoldsItsChildrenInsideItsPaddingRectangle)
{
    const UIWidgetPtr frame = child(root, Rect(10, 10, 20, 20));
    frame->setPadding(2);
    child(frame, Rect(5, 5, 40, 40), Color::white);
    render();
    EXPECT_EQ(pixelAt(8, 8), white);
    EXPECT_EQ(pixelAt(40, 40), white);

    frame->setClipping(true);
    render();
    EXPECT_EQ(pixelAt(12, 12), white);
    EXPECT_EQ(pixelAt(27, 27), white);
    EXPECT_EQ(pixelAt(11, 11), black);
    EXPECT_EQ(pixelAt(28, 28), black);
    EXPECT_EQ(pixelAt(40, 40), black);
    // The clip rectangle of the pool is given back.
    EXPECT_FALSE(stateAfterDraw.clipRect.isValid());
}

// A clipping widget whose padding rectangle misses the visible area: the pool reads the invalid
// rectangle {0, 0, -1, -1} as no clipping, so its children would be drawn unclipped everywhere.
TEST_F(X11WidgetDrawing, AClippingWidgetOutsideTheVisibleAreaDrawsNoChildren)
{
    root->setOverflowMode(OverflowType::Visible);
    const UIWidgetPtr offscreen = child(root, Rect(100, 100, 20, 20));
    offscreen->setClipping(true);
    child(offscreen, Rect(10, 10, 10, 10), Color::white);
    render();
    EXPECT_EQ(pixelAt(15, 15), black);
    EXPECT_EQ(rectanglesDrawn(), 0);

    offscreen->setClipping(false);
    render();
    EXPECT_EQ(pixelAt(15, 15), white);
}

TEST_F(X11WidgetDrawing, ChildrenOutsideTheVisibleAreaAreCulledUnlessOverflowIsVisible)
{
    // The outside child's own child lies on screen; it is reached only through its parent.
    const UIWidgetPtr outside = child(root, Rect(70, 10, 10, 10), Color::red);
    child(outside, Rect(10, 10, 10, 10), Color::white);
    render();
    EXPECT_EQ(pixelAt(15, 15), black);
    EXPECT_EQ(rectanglesDrawn(), 0);

    root->setOverflowMode(OverflowType::Visible);
    render();
    EXPECT_EQ(pixelAt(15, 15), white);
    EXPECT_EQ(rectanglesDrawn(), 2);
}

TEST_F(X11WidgetDrawing, AChildDrawsAtTheSmallerOfItsOpacityAndThePools)
{
    // References drawn straight under the root at 0.5 and 0.2.
    child(root, Rect(0, 30, 10, 10), Color::white)->setOpacity(0.5f);
    child(root, Rect(10, 30, 10, 10), Color::white)->setOpacity(0.2f);
    const UIWidgetPtr half = child(root, Rect(0, 0, 64, 20));
    half->setOpacity(0.5f);
    child(half, Rect(0, 0, 10, 10), Color::white)->setOpacity(0.8f);
    child(half, Rect(10, 0, 10, 10), Color::white)->setOpacity(0.2f);
    child(half, Rect(20, 0, 10, 10), Color::white);
    child(root, Rect(30, 30, 10, 10), Color::white);
    render();

    const int atHalf = redAt(5, 35);
    const int atFifth = redAt(15, 35);
    EXPECT_NEAR(atHalf, overBlack(0.5f), 3);
    EXPECT_NEAR(atFifth, overBlack(0.2f), 3);
    EXPECT_NEAR(redAt(5, 5), atHalf, 1);
    EXPECT_NEAR(redAt(15, 5), atFifth, 1);
    EXPECT_NEAR(redAt(25, 5), atHalf, 1); // the pool is at 0.5 again after the faint child
    EXPECT_EQ(pixelAt(35, 35), white);    // and at 1.0 after the half-opaque parent
    EXPECT_EQ(stateAfterDraw.opacity, 1.0f);
}

TEST_F(X11WidgetDrawing, FaintChildrenAndBackgroundsAreNotDrawn)
{
    struct Case
    {
        const char* name;
        float opacity;
        float backgroundAlpha;
        int rectangles;
    };
    const Case cases[] = {
        {"opacity 0.003", 0.003f, 1.0f, 0},
        {"opacity 0.0031", 0.0031f, 1.0f, 1},
        {"background alpha 0.002", 1.0f, 0.002f, 0},
        {"background alpha 0.0031", 1.0f, 0.0031f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Color background = Color::white;
        background.setAlpha(c.backgroundAlpha);
        const UIWidgetPtr faint = child(root, Rect(10, 10, 10, 10), background);
        faint->setOpacity(c.opacity);
        render();
        EXPECT_EQ(rectanglesDrawn(), c.rectangles);
        root->removeChild(faint);
    }

    // Hidden children, children of display none and plain children without a rectangle are skipped.
    child(root, Rect(10, 10, 10, 10), Color::white)->hide();
    child<ProbeWidget>(root, Rect(10, 10, 10, 10), Color::white)->setDisplayMode(DisplayType::None);
    child(root, Rect(), Color::white);
    render();
    EXPECT_EQ(rectanglesDrawn(), 0);
}

TEST_F(X11WidgetDrawing, OnlyTheForegroundPoolTakesAWidgetsDecoration)
{
    const UIWidgetPtr widget = child(root, Rect(10, 10, 10, 10), Color::white);
    widget->setBorderWidth(1);
    g_drawPool.repaint(DrawPoolType::Foreground);
    g_drawPool.preDraw(
        DrawPoolType::Foreground, [&] { widget->drawSelf(DrawPoolType::Map); }, nullptr, Rect(0, 0, 64, 48));
    g_drawPool.draw();
    EXPECT_EQ(rectanglesDrawn(), 0);
    render();
    EXPECT_EQ(rectanglesDrawn(), 5);
}

TEST_F(X11WidgetDrawing, ARotationTurnsTheWholeSubtreeAboutTheIntegerCentre)
{
    // 20 x 10 at (10, 10): the centre is (19, 14). The blue end on the right turns downwards.
    const UIWidgetPtr turned = child(root, Rect(10, 10, 20, 10), Color::red);
    child(turned, Rect(26, 10, 4, 10), Color::blue);
    const UIWidgetPtr after = child(root, Rect(40, 10, 5, 5), Color::green);
    render();
    EXPECT_EQ(pixelAt(11, 12), red);
    EXPECT_EQ(pixelAt(28, 12), blue);

    turned->setRotation(90);
    render();
    EXPECT_EQ(pixelAt(11, 12), black);
    EXPECT_EQ(pixelAt(28, 12), black);
    EXPECT_EQ(pixelAt(19, 8), red);
    EXPECT_EQ(pixelAt(19, 22), blue);
    EXPECT_EQ(pixelAt(19, 6), red);
    EXPECT_EQ(pixelAt(19, 26), black);
    EXPECT_EQ(pixelAt(12, 14), black);
    // A sibling drawn after the turned one is not turned: the transform stack is balanced.
    EXPECT_EQ(pixelAt(40, 10), green);
    EXPECT_EQ(pixelAt(44, 14), green);
    EXPECT_EQ(pixelAt(45, 15), black);
    EXPECT_TRUE(stateAfterDraw.transformMatrix == Matrix3());
}

TEST_F(X11WidgetDrawing, AShaderNamedByAWidgetIsLookedUpAtTheNextPoll)
{
    g_shaders.createFragmentShaderFromCode("paint-blue", "void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }",
                                           false);
    ASSERT_NE(g_shaders.getShader("paint-blue"), nullptr);
    const UIWidgetPtr shaded = child(root, Rect(10, 10, 30, 20), Color::red);
    child(shaded, Rect(30, 12, 8, 8), Color::green);
    const UIWidgetPtr unknown = child(root, Rect(0, 40, 5, 5), Color::red);

    shaded->setShader("paint-blue");
    unknown->setShader("no-such-shader");
    EXPECT_FALSE(shaded->hasShader());
    render();
    EXPECT_EQ(pixelAt(15, 15), red);

    g_dispatcher.poll();
    EXPECT_TRUE(shaded->hasShader());
    EXPECT_FALSE(unknown->hasShader());
    render();
    EXPECT_EQ(pixelAt(15, 15), blue);
    // The program covers the widget's own decoration, not its children.
    EXPECT_EQ(pixelAt(33, 15), green);
    EXPECT_EQ(stateAfterDraw.shaderProgram, nullptr);

    shaded->setShader("");
    EXPECT_FALSE(shaded->hasShader());
    render();
    EXPECT_EQ(pixelAt(15, 15), red);
}

TEST_F(X11WidgetDrawing, DebugBoxesOutlineEachChildInItsFocusColour)
{
    const UIWidgetPtr plain = child(root, Rect(10, 10, 20, 20));
    const UIWidgetPtr focused = child(root, Rect(40, 10, 10, 10));
    root->focusChild(focused, Fw::FocusReason::Programmatic);
    render();
    EXPECT_EQ(pixelAt(10, 10), black);

    g_ui.setDebugBoxesDrawing(true);
    render();
    EXPECT_EQ(pixelAt(10, 10), green);
    EXPECT_EQ(pixelAt(29, 20), green);
    EXPECT_EQ(pixelAt(20, 29), green);
    EXPECT_EQ(pixelAt(15, 15), black);
    EXPECT_EQ(pixelAt(40, 10), yellow);
    EXPECT_EQ(pixelAt(49, 19), yellow);
    EXPECT_EQ(pixelAt(45, 15), black);
}

// A tree whose widgets take their looks from QMML text: backgrounds, a border, opacity, a raised
// draw order, and a state block that applies once the widget is switched on.
TEST_F(X11WidgetDrawing, StyledTreeShowsItsStyleTexts)
{
    std::istringstream text("Framed\n"
                            "  rect: 4 4 20 20\n"
                            "  background-color: red\n"
                            "  border: 2 white\n"
                            "Faded\n"
                            "  rect: 30 4 20 20\n"
                            "  background-color: blue\n"
                            "  opacity: 0.5\n"
                            "Raised\n"
                            "  rect: 4 28 20 16\n"
                            "  background-color: red\n"
                            "  background-draw-order: 1\n"
                            "Covered\n"
                            "  rect: 14 28 20 16\n"
                            "  background-color: blue\n"
                            "Switch\n"
                            "  rect: 40 28 20 16\n"
                            "  background-color: yellow\n"
                            "  $on:\n"
                            "    background-color: green\n");
    std::vector<UIWidgetPtr> styled;
    for (const QMMLNodePtr& node : QMMLDocument::parse(text, "/ui/tree.qmui")->children()) {
        styled.push_back(child(root, Rect()));
        styled.back()->setStyleFromNode(node);
    }
    render();

    EXPECT_EQ(pixelAt(4, 4), white);
    EXPECT_EQ(pixelAt(5, 23), white);
    EXPECT_EQ(pixelAt(6, 6), red);
    EXPECT_EQ(pixelAt(23, 23), white);
    const Rgba faded = pixelAt(40, 10);
    EXPECT_EQ(faded[0], 0);
    EXPECT_NEAR(faded[2], overBlack(0.5f), 3);
    EXPECT_EQ(pixelAt(18, 35), red) << "the raised background covers the later widget";
    EXPECT_EQ(pixelAt(28, 35), blue);
    EXPECT_EQ(pixelAt(50, 35), yellow);

    styled.back()->setOn(true);
    render();
    EXPECT_EQ(pixelAt(50, 35), green);
    styled.back()->setOn(false);
    render();
    EXPECT_EQ(pixelAt(50, 35), yellow);
}

// Drawing nests native frames per level, so a 60,000-deep chain drawn whole would overflow the
// stack. The chain is drawn down to the depth bound, and the widget where drawing stops is named
// once, however many frames are drawn.
TEST_F(X11WidgetDrawing, DeepChainsAreDrawnDownToTheDepthBound)
{
    constexpr int Depth = 60000;
    // Built from the bottom up, so that each new parent takes a one-level-deeper chain.
    std::vector<UIWidgetPtr> chain(Depth);
    for (int level = Depth; level >= 1; --level) {
        UIWidgetPtr widget = make();
        widget->setRect(Rect(0, 0, 64, 48));
        if (level < Depth)
            widget->addChild(chain[size_t(level)]);
        chain[size_t(level - 1)] = widget;
    }
    const UIWidgetPtr last = chain[UIWidget::MaxDrawDepth - 1];
    const UIWidgetPtr cut = chain[UIWidget::MaxDrawDepth];
    last->setBackgroundColor(Color::red);
    cut->setBackgroundColor(Color::green);
    cut->setRect(Rect(32, 0, 32, 48));
    root->addChild(chain.front());

    LogCapture log;
    render();
    render();
    const std::string text = log.take();
    EXPECT_EQ(
        countOccurrences(text, fmt::format(fmt::runtime(UIWidget::DrawTooDeep), last->getId(), UIWidget::MaxDrawDepth)),
        1u)
        << text.substr(0, 2000);
    EXPECT_EQ(countOccurrences(text, "levels deep"), 1u);
    EXPECT_EQ(pixelAt(10, 10), red);
    EXPECT_EQ(pixelAt(40, 10), red);
}

} // namespace
