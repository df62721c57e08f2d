#include "engine/resources/QMMLNode.h"
#include "engine/ui/UIWidget.h"
#include "tests/engine/ui/WidgetEventFixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace {

std::string names(const std::deque<UIWidgetPtr>& widgets)
{
    std::string text;
    for (const UIWidgetPtr& widget : widgets)
        text += (text.empty() ? "" : " ") + widget->getId();
    return text;
}

std::string name(const UIWidgetPtr& widget)
{
    return widget ? widget->getId() : "null";
}

// The style name is the tag of the widget's style node, which styles set; here it is set directly.
struct StyledWidget : UIWidget
{
    void setStyleTag(std::string_view tag) { m_style = QMMLNode::create(tag); }
};

// P { A, B { B1 } }, each in P's rectangle unless a test moves it.
class WidgetQueries : public WidgetEventTest
{
protected:
    void SetUp() override
    {
        WidgetEventTest::SetUp();
        p = make("P");
        a = make("A");
        b = make("B");
        b1 = make("B1");
        p->addChild(a);
        p->addChild(b);
        b->addChild(b1);
        for (const UIWidgetPtr& widget : {p, a, b, b1})
            widget->setRect(Rect(0, 0, 100, 100));
    }

    UIWidgetPtr p, a, b, b1;
};

TEST_F(WidgetQueries, SiblingsAndAncestors)
{
    EXPECT_EQ(name(p->getChildAfter(a)), "B");
    EXPECT_EQ(name(p->getChildAfter(b)), "null");
    EXPECT_EQ(name(p->getChildBefore(b)), "A");
    EXPECT_EQ(name(p->getChildBefore(a)), "null");
    // A widget of another parent is not a child here, whatever its index.
    EXPECT_EQ(name(p->getChildAfter(b1)), "null");
    EXPECT_EQ(name(b->getChildBefore(b)), "null");
    EXPECT_EQ(name(p->getChildAfter(nullptr)), "null");

    EXPECT_EQ(name(b1->getRootParent()), "P");
    EXPECT_EQ(name(p->getRootParent()), "P");
    EXPECT_EQ(name(b1->backwardsGetWidgetById("A")), "A");
    EXPECT_EQ(name(b1->backwardsGetWidgetById("B")), "B");
    EXPECT_EQ(name(b1->backwardsGetWidgetById("P")), "null");
}

TEST_F(WidgetQueries, RecursiveIdSearchPrefersDirectChildrenAtEveryLevel)
{
    const UIWidgetPtr deep = make("deep");
    deep->setId("B");
    a->addChild(deep);
    EXPECT_EQ(p->recursiveGetChildById("B"), b);
    EXPECT_EQ(a->recursiveGetChildById("B"), deep);
    EXPECT_EQ(p->recursiveGetChildById("B1"), b1);
    EXPECT_EQ(p->recursiveGetChildById("none"), nullptr);
}

TEST_F(WidgetQueries, StatesScanFromTheLastChild)
{
    a->setChecked(true);
    b->setChecked(true);
    EXPECT_EQ(name(p->getChildByState(Fw::WidgetState::Checked)), "B");
    EXPECT_EQ(name(p->getChildByState(Fw::WidgetState::Invalid)), "null");
    EXPECT_EQ(name(p->getChildByState(Fw::WidgetState::Pressed)), "null");

    // B1 holds the focus inside B, but B does not hold it inside P: the chain breaks at B.
    b->focusChild(b1, Fw::FocusReason::Programmatic);
    ASSERT_TRUE(b1->isFocused());
    EXPECT_EQ(names(p->recursiveGetChildrenByState(Fw::WidgetState::Focus)), "");
    EXPECT_EQ(p->recursiveGetChildByState(Fw::WidgetState::Focus, true), nullptr);
    p->focusChild(b, Fw::FocusReason::Programmatic);
    EXPECT_EQ(names(p->recursiveGetChildrenByState(Fw::WidgetState::Focus)), "B1 B");
    EXPECT_EQ(names(p->recursiveGetChildrenByState(Fw::WidgetState::Invalid)), "");
    EXPECT_EQ(p->recursiveGetChildByState(Fw::WidgetState::Focus, true), b1);
    // A phantom end of the chain is passed over with the switch off.
    b1->setPhantom(true);
    EXPECT_EQ(p->recursiveGetChildByState(Fw::WidgetState::Focus, false), b);
    EXPECT_EQ(p->recursiveGetChildByState(Fw::WidgetState::Invalid, true), nullptr);
}

