/*
 * Checks by reading pixels back that a parent's overflow style decides whether its child shows
 * outside it. SetUp builds an off-screen target and a root, parent and child tree; styleParent
 * feeds style text to the parent, render draws the tree through the pool into the target, and
 * pixel samples the result. A check therefore has to style first, then render, then read.
 */
#include "engine/core/EventDispatcher.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Painter.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLNode.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"
#include "tests/engine/graphics/GraphicsFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Rgba = std::array<int, 4>;

constexpr int Width = 64, Height = 48;
const Rgba black{0, 0, 0, 255};
const Rgba red{255, 0, 0, 255};
const Rgba blue{0, 0, 255, 255};

// A blue 16 x 16 parent at (8, 8) whose red 24 x 24 child at (16, 16) sticks out to the right and
// below, drawn through the FOREGROUND pool into a frame buffer that stands in for the window.
class X11CssOverflow : public GlTextureTest
{
protected:
    void SetUp() override
    {
        // The limit is set before the base fixture's setup and put back to -1 after its teardown,
        // so it holds for the whole test.
        g_graphics.setMaxTextureSize(DrawPoolManager::ForegroundAtlasSize);
        GlTextureTest::SetUp();
        g_lua.init();
        uibindings::registerWidgetClasses();
        // TearDown polls the dispatcher but does not shut it down, so a later test may find its
        // buffers already there.
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        target = std::make_unique<FrameBuffer>();
        target->resize(Size(Width, Height));
        target->bind();
        g_graphics.setViewportSize(Size(Width, Height));
        g_drawPool.init();
        g_drawPool.get(DrawPoolType::Foreground)->getFrameBuffer()->resize(Size(Width, Height));

        root = UIWidget::create();
        root->setRect(Rect(0, 0, Width, Height));
        parent = UIWidget::create();
        root->addChild(parent);
        parent->setRect(Rect(8, 8, 16, 16));
        parent->setBackgroundColor(Color(0, 0, 255));
        child = UIWidget::create();
        parent->addChild(child);
        child->setRect(Rect(16, 16, 24, 24));
        child->setBackgroundColor(Color(255, 0, 0));
    }

    void TearDown() override
    {
        root->destroy();
        root.reset();
        parent.reset();
        child.reset();
        g_dispatcher.poll();
        g_drawPool.terminate();
        target->release();
        target.reset();
        g_painter.reset();
        g_lua.closeState();
        GlTextureTest::TearDown();
        g_graphics.setMaxTextureSize(-1);
    }

    void styleParent(const std::string& keys)
    {
        std::istringstream in("Panel\n" + keys);
        parent->applyStyle(QMMLDocument::parse(in, "/ui/test.qmui")->atIndex(0));
    }

    void render()
    {
        // Clearing to opaque black wipes the previous render, so black means that neither widget
        // was drawn at a pixel.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_drawPool.preDraw(
            DrawPoolType::Foreground, [this] { root->draw(root->getRect(), DrawPoolType::Foreground); }, nullptr,
            Rect(0, 0, Width, Height));
        g_drawPool.draw();
    }

    // The pixel at (x, y), rows counted from the top.
    static Rgba pixel(int x, int y)
    {
        return readPixel(x, y, Height);
    }

    std::unique_ptr<FrameBuffer> target;
    UIWidgetPtr root, parent, child;
};

TEST_F(X11CssOverflow, HiddenClipsTheChildAndVisibleLetsItShow)
{
    styleParent("  overflow: hidden\n");
    render();
    // The parent covers 8 to 23 on both axes and the child 16 to 39. So (10, 10) is parent alone,
    // and (20, 20) lies in both, where the child is drawn on top.
    EXPECT_EQ(pixel(10, 10), blue);
    EXPECT_EQ(pixel(20, 20), red);
    // Past the parent's right and bottom edges the child is cut off.
    EXPECT_EQ(pixel(30, 20), black);
    EXPECT_EQ(pixel(20, 30), black);
    EXPECT_EQ(pixel(36, 36), black);

    styleParent("  overflow: visible\n");
    render();
    EXPECT_EQ(pixel(10, 10), blue);
    EXPECT_EQ(pixel(20, 20), red);
    EXPECT_EQ(pixel(30, 20), red);
    EXPECT_EQ(pixel(20, 30), red);
    EXPECT_EQ(pixel(36, 36), red);
    // The child's last pixel is at 16 + 24 - 1 = 39, so showing it whole must still leave this one
    // black.
    EXPECT_EQ(pixel(41, 41), black);
}

} // namespace
