#include "game/ui/UIMinimap.h"

#include "engine/core/Globals.h"
#include "engine/core/ThreadId.h"
#include "engine/ui/UIVerticalLayout.h"
#include "tests/game/ui/GameWidgetFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace {

using Rgba = std::array<int, 4>;

class X11MinimapWidget : public GameWidgetDrawTest
{
protected:
    void TearDown() override
    {
        g_eventThreadId = -1;
        g_luaThreadId = -1;
        GameWidgetDrawTest::TearDown();
    }

    // The interface prepared the way the pool job does it while a game is online: on a thread of
    // its own, while this thread stands for the logic thread that runs the scripts.
    void preparedInAPoolJob(const UIWidgetPtr& widget)
    {
        g_eventThreadId = int16_t(stdext::getThreadId());
        g_luaThreadId = int16_t(stdext::getThreadId());
        std::thread job([&] {
            g_drawPool.repaint(DrawPoolType::Foreground);
            g_drawPool.preDraw(
                DrawPoolType::Foreground,
                [&] { widget->draw(Rect(0, 0, targetSize.width(), targetSize.height()), DrawPoolType::Foreground); },
                nullptr, Rect(0, 0, targetSize.width(), targetSize.height()));
        });
        job.join();
    }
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

// Drawn in the pool job of an online game, the widget leaves its layout to the logic thread: the
// layout is made at that thread's next turn, and its first pass raises "onLayoutUpdate" there
// instead of being refused on the job's thread.
TEST_F(X11MinimapWidget, ThePoolJobLeavesTheLayoutToTheLogicThread)
{
    openTarget(Size(64, 48));
    const auto minimap = make<UIMinimap>(Rect(0, 0, 48, 48));
    minimap->setCameraPosition(Position(1024, 1024, 7));
    setGlobal("minimap", minimap);
    run("layoutPasses = 0 function minimap:onLayoutUpdate() layoutPasses = layoutPasses + 1 end");

    preparedInAPoolJob(minimap);
    preparedInAPoolJob(minimap);
    EXPECT_EQ(minimap->getLayout(), nullptr);
    EXPECT_EQ(newWarnings(), std::vector<std::string>{});
    g_dispatcher.poll();
    EXPECT_EQ(eval("minimap:getLayout():getClassName()"), "UIMapAnchorLayout");
    EXPECT_EQ(eval("layoutPasses"), "1");

    // From then on the job draws with the layout the logic thread made, and the anchors work.
    const auto marker = make<UIWidget>(Rect(0, 0, 5, 5));
    minimap->addChild(marker);
    minimap->fillPosition(marker, Position(1024, 1024, 7));
    EXPECT_EQ(marker->getRect(), minimap->getTileRect(Position(1024, 1024, 7)));
    const UILayoutPtr layout = minimap->getLayout();
    preparedInAPoolJob(minimap);
    g_dispatcher.poll();
    EXPECT_EQ(minimap->getLayout(), layout);
    EXPECT_EQ(newWarnings(), std::vector<std::string>{});
}

// Children added before the first drawing brought the widget core's plain anchor layout; the
// drawing puts the map anchor layout in its place with the children's anchors, so that their
// position anchors work. A layout of another kind stays.
TEST_F(X11MinimapWidget, TheFirstDrawingTakesOverTheAnchorsOfEarlierChildren)
{
    openTarget(Size(64, 48));
    const auto minimap = make<UIMinimap>(Rect(0, 0, 48, 48));
    minimap->setCameraPosition(Position(1024, 1024, 7));
    const auto label = make<UIWidget>(Rect(0, 0, 8, 6));
    const auto marker = make<UIWidget>(Rect(3, 4, 10, 10));
    minimap->addChild(label);
    minimap->addChild(marker);
    label->addAnchor(Fw::AnchorEdge::Right, "parent", Fw::AnchorEdge::Right);
    label->addAnchor(Fw::AnchorEdge::Bottom, "parent", Fw::AnchorEdge::Bottom);
    ASSERT_EQ(label->getRect(), Rect(40, 42, 8, 6));
    // Before the first drawing position anchors do nothing.
    minimap->fillPosition(marker, Position(1024, 1024, 7));
    EXPECT_EQ(marker->getRect(), Rect(3, 4, 10, 10));

    drawn(minimap);
    setGlobal("minimap", minimap);
    EXPECT_EQ(eval("minimap:getLayout():getClassName()"), "UIMapAnchorLayout");
    minimap->fillPosition(marker, Position(1024, 1024, 7));
    EXPECT_EQ(marker->getRect(), minimap->getTileRect(Position(1024, 1024, 7)));
    ASSERT_NE(marker->getRect(), Rect(3, 4, 10, 10));
    // Both kinds of anchor follow the widget.
    minimap->setRect(Rect(0, 0, 40, 40));
    EXPECT_EQ(label->getRect(), Rect(32, 34, 8, 6));
    EXPECT_EQ(marker->getRect(), minimap->getTileRect(Position(1024, 1024, 7)));

    const auto listed = make<UIMinimap>(Rect(0, 0, 48, 48));
    const auto layout = std::make_shared<UIVerticalLayout>(listed);
    listed->setLayout(layout);
    listed->addChild(make<UIWidget>(Rect(0, 0, 5, 5)));
    drawn(listed);
    EXPECT_EQ(listed->getLayout(), layout);
}