TEST_F(WidgetQueries, CollectingQueriesKeepTheirOrders)
{
    const Point point(50, 50);
    EXPECT_EQ(names(p->recursiveGetChildrenByPos(point)), "B1 B A");
    EXPECT_EQ(names(p->recursiveGetChildren()), "A B1 B");

    // Margins widen the margin query only.
    a->setRect(Rect(60, 60, 10, 10));
    a->setMargin(20);
    EXPECT_EQ(names(p->recursiveGetChildrenByPos(point)), "B1 B");
    EXPECT_EQ(names(p->recursiveGetChildrenByMarginPos(point)), "B1 B A");

    // Invisible children and their subtrees are left out.
    b->hide();
    EXPECT_EQ(names(p->recursiveGetChildrenByPos(Point(65, 65))), "A");
    EXPECT_EQ(names(p->recursiveGetChildren()), "A B1 B");
}

TEST_F(WidgetQueries, StyleNamesMatchExactlyAndParentsComeBeforeTheirDescendants)
{
    // Q { R, S { S1 } } beside P's tree; R, S and S1 carry styles, Q carries none.
    const auto q = make("Q");
    const auto r = make<StyledWidget>("R");
    const auto s = make<StyledWidget>("S");
    const auto s1 = make<StyledWidget>("S1");
    q->addChild(r);
    q->addChild(s);
    s->addChild(s1);
    r->setStyleTag("Button");
    s->setStyleTag("Button");
    s1->setStyleTag("Button");

    EXPECT_EQ(name(q->getChildByStyleName("Button")), "S");
    EXPECT_EQ(name(q->getChildByStyleName("button")), "null");
    EXPECT_EQ(name(q->getChildByStyleName("")), "null"); // a widget without a style has no name to match
    EXPECT_EQ(names(q->recursiveGetChildrenByStyleName("Button")), "R S S1");
    s->setStyleTag("Panel");
    EXPECT_EQ(names(q->recursiveGetChildrenByStyleName("Button")), "R S1");
    EXPECT_EQ(name(q->getChildByStyleName("Button")), "R");
}

TEST_F(WidgetQueries, PositionQueriesFindTheTopMostWidgetAndHonourPhantoms)
{
    EXPECT_EQ(name(p->recursiveGetChildByPos(Point(50, 50), false)), "B1");
    EXPECT_EQ(name(p->getChildByPos(Point(50, 50))), "B");
    EXPECT_EQ(name(p->getChildByPos(Point(150, 50))), "null");

    // A phantom child covering a normal sibling: the sibling, unless phantoms are wanted.
    b->setPhantom(true);
    b1->setPhantom(true);
    EXPECT_EQ(name(p->recursiveGetChildByPos(Point(50, 50), false)), "A");
    EXPECT_EQ(name(p->recursiveGetChildByPos(Point(50, 50), true)), "B1");
    EXPECT_EQ(name(p->getChildByPos(Point(50, 50))), "B"); // the direct query takes phantoms too

    // Padding keeps the direct query inside the padding rectangle.
    p->setPadding(10);
    EXPECT_EQ(name(p->getChildByPos(Point(5, 5))), "null");
    EXPECT_EQ(name(p->getChildByPos(Point(10, 10))), "B");
}

// The search reads the children's rectangles from a copy kept beside the children; every move,
// resize and change of the children shows in the next search.
TEST_F(WidgetQueries, PositionSearchFollowsMovesAndTreeChanges)
{
    const Point at(50, 50);
    EXPECT_EQ(name(p->recursiveGetChildByPos(at, false)), "B1");
    b1->setRect(Rect(200, 200, 10, 10));
    EXPECT_EQ(name(p->recursiveGetChildByPos(at, false)), "B");
    b->setRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(name(p->recursiveGetChildByPos(at, false)), "A");
    EXPECT_EQ(name(p->recursiveGetChildByPos(Point(205, 205), false)), "B1"); // B1 sticks out of B
    // A move takes effect at once (its notification waits for the poll).
    a->move(300, 300);
    EXPECT_EQ(name(p->recursiveGetChildByPos(at, false)), "null");
    EXPECT_EQ(name(p->recursiveGetChildByPos(Point(305, 305), false)), "A");

    // A childless widget gains a child under the point, and the children change order.
    const UIWidgetPtr a1 = make("A1");
    a1->setRect(Rect(400, 400, 10, 10));
    a->addChild(a1);
    EXPECT_EQ(name(p->recursiveGetChildByPos(Point(405, 405), false)), "A1");
    b->setRect(Rect(300, 300, 10, 10));
    EXPECT_EQ(name(p->recursiveGetChildByPos(Point(305, 305), false)), "B");
    p->lowerChild(a);
    p->raiseChild(a);
    EXPECT_EQ(name(p->recursiveGetChildByPos(Point(305, 305), false)), "A");
    p->removeChild(a);
    EXPECT_EQ(name(p->recursiveGetChildByPos(Point(305, 305), false)), "B");
    b->hide();
    EXPECT_EQ(name(p->recursiveGetChildByPos(Point(305, 305), false)), "null");
}

