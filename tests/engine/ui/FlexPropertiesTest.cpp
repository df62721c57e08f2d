#include "tests/engine/ui/WidgetFixture.h"

#include "engine/html/HtmlNode.h"
#include "tests/engine/ui/StyleFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

class FlexProperties : public WidgetTest
{
protected:
    // root > parent > widget, each a plain widget with a recording layout: root #1, parent #2,
    // widget #3.
    void SetUp() override
    {
        WidgetTest::SetUp();
        root = make("root");
        parent = make("parent");
        widget = make("widget");
        for (const UIWidgetPtr& holder : {root, parent, widget})
            recordLayout(holder);
        root->addChild(parent);
        parent->addChild(widget);
        takeCalls();
    }

    // A widget standing for an HTML element: it carries a node of its own.
    UIWidgetPtr htmlWidget(const std::string& id, DisplayType display = DisplayType::Block)
    {
        const UIWidgetPtr element = make(id);
        element->setHtmlNode(std::make_shared<HtmlNode>());
        element->setDisplay(display);
        return element;
    }

    UIWidgetPtr root, parent, widget;
};

TEST_F(FlexProperties, DefaultsOfANewWidget)
{
    const auto fresh = std::make_shared<UIWidget>();
    EXPECT_EQ(fresh->getFlexDirection(), FlexDirection::Row);
    EXPECT_EQ(fresh->getFlexWrap(), FlexWrap::NoWrap);
    EXPECT_EQ(fresh->getJustifyContent(), JustifyContent::FlexStart);
    EXPECT_EQ(fresh->getAlignItems(), AlignItems::Stretch);
    EXPECT_EQ(fresh->getAlignContent(), AlignContent::Stretch);
    EXPECT_EQ(fresh->getRowGap(), 0);
    EXPECT_EQ(fresh->getColumnGap(), 0);
    EXPECT_EQ(fresh->getFlexOrder(), 0);
    EXPECT_EQ(fresh->getFlexGrow(), 0.0f);
    EXPECT_EQ(fresh->getFlexShrink(), 1.0f);
    EXPECT_EQ(fresh->getFlexBasis().kind, FlexBasis::Kind::Auto);
    EXPECT_EQ(fresh->getFlexBasis().value, 0.0f);
    EXPECT_EQ(fresh->getAlignSelf(), AlignSelf::Auto);
}

