#include "engine/ui/UIAnchorLayout.h"
#include "engine/ui/UIVerticalLayout.h"

#include "engine/ui/UIAnchor.h"
#include "engine/ui/UIAnchorGroup.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/engine/ui/LayoutFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Edge = Fw::AnchorEdge;

// Reaches the placement of one widget, so that a test can choose where a chain starts.
class ProbeAnchorLayout : public UIAnchorLayout
{
public:
    using UIAnchorLayout::UIAnchorLayout;
    bool place(const UIWidgetPtr& widget)
    {
        for (auto& [anchored, group] : m_anchorGroups)
            group->setUpdated(false);
        return updateWidget(widget, getAnchorGroup(widget), nullptr);
    }
};

class AnchorLayout : public LayoutFixture
{
protected:
    void SetUp() override
    {
        LayoutFixture::SetUp();
        m_parent = makeParent(Rect(Point(0, 0), Point(119, 119)));
        m_parent->setId("panel");
        m_parent->setPadding(10);
        m_layout = std::make_shared<ProbeAnchorLayout>(m_parent);
        m_parent->setLayout(m_layout);
    }

    std::shared_ptr<CountingWidget> makeAnchored(const std::string& id, const Rect& rect)
    {
        auto child = makeChild(m_parent, rect);
        child->setId(id);
        return child;
    }

    std::shared_ptr<CountingWidget> m_parent;
    std::shared_ptr<ProbeAnchorLayout> m_layout;
};

Rect corners(int x1, int y1, int x2, int y2)
{
    return Rect(Point(x1, y1), Point(x2, y2));
}

} // namespace

TEST_F(AnchorLayout, FillTakesThePaddingRectangleLessTheMargins)
{
    auto child = makeAnchored("child", Rect(0, 0, 5, 5));
    child->setMargin(5);
    m_layout->fill(child, "parent");
    EXPECT_EQ(child->getRect(), corners(15, 15, 104, 104));
}

// A 100-wide padding rectangle hooks its centre at x1 + 49; a 20-wide child starts 19 / 2 before.
TEST_F(AnchorLayout, CenterInKeepsTheSize)
{
    auto child = makeAnchored("child", Rect(0, 0, 20, 10));
    m_layout->centerIn(child, "parent");
    EXPECT_EQ(child->getRect(), Rect(10 + 40, 10 + 49 - 4, 20, 10));

    // Margins shift a centred widget by their difference.
    child->setMarginLeft(6);
    child->setMarginTop(3);
    child->setMarginBottom(1);
    m_layout->update();
    EXPECT_EQ(child->getRect(), Rect(56, 57, 20, 10));
}

// The first anchor of an axis moves the widget, a second one on the same axis stretches it.
TEST_F(AnchorLayout, SecondAnchorOfAnAxisStretches)
{
    auto header = makeAnchored("header", Rect(0, 0, 30, 20));
    m_layout->addAnchor(header, Edge::Top, "parent", Edge::Top);
    m_layout->addAnchor(header, Edge::Left, "parent", Edge::Left);
    auto body = makeAnchored("body", Rect(0, 0, 30, 20));
    body->setMarginTop(2);
    body->setMarginBottom(3);
    m_layout->addAnchor(body, Edge::Top, "header", Edge::Bottom);
    EXPECT_EQ(body->getRect(), Rect(0, 10 + 19 + 2, 30, 20));
    m_layout->addAnchor(body, Edge::Bottom, "parent", Edge::Bottom);
    EXPECT_EQ(body->getRect(), corners(0, 31, 29, 109 - 3));

    // Right then left: the right edge moves the widget, the left one stretches it.
    auto side = makeAnchored("side", Rect(0, 0, 10, 10));
    m_layout->addAnchor(side, Edge::Right, "parent", Edge::Right);
    EXPECT_EQ(side->getRect(), corners(100, 0, 109, 9));
    m_layout->addAnchor(side, Edge::Left, "header", Edge::Right);
    EXPECT_EQ(side->getRect(), corners(39, 0, 109, 9));
}

TEST_F(AnchorLayout, ParentEdgesFollowItsVirtualOffset)
{
    auto child = makeAnchored("child", Rect(0, 0, 10, 10));
    m_layout->addAnchor(child, Edge::Left, "parent", Edge::Left);
    m_layout->addAnchor(child, Edge::Top, "parent", Edge::Top);
    m_parent->setVirtualOffset(Point(4, -6));
    EXPECT_EQ(child->getPosition(), Point(6, 16));
}

