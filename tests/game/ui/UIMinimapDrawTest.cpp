#include "game/ui/UIMinimap.h"

#include "tests/game/ui/GameWidgetFixture.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Rgba = std::array<int, 4>;

class X11MinimapWidget : public GameWidgetDrawTest
{
};

} // namespace

// Blocks the minimap holds are drawn over the widget's colour at 4 pixels a square: colour 255 black,
// 1 to 215 from the colour cube, the others clear; missing blocks leave the backdrop, and the clip
// rectangle is given back, so the next widget draws whole.
TEST_F(X11MinimapWidget, DrawsBlocksOverItsColourAndMakesItsLayout)
{
    openTarget(Size(64, 48));
    const auto panel = make<UIWidget>(Rect(0, 0, 64, 48));
    const auto minimap = make<UIMinimap>(Rect(0, 0, 48, 48));
    const auto next = make<UIWidget>(Rect(50, 0, 10, 10));
    panel->addChild(minimap);
    panel->addChild(next);
    next->setBackgroundColor(Color(0, 255, 0));
    minimap->setColor(Color(255, 0, 0));
    minimap->setCameraPosition(Position(1024, 1024, 7));
    ASSERT_TRUE(minimap->setZoom(2));

    const uint8_t colors[] = {255, 5, 94, 215, 0, 216};
    for (int i = 0; i < 6; ++i)
        g_minimap.setTile(Position(1024 + i, 1024, 7), MinimapTile::fromMap(colors[i], 100, true, true));
    EXPECT_EQ(minimap->getLayout(), nullptr);
    drawn(panel);

    // The squares from 1019 on: 1024 covers the pixels 20 .. 23.
    const Rgba red{255, 0, 0, 255};
    EXPECT_EQ(pixelAt(22, 22), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(26, 22), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(30, 22), (Rgba{102, 153, 204, 255}));
    EXPECT_EQ(pixelAt(34, 22), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(38, 22), red);
    EXPECT_EQ(pixelAt(42, 22), red);
    // A square of a held block that nobody coloured is black; a block the minimap lacks shows the backdrop.
    EXPECT_EQ(pixelAt(22, 30), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(10, 10), red);
    EXPECT_EQ(pixelAt(55, 5), (Rgba{0, 255, 0, 255}));

    setGlobal("minimap", minimap);
    EXPECT_EQ(eval("minimap:getLayout():getClassName()"), "UIMapAnchorLayout");

    // Another floor shows the backdrop only.
    ASSERT_TRUE(minimap->floorUp());
    drawn(panel);
    EXPECT_EQ(pixelAt(22, 22), red);
    EXPECT_EQ(pixelAt(26, 22), red);
}