TEST_F(WidgetQueries, AChildStickingOutOfAClippingParentIsNotFoundOutside)
{
    b1->setRect(Rect(90, 90, 50, 50));
    const Point outside(120, 120);
    EXPECT_EQ(name(p->recursiveGetChildByPos(outside, false)), "B1");
    EXPECT_EQ(names(p->recursiveGetChildrenByPos(outside)), "B1");
    b->setClipping(true);
    EXPECT_EQ(name(p->recursiveGetChildByPos(outside, false)), "null");
    EXPECT_EQ(names(p->recursiveGetChildrenByPos(outside)), "");
    EXPECT_EQ(names(p->recursiveGetChildrenByMarginPos(outside)), "");
    EXPECT_EQ(name(p->recursiveGetChildByPos(Point(95, 95), false)), "B1");
}

} // namespace

namespace {

using WidgetScripts = WidgetEventTest;

TEST_F(WidgetScripts, GeometryAnchorsDrawingAndQueriesAreScriptFunctions)
{
    run(R"(
        local names = {'addAnchor', 'removeAnchor', 'fill', 'centerIn', 'breakAnchors', 'bindRectToParent', 'setRect',
            'setPhantom', 'setDraggable', 'setFixedSize', 'setVirtualOffset', 'getMarginRect', 'getPaddingRect',
            'getChildrenRect', 'getAnchors', 'getAnchorType', 'getRootParent', 'getChildAfter', 'getChildBefore',
            'getChildByPos', 'getChildByState', 'getChildByStyleName', 'recursiveGetChildById',
            'recursiveGetChildByPos', 'recursiveGetChildByState', 'recursiveGetChildren', 'recursiveGetChildrenByPos',
            'recursiveGetChildrenByMarginPos', 'recursiveGetChildrenByState', 'recursiveGetChildrenByStyleName',
            'backwardsGetWidgetById', 'resize', 'move', 'setX', 'setY', 'setSize', 'setMinWidth', 'setMaxWidth',
            'setMinHeight', 'setMaxHeight', 'setMinSize', 'setMaxSize', 'setPosition', 'setShader', 'hasShader',
            'disableUpdateTemporarily', 'hasAnchoredLayout', 'getImageTextureWidth', 'getImageTextureHeight'}
        local probe = UIWidget.create()
        missing = {}
        for _, name in ipairs(names) do
            if type(probe[name]) ~= 'function' then missing[#missing + 1] = name end
        end
        missing = table.concat(missing, ' ')

        local p = UIWidget.create()
        local c = UIWidget.create()
        c:setId('c')
        p:addChild(c)
        p:setRect({x = 0, y = 0, width = 100, height = 100})
        p:setPadding(5)
        c:setRect({x = 90, y = 10, width = 20, height = 20})
        c:bindRectToParent()
        local r = p:getPaddingRect()
        local b = c:getRect()
        found = string.format('%d %d %d %d; %d %d; %s; %d; %s; %d', r.x, r.y, r.width, r.height, b.x, b.y,
            p:getChildByPos({x = 80, y = 15}):getId(), #p:recursiveGetChildrenByPos({x = 80, y = 15}),
            tostring(c:hasAnchoredLayout()), #c:getAnchors())
        p:destroy()
    )",
        0);
    EXPECT_EQ(eval("missing"), "");
    // The first child gave p its anchor layout.
    EXPECT_EQ(eval("found"), "5 5 90 90; 75 10; c; 1; true; 0");
}

} // namespace