// "next" and "prev" name whichever sibling is there at the pass.
TEST_F(AnchorLayout, NeighbourHooksFollowTheChildOrder)
{
    auto first = makeAnchored("first", Rect(Point(0, 0), Point(9, 9)));
    auto second = makeAnchored("second", Rect(Point(50, 50), Point(59, 59)));
    auto moving = makeAnchored("moving", Rect(0, 0, 5, 5));
    m_layout->addAnchor(moving, Edge::Top, "prev", Edge::Bottom);
    EXPECT_EQ(moving->getY(), 59);
    m_parent->moveChildToIndex(moving, 2);
    m_layout->update();
    EXPECT_EQ(moving->getY(), 9);

    m_layout->addAnchor(moving, Edge::Left, "next", Edge::Right);
    EXPECT_EQ(moving->getX(), 59);
    // Nothing before the first child and nothing after the last: those anchors are ignored.
    m_parent->moveChildToIndex(moving, 1);
    const Rect before = moving->getRect();
    m_layout->addAnchor(moving, Edge::Top, "prev", Edge::Top);
    m_layout->addAnchor(moving, Edge::Bottom, "missing", Edge::Top);
    EXPECT_EQ(moving->getY(), before.y1);
}

// Each widget of a chain hangs on the one made before it; whatever order the pass visits them
// in, each is placed after the one it hangs on.
TEST_F(AnchorLayout, HookedWidgetsArePlacedFirst)
{
    std::vector<UIWidgetPtr> chain;
    m_layout->disableUpdates();
    for (int i = 0; i < 30; ++i) {
        auto link = makeAnchored("link" + std::to_string(i), Rect(0, 0, 4, 3));
        m_layout->addAnchor(link, Edge::Left, i == 0 ? "parent" : "prev", i == 0 ? Edge::Left : Edge::Right);
        m_layout->addAnchor(link, Edge::Top, "parent", Edge::Top);
        chain.push_back(link);
    }
    m_layout->enableUpdates();
    m_parent->passes = 0;
    m_layout->update();
    EXPECT_EQ(m_parent->passes, 1);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(chain[i]->getPosition(), Point(10 + 3 * i, 10)) << i;
}

TEST_F(AnchorLayout, NoneAndRepeatedAnchorsRunNoPass)
{
    auto child = makeAnchored("child", Rect(0, 0, 10, 10));
    m_layout->addAnchor(child, Edge::Left, "parent", Edge::Left);
    g_dispatcher.poll();
    m_parent->passes = 0;

    m_layout->addAnchor(child, Edge::Left, "parent", Edge::Left);
    m_layout->addAnchor(child, Edge::Top, "none", Edge::None);
    EXPECT_EQ(m_parent->passes, 0);
    EXPECT_EQ(m_layout->getAnchorGroup(child)->getAnchors().size(), 1u);

    // On an edge that has an anchor, "none" disables it; the edge can be hooked again later.
    m_layout->addAnchor(child, Edge::Left, "none", Edge::None);
    EXPECT_EQ(m_parent->passes, 1);
    child->setRect(Rect(70, 70, 10, 10));
    m_layout->update();
    EXPECT_EQ(child->getX(), 70);
    m_layout->addAnchor(child, Edge::Left, "parent", Edge::Left);
    EXPECT_EQ(child->getX(), 10);
}

TEST_F(AnchorLayout, RemovingAChildDropsItsAnchors)
{
    auto child = makeAnchored("child", Rect(0, 0, 10, 10));
    m_layout->fill(child, "parent");
    m_parent->removeChild(child);
    EXPECT_EQ(m_layout->getAnchorGroup(child), nullptr);
    m_parent->passes = 0;
    m_layout->removeAnchors(child);
    EXPECT_EQ(m_parent->passes, 0);
}

// A hangs on B and B on A, placed from A: A is named once, B takes A's old rectangle, then A
// takes B's new one.
TEST_F(AnchorLayout, MutualAnchorsAreReportedOnceAndEnd)
{
    auto a = makeAnchored("a", Rect(0, 0, 10, 10));
    auto b = makeAnchored("b", Rect(0, 50, 10, 10));
    m_layout->disableUpdates();
    m_layout->addAnchor(a, Edge::Top, "b", Edge::Bottom);
    m_layout->addAnchor(b, Edge::Top, "a", Edge::Bottom);
    m_layout->enableUpdates();

    LogCapture log;
    EXPECT_TRUE(m_layout->place(a));
    const std::string text = log.take();
    EXPECT_EQ(
        countOccurrences(text, "child 'a' of parent widget 'panel' is recursively anchored to itself, please fix this"),
        1u)
        << text;
    EXPECT_EQ(countOccurrences(text, "recursively anchored"), 1u) << text;
    EXPECT_EQ(b->getRect(), Rect(0, 9, 10, 10));
    EXPECT_EQ(a->getRect(), Rect(0, 18, 10, 10));
}