// Container values run the widget's own layout (its parent's later); item values the parent's. A
// second call with the same value asks for nothing.
TEST_F(FlexProperties, ContainerValuesAskForTheOwnLayoutItemValuesForTheParents)
{
    struct Case
    {
        const char* name;
        std::function<void(UIWidget&)> change;
        Calls calls;
    };
    // Layouts: root #1, parent #2, widget #3.
    const Calls own = {"update #3", "updateLater #2"};
    const Calls parents = {"update #2", "updateLater #1"};
    const std::vector<Case> cases = {
        {"direction", [](UIWidget& w) { w.setFlexDirection(FlexDirection::Column); }, own},
        {"wrap", [](UIWidget& w) { w.setFlexWrap(FlexWrap::Wrap); }, own},
        {"justify", [](UIWidget& w) { w.setJustifyContent(JustifyContent::SpaceEvenly); }, own},
        {"align items", [](UIWidget& w) { w.setAlignItems(AlignItems::Baseline); }, own},
        {"align content", [](UIWidget& w) { w.setAlignContent(AlignContent::SpaceEvenly); }, own},
        {"row gap", [](UIWidget& w) { w.setRowGap(4); }, own},
        {"column gap", [](UIWidget& w) { w.setColumnGap(4); }, own},
        {"gaps", [](UIWidget& w) { w.setGap(1, 2); }, own},
        {"order", [](UIWidget& w) { w.setFlexOrder(-2); }, parents},
        {"grow", [](UIWidget& w) { w.setFlexGrow(2.5f); }, parents},
        {"shrink", [](UIWidget& w) { w.setFlexShrink(0.5f); }, parents},
        {"basis",
         [](UIWidget& w) {
             w.setFlexBasis({FlexBasis::Kind::Percent, 50.0f});
         },
         parents},
        {"align self", [](UIWidget& w) { w.setAlignSelf(AlignSelf::Center); }, parents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The widget is a container too, with a child in its layout.
        if (!widget->hasChildren()) {
            widget->addChild(make("item"));
            takeCalls();
        }
        c.change(*parent);
        takeCalls();
        c.change(*widget);
        EXPECT_EQ(takeCalls(), c.calls);
        c.change(*widget);
        EXPECT_EQ(takeCalls(), Calls{});
    }
}

TEST_F(FlexProperties, NormalisationAndTheFloatTolerance)
{
    widget->setFlexGrow(-2.0f);
    EXPECT_EQ(widget->getFlexGrow(), 0.0f);
    takeCalls();
    widget->setFlexGrow(0.0000005f);
    EXPECT_EQ(takeCalls(), Calls{});
    EXPECT_EQ(widget->getFlexGrow(), 0.0f);

    widget->setFlexShrink(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(widget->getFlexShrink(), 0.0f);
    widget->setFlexShrink(1.0000001f);
    EXPECT_FLOAT_EQ(widget->getFlexShrink(), 1.0000001f);
    takeCalls();
    widget->setFlexShrink(1.0000004f);
    EXPECT_EQ(takeCalls(), Calls{});

    // Only the changed gap is different afterwards; the negative one is stored as 0.
    widget->setGap(-5, 10);
    EXPECT_EQ(widget->getRowGap(), 0);
    EXPECT_EQ(widget->getColumnGap(), 10);
    widget->setRowGap(-1);
    widget->setColumnGap(-7);
    EXPECT_EQ(widget->getRowGap(), 0);
    EXPECT_EQ(widget->getColumnGap(), 0);

    // A basis of another kind with the same number is a change; the same kind within 1e-6 is not.
    widget->setFlexBasis({FlexBasis::Kind::Px, 0.0f});
    EXPECT_EQ(widget->getFlexBasis().kind, FlexBasis::Kind::Px);
    takeCalls();
    widget->setFlexBasis({FlexBasis::Kind::Px, 0.0000009f});
    EXPECT_EQ(takeCalls(), Calls{});
}

// The "flex" key stores each of its values through the setters: a value applied again asks for no
// layout at all.
TEST_F(FlexProperties, TheSameFlexValueTwiceAsksForNoSecondLayout)
{
    const QMMLNodePtr style = parseStyle("Panel\n  flex: 1 0 120px\n");
    widget->applyStyle(style);
    // One request of the parent's layout per stored value.
    EXPECT_EQ(takeCalls(), (Calls{"update #2", "updateLater #1", "update #2", "updateLater #1", "update #2",
                                  "updateLater #1"}));
    widget->applyStyle(style);
    EXPECT_EQ(takeCalls(), Calls{});
    // Only the changed value asks again.
    widget->applyStyle(parseStyle("Panel\n  flex: 1 2 120px\n"));
    EXPECT_EQ(takeCalls(), (Calls{"update #2", "updateLater #1"}));
}

// The size task goes to the outermost HTML flex container above the changed widget, found through
// widgets that have HTML nodes only.
TEST_F(FlexProperties, TheSizeTaskGoesToTheOutermostHtmlFlexContainer)
{
    const UIWidgetPtr outer = htmlWidget("outer", DisplayType::Flex);
    const UIWidgetPtr inner = htmlWidget("inner", DisplayType::InlineFlex);
    const UIWidgetPtr item = htmlWidget("item");
    recordLayout(outer);
    recordLayout(inner);
    widget->addChild(outer);
    outer->addChild(inner);
    inner->addChild(item);
    takeCalls();

    // Layouts: widget #3, outer #4, inner #5.
    item->setFlexGrow(1.0f);
    EXPECT_EQ(takeCalls(), (Calls{"update #5", "updateLater #4", "task outer size"}));
    inner->setJustifyContent(JustifyContent::Center);
    EXPECT_EQ(takeCalls(), (Calls{"update #5", "updateLater #4", "task outer size"}));

    // A plain widget between two HTML ones ends the walk below it.
    const UIWidgetPtr top = htmlWidget("top", DisplayType::Flex);
    top->addChild(make("plain"));
    const UIWidgetPtr below = htmlWidget("below", DisplayType::Flex);
    top->getFirstChild()->addChild(below);
    takeCalls();
    below->setFlexWrap(FlexWrap::Wrap);
    EXPECT_EQ(takeCalls().back(), "task below size");

    // A plain widget schedules nothing, flex display or not.
    widget->setDisplay(DisplayType::Flex);
    takeCalls();
    widget->setFlexDirection(FlexDirection::Column);
    EXPECT_EQ(takeCalls(), (Calls{"update #3", "updateLater #2"}));

    // HTML widgets outside any flex container: none either.
    const UIWidgetPtr lone = htmlWidget("lone");
    takeCalls();
    lone->setFlexOrder(3);
    EXPECT_EQ(takeCalls(), Calls{});
}

} // namespace
