#include "game/map/MapView.h"

#include "engine/core/EventDispatcher.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Texture.h"
#include "game/map/LightView.h"
#include "game/map/Map.h"
#include "tests/engine/graphics/GraphicsFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A map view over the real draw pools: what it posts to the main thread reaches the MAP pool's
// frame buffer at the next poll.
class X11MapView : public GlDrawPoolTest
{
protected:
    void SetUp() override
    {
        GlDrawPoolTest::SetUp();
        g_graphics.setMaxTextureSize(4096);
        for (EventDispatcher* dispatcher : {&g_dispatcher, &g_textDispatcher}) {
            if (dispatcher->bufferCount() == 0)
                dispatcher->init();
        }
        g_map.init();
        view = std::make_shared<MapView>();
        g_mainDispatcher.poll();
    }
    void TearDown() override
    {
        view.reset();
        g_map.clean();
        g_dispatcher.poll();
        g_textDispatcher.poll();
        g_mainDispatcher.poll();
        GlDrawPoolTest::TearDown();
    }

    static DrawPool& mapPool() { return *g_drawPool.get(DrawPoolType::Map); }
    static FrameBuffer& mapFrameBuffer() { return *mapPool().getFrameBuffer(); }

    MapViewPtr view;
};

// The geometry sizes the MAP frame buffer on the main thread and tells the pool its scale and the
// large-view flag; a refused zoom-out leaves them as they were.
TEST_F(X11MapView, GeometryReachesTheMapPool)
{
    EXPECT_EQ(mapFrameBuffer().getSize(), Size(576, 448));
    EXPECT_FLOAT_EQ(mapPool().getScaleFactor(), 1.0f);
    EXPECT_FALSE(mapPool().isLargeView());

    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(Size(199, 151));
    g_mainDispatcher.poll();
    EXPECT_EQ(mapFrameBuffer().getSize(), Size(3232, 2464));
    EXPECT_FLOAT_EQ(mapPool().getScaleFactor(), 0.5f);
    EXPECT_TRUE(mapPool().isLargeView());

    view->setVisibleDimension(Size(15, 11));
    g_mainDispatcher.poll();
    EXPECT_EQ(mapFrameBuffer().getSize(), Size(576, 448));
    EXPECT_FLOAT_EQ(mapPool().getScaleFactor(), 1.0f);
    EXPECT_FALSE(mapPool().isLargeView());

    g_graphics.setMaxTextureSize(2048);
    view->setVisibleDimension(Size(255, 201));
    g_mainDispatcher.poll();
    EXPECT_EQ(mapFrameBuffer().getSize(), Size(576, 448));
    EXPECT_FLOAT_EQ(mapPool().getScaleFactor(), 1.0f);
    EXPECT_FALSE(mapPool().isLargeView());
}

// Antialiasing makes the frame buffer's next texture smooth (a new one, though the size for Smooth
// is the same) and SmoothDoubleScale doubles it; Off makes it sharp again.
TEST_F(X11MapView, AntialiasingRemakesTheFrameBufferTexture)
{
    const TexturePtr sharp = mapFrameBuffer().getTexture();
    ASSERT_NE(sharp, nullptr);
    view->setAntiAliasingMode(Qmr::AntialiasingMode::Smooth);
    g_mainDispatcher.poll();
    ASSERT_NE(mapFrameBuffer().getTexture(), nullptr);
    EXPECT_NE(mapFrameBuffer().getTexture(), sharp);
    EXPECT_TRUE(mapFrameBuffer().getTexture()->isSmooth());
    EXPECT_EQ(mapFrameBuffer().getSize(), Size(576, 448));

    view->setAntiAliasingMode(Qmr::AntialiasingMode::SmoothDoubleScale);
    g_mainDispatcher.poll();
    EXPECT_EQ(mapFrameBuffer().getSize(), Size(1152, 896));
    EXPECT_FLOAT_EQ(mapPool().getScaleFactor(), 2.0f);

    view->setAntiAliasingMode(Qmr::AntialiasingMode::Off);
    g_mainDispatcher.poll();
    EXPECT_EQ(mapFrameBuffer().getSize(), Size(576, 448));
    EXPECT_FALSE(mapFrameBuffer().getTexture()->isSmooth());
}

// The LIGHT pool draws only while the map is dark and lights are on.
TEST_F(X11MapView, LightPoolFollowsTheDarkFlagAndTheSwitch)
{
    DrawPool& light = *g_drawPool.get(DrawPoolType::Light);
    view->setCameraPosition(Position(100, 100, 7));
    g_map.setLight(Light(100, 215));
    view->updateLight();
    EXPECT_TRUE(light.isEnabled());
    view->setDrawLights(false);
    EXPECT_FALSE(light.isEnabled());
    view->setDrawLights(true);
    EXPECT_TRUE(light.isEnabled());
    EXPECT_EQ(view->getLightView()->getMapSize(), Size(18, 14));
    g_map.setLight(Light(255, 215));
    view->updateLight();
    EXPECT_FALSE(light.isEnabled());
    g_map.setLight(Light());
}

} // namespace