// A loop that does not pass through the widget the placement started from (A on B, B on C, C on
// B) ends at the widget that is already being placed, with the same message.
TEST_F(AnchorLayout, LoopsAwayFromTheStartEndToo)
{
    auto a = makeAnchored("a", Rect(0, 0, 10, 10));
    auto b = makeAnchored("b", Rect(0, 30, 10, 10));
    auto c = makeAnchored("c", Rect(0, 60, 10, 10));
    m_layout->disableUpdates();
    m_layout->addAnchor(a, Edge::Top, "b", Edge::Bottom);
    m_layout->addAnchor(b, Edge::Top, "c", Edge::Bottom);
    m_layout->addAnchor(c, Edge::Top, "b", Edge::Bottom);
    m_layout->enableUpdates();

    LogCapture log;
    m_layout->place(a);
    const std::string text = log.take();
    EXPECT_EQ(countOccurrences(text, "child 'b' of parent widget 'panel' is recursively anchored to itself"), 1u)
        << text;
    EXPECT_EQ(countOccurrences(text, "recursively anchored"), 1u) << text;
    // C from B's old bottom 39, B from C, A from B.
    EXPECT_EQ(c->getY(), 39);
    EXPECT_EQ(b->getY(), 48);
    EXPECT_EQ(a->getY(), 57);

    // A whole pass over the same loop ends as well, whatever widget it starts from.
    LogCapture passLog;
    m_layout->update();
    EXPECT_GE(countOccurrences(passLog.take(), "recursively anchored"), 1u);
}

// A loop of anchors never comes to rest; the passes its moves ask for ended only when the log
// filled the disk. Through the real poll the loop is placed and reported once, and the poll
// returns.
TEST_F(AnchorLayout, LoopsOfAnchorsEndWithinOnePoll)
{
    struct Hook
    {
        const char* widget;
        const char* hooked;
    };
    const struct
    {
        const char* name;
        std::vector<Hook> hooks;
    } cases[] = {
        {"self", {{"a", "a"}}},
        {"pair", {{"a", "b"}, {"b", "a"}}},
        {"loop past the start", {{"a", "b"}, {"b", "c"}, {"c", "b"}}},
    };
    for (const auto& loop : cases) {
        SCOPED_TRACE(loop.name);
        auto parent = makeParent(corners(0, 0, 199, 199));
        parent->setId("box");
        parent->passLimit = 100;
        auto layout = std::make_shared<UIAnchorLayout>(parent);
        parent->setLayout(layout);
        for (const char* id : {"a", "b", "c"})
            makeChild(parent)->setId(id);
        g_dispatcher.poll();

        LogCapture log;
        for (const Hook& hook : loop.hooks)
            layout->addAnchor(parent->getChildById(hook.widget), Edge::Top, hook.hooked, Edge::Bottom);
        EXPECT_NO_THROW(g_dispatcher.poll());
        const std::string text = log.take();
        EXPECT_EQ(countOccurrences(text, "is recursively anchored to itself"), 1u) << text;
        if (loop.hooks.size() == 1) {
            EXPECT_EQ(countOccurrences(text, "child 'a' of parent widget 'box' is recursively anchored"), 1u);
        }

        // Nothing is left queued: the next poll places nothing and reports nothing.
        LogCapture later;
        const int passes = parent->passes;
        g_dispatcher.poll();
        EXPECT_EQ(countOccurrences(later.take(), "recursively anchored"), 0u);
        EXPECT_EQ(parent->passes, passes);
    }
}

// An absolutely positioned widget hangs the edges whose offset is set on its containing block,
// the others on the layout's parent.
TEST_F(AnchorLayout, AbsoluteWidgetsHangOffsetEdgesOnTheirContainingBlock)
{
    auto outer = makeParent(corners(0, 0, 299, 299));
    outer->setPaddingTop(7);
    outer->forcePositioning(2);
    outer->addChild(m_parent);
    m_parent->setRect(corners(50, 60, 169, 179));

    auto child = makeAnchored("child", Rect(0, 0, 10, 10));
    child->forcePositioning(1);
    child->setTop(0);
    ASSERT_EQ(child->getVirtualParent(), outer);
    EXPECT_EQ(m_parent->getVirtualParent(), outer);
    // Without a positioned ancestor there is no containing block.
    outer->forcePositioning(0);
    EXPECT_EQ(child->getVirtualParent(), nullptr);
    outer->forcePositioning(2);
    m_layout->addAnchor(child, Edge::Top, "parent", Edge::Top);
    m_layout->addAnchor(child, Edge::Left, "parent", Edge::Left);
    EXPECT_EQ(child->getPosition(), Point(60, 7));
}

