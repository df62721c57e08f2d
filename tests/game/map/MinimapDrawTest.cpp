#include "game/map/Minimap.h"

#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "tests/engine/graphics/GraphicsFixture.h"

#include <array>
#include <functional>
#include <thread>

namespace {

using Rgba = std::array<int, 4>;

// A minimap drawn by a worker thread into the FOREGROUND pool over the stand-in window, as the
// widget's drawing job does, then shown by the main thread.
class X11Minimap : public GlDrawPoolTest
{
protected:
    void SetUp() override
    {
        GlDrawPoolTest::SetUp();
        minimap.init();
    }

    void frame(const Position& center)
    {
        setMillis(m_millis += 1000);
        g_drawPool.repaint(DrawPoolType::Foreground);
        std::thread job([&] {
            g_drawPool.preDraw(
                DrawPoolType::Foreground,
                [&] {
                    const Rect clip(1, 2, 3, 4);
                    g_drawPool.setClipRect(clip);
                    minimap.draw(Rect(0, 0, TargetWidth, TargetHeight), center, 4.0f, Color(255, 0, 0));
                    clipAfter = g_drawPool.getClipRect();
                    g_drawPool.setClipRect(Rect());
                },
                nullptr, Rect(0, 0, TargetWidth, TargetHeight));
        });
        job.join();
        g_painter->setClipRect(Rect());
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
    }

    Minimap minimap;
    Rect clipAfter;
    int64_t m_millis = 0;
};

TEST_F(X11Minimap, BlocksItHoldsDrawOverTheBackdrop)
{
    // Squares 1017 .. 1032 x 1019 .. 1030 at 4 pixels each; only the block from 1024, 1024 exists.
    const Position center(1024, 1024, 7);
    minimap.setTile(Position(1024, 1024, 7), MinimapTile::fromMap(215, 100, true, true));
    frame(center);
    EXPECT_EQ(clipAfter, Rect(1, 2, 3, 4));
    EXPECT_EQ(pixelAt(29, 21), (Rgba{255, 255, 255, 255}));
    // A square without colour in a block that exists is black; squares of missing blocks show the backdrop.
    EXPECT_EQ(pixelAt(33, 25), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(1, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(33, 19), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(27, 25), (Rgba{255, 0, 0, 255}));

    // A changed colour rebuilds the block's picture.
    minimap.setTile(Position(1024, 1024, 7), MinimapTile::fromMap(5, 100, true, true));
    frame(center);
    EXPECT_EQ(pixelAt(29, 21), (Rgba{0, 0, 255, 255}));

    // Another floor shows only the backdrop.
    frame(Position(1024, 1024, 6));
    EXPECT_EQ(pixelAt(29, 21), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(33, 25), (Rgba{255, 0, 0, 255}));
}

} // namespace
