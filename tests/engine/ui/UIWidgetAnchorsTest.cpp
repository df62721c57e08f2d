#include "engine/ui/UIVerticalLayout.h"
#include "engine/ui/UIWidget.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/engine/ui/LayoutFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Edge = Fw::AnchorEdge;

// The widget's anchor calls against the real layouts behind the widget hooks.
using WidgetAnchorsOnLayouts = LayoutFixture;

TEST_F(WidgetAnchorsOnLayouts, AnchorsSetThroughTheWidgetPlaceItAndReadBack)
{
    const auto parent = makeParent(Rect(0, 0, 100, 100));
    parent->setPadding(10);
    const auto child = makeChild(parent, Rect(0, 0, 5, 5));
    ASSERT_TRUE(child->hasAnchoredLayout());

    child->fill("parent");
    EXPECT_EQ(child->getRect(), Rect(Point(10, 10), Point(89, 89)));
    EXPECT_EQ(child->getAnchors(), (std::vector<Edge>{Edge::Left, Edge::Right, Edge::Top, Edge::Bottom}));
    EXPECT_EQ(child->getAnchorType(Edge::Top), Edge::Top);
    EXPECT_EQ(child->getAnchorsGroup().size(), 4u);

    // A child anchored by its top alone sticks out when the parent shrinks: it is left to its layout.
    child->removeAnchor(Edge::Left);
    child->removeAnchor(Edge::Right);
    child->removeAnchor(Edge::Bottom);
    EXPECT_EQ(child->getAnchorType(Edge::Right), Edge::None);
    child->setRect(Rect(50, 10, 40, 40));
    parent->setRect(Rect(0, 0, 80, 80));
    g_dispatcher.poll();
    EXPECT_EQ(child->getRect(), Rect(50, 10, 40, 40));

    // Without anchors it is bound into the parent's padding rectangle at the next geometry change.
    child->breakAnchors();
    EXPECT_TRUE(child->getAnchors().empty());
    parent->setRect(Rect(0, 0, 81, 81));
    g_dispatcher.poll();
    EXPECT_EQ(child->getRect(), Rect(31, 10, 40, 40));
}

TEST_F(WidgetAnchorsOnLayouts, ABoxLayoutTakesNoAnchors)
{
    const auto parent = makeParent(Rect(0, 0, 100, 100));
    parent->setId("panel");
    parent->setLayout(std::make_shared<UIVerticalLayout>(parent));
    const auto child = makeChild(parent);
    child->setId("row");
    EXPECT_FALSE(child->hasAnchoredLayout());
    LogCapture capture;
    child->centerIn("parent");
    EXPECT_EQ(countOccurrences(capture.take(), "ERROR: cannot add anchors to widget 'row': the parent doesn't use "
                                               "anchors layout"),
              1u);
}

} // namespace