namespace {

// When its own layout first runs, anchors many new siblings in its parent's anchor layout.
struct CrowdingWidget : CountingWidget
{
    void onLayoutUpdate() override
    {
        CountingWidget::onLayoutUpdate();
        if (!armed)
            return;
        armed = false;
        const UIWidgetPtr parent = getParent();
        auto layout = std::static_pointer_cast<UIAnchorLayout>(parent->getLayout());
        for (int i = 0; i < 64; ++i) {
            auto sibling = std::make_shared<UIWidget>();
            sibling->setRect(Rect(0, 0, 5, 5));
            parent->addChild(sibling);
            layout->addAnchor(sibling, Edge::Left, "prev", Edge::Right);
            added.push_back(sibling);
        }
    }
    bool armed = false;
    std::vector<UIWidgetPtr> added;
};

} // namespace

// Anchors added by scripts that a pass runs change the map the pass walks: the pass stops and a
// deferred one places everything.
TEST_F(AnchorLayout, AnchorsAddedDuringAPassArePlacedByTheNextOne)
{
    g_lua.registerClass<CrowdingWidget, UIWidget>();
    auto crowding = std::make_shared<CrowdingWidget>();
    crowding->setRect(Rect(0, 0, 10, 10));
    crowding->setLayout(std::make_shared<UIVerticalLayout>(crowding));
    m_parent->addChild(crowding);
    for (int i = 0; i < 8; ++i)
        m_layout->addAnchor(makeAnchored("plain" + std::to_string(i), Rect(0, 0, 5, 5)), Edge::Top, "parent",
                            Edge::Top);
    crowding->armed = true;
    m_layout->addAnchor(crowding, Edge::Left, "parent", Edge::Left);
    ASSERT_EQ(crowding->added.size(), 64u);
    g_dispatcher.poll();
    // The widget before the first new one ends at x 4; each new one starts on its neighbour's
    // right edge.
    for (size_t i = 0; i < crowding->added.size(); ++i)
        EXPECT_EQ(crowding->added[i]->getX(), 4 + 4 * static_cast<int>(i)) << i;
}

// The offset the flex layout gives its items is added on the top and left edges.
TEST_F(AnchorLayout, FlexOffsetMovesTopAndLeftEdges)
{
    auto child = makeAnchored("child", Rect(0, 0, 10, 10));
    child->forceFlexOffset(Point(3, 5));
    m_layout->addAnchor(child, Edge::Top, "parent", Edge::Top);
    m_layout->addAnchor(child, Edge::Left, "parent", Edge::Left);
    EXPECT_EQ(child->getPosition(), Point(13, 15));
    m_layout->addAnchor(child, Edge::Right, "parent", Edge::Right);
    EXPECT_EQ(child->getRect().x2, 109);
}

// The layout holds its anchored children and the widget its layout: destroying the widget ends
// both.
TEST_F(AnchorLayout, DestroyedWidgetReleasesItsLayoutAndAnchoredChildren)
{
    auto parent = UIWidget::create();
    auto child = UIWidget::create();
    parent->addChild(child);
    ASSERT_NE(parent->getLayout(), nullptr);
    ASSERT_TRUE(parent->getLayout()->isUIAnchorLayout());
    child->fill("parent");
    std::weak_ptr<UILayout> layout = parent->getLayout();
    std::weak_ptr<UIWidget> weakChild = child;
    std::weak_ptr<UIWidget> weakParent = parent;
    child.reset();
    parent->destroy();
    parent.reset();
    g_dispatcher.poll();
    // Script events raised on the way left handles the collector owns.
    g_lua.collectGarbage();
    EXPECT_TRUE(layout.expired());
    EXPECT_TRUE(weakChild.expired());
    EXPECT_TRUE(weakParent.expired());
}

namespace {

// Hooks the parent's right edge whatever its id names.
class RightOfParentAnchor : public UIAnchor
{
public:
    using UIAnchor::UIAnchor;
    UIWidgetPtr getHookedWidget(const UIWidgetPtr&, const UIWidgetPtr& parentWidget) override { return parentWidget; }
    int getHookedPoint(const UIWidgetPtr&, const UIWidgetPtr& parentWidget) override
    {
        return parentWidget->getRect().x2;
    }
};

} // namespace

// Passes after the first repeat the placements it found without looking the hooks up again; each
// change of what they depend on shows in the next pass, as a first pass would place it.
TEST_F(AnchorLayout, RepeatedPassesFollowEveryChangeOfTheirHooks)
{
    auto a = makeAnchored("a", Rect(0, 0, 10, 10));
    auto b = makeAnchored("b", Rect(0, 0, 10, 10));
    auto c = makeAnchored("c", Rect(0, 0, 10, 10));
    auto d = makeAnchored("d", Rect(50, 50, 10, 10));
    m_layout->disableUpdates();
    m_layout->addAnchor(c, Edge::Left, "b", Edge::Right);
    m_layout->addAnchor(c, Edge::Top, "b", Edge::Top);
    m_layout->addAnchor(b, Edge::Left, "prev", Edge::Right);
    m_layout->addAnchor(b, Edge::Top, "a", Edge::Bottom);
    m_layout->addAnchor(a, Edge::Left, "parent", Edge::Left);
    m_layout->addAnchor(a, Edge::Top, "parent", Edge::Top);
    m_layout->enableUpdates();
    m_layout->update();
    m_layout->update();
    ASSERT_EQ(c->getPosition(), Point(28, 19));

    const struct
    {
        const char* change;
        std::function<void()> apply;
        Point a, b, c;
    } steps[] = {
        {"the parent's padding", [&] { m_parent->setPaddingLeft(4); }, {4, 10}, {13, 19}, {22, 19}},
        {"a margin", [&] { b->setMarginLeft(3); }, {4, 10}, {16, 19}, {25, 19}},
        {"a re-hooked edge", [&] { m_layout->addAnchor(a, Edge::Top, "parent", Edge::Bottom); }, {4, 109},
         {16, 118}, {25, 118}},
        {"the children's order", [&] { m_parent->moveChildToIndex(d, 2); }, {4, 109}, {62, 118}, {71, 118}},
        {"an id that names another sibling",
         [&] {
             b->setId("other");
             a->setId("b");
         },
         {4, 109}, {62, 118}, {13, 109}},
        {"a removed sibling", [&] { m_parent->removeChild(d); }, {4, 109}, {16, 118}, {13, 109}},
        {"anchors dropped from the group",
         [&] {
             m_layout->getAnchorGroup(a)->clearAnchors();
             a->setRect(Rect(30, 30, 10, 10));
         },
         {30, 30}, {42, 118}, {39, 30}},
        {"an anchor of another kind",
         [&] {
             m_layout->getAnchorGroup(a)->replaceAnchor(
                 std::make_shared<RightOfParentAnchor>(Edge::Left, "parent", Edge::Right));
         },
         {119, 30}, {131, 118}, {128, 30}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        m_layout->disableUpdates();
        step.apply();
        m_layout->enableUpdates();
        m_layout->update();
        EXPECT_EQ(a->getPosition(), step.a);
        EXPECT_EQ(b->getPosition(), step.b);
        EXPECT_EQ(c->getPosition(), step.c);
        // The pass after it repeats the same placements.
        m_layout->update();
        EXPECT_EQ(b->getPosition(), step.b);
        EXPECT_EQ(c->getPosition(), step.c);
    }
}

// A repeated pass whose moves run a handler that anchors new widgets stops as a first pass does,
// and a deferred one places everything.
TEST_F(AnchorLayout, AnchorsAddedDuringARepeatedPassArePlacedByTheNextOne)
{
    g_lua.registerClass<CrowdingWidget, UIWidget>();
    auto crowding = std::make_shared<CrowdingWidget>();
    crowding->setRect(Rect(0, 0, 10, 10));
    crowding->setLayout(std::make_shared<UIVerticalLayout>(crowding));
    m_parent->addChild(crowding);
    m_layout->addAnchor(crowding, Edge::Left, "parent", Edge::Left);
    for (int i = 0; i < 8; ++i)
        m_layout->addAnchor(makeAnchored("plain" + std::to_string(i), Rect(0, 0, 5, 5)), Edge::Top, "parent",
                            Edge::Top);
    m_layout->update();
    crowding->armed = true;
    m_parent->setPaddingLeft(2);
    ASSERT_EQ(crowding->added.size(), 64u);
    g_dispatcher.poll();
    for (size_t i = 0; i < crowding->added.size(); ++i)
        EXPECT_EQ(crowding->added[i]->getX(), 4 + 4 * static_cast<int>(i)) << i;
}
