#include "engine/ui/UIWidget.h"

#include "engine/ui/UIGridLayout.h"
#include "tests/engine/ui/LayoutFixture.h"
#include "tests/engine/ui/StyleFixture.h"
#include "tests/engine/ui/WidgetEventFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Anchor and layout keys against the stand-in layouts of the event fixture: "frame" holds an anchor
// layout, "box" a layout of another kind, and the type words below name the layouts a "layout" key
// may create.
class LayoutStyle : public WidgetEventTest
{
protected:
    void SetUp() override
    {
        WidgetEventTest::SetUp();
        UIWidgetSeams& seams = UIWidget::seams();
        seams.createLayout = [this](std::string_view type, const UIWidgetPtr& widget) -> UILayoutPtr {
            static const std::set<std::string_view> known{"horizontalBox", "verticalBox", "grid", "anchor"};
            if (!known.contains(type))
                return nullptr;
            calls.push_back(fmt::format("create {} for {}", type, widgetName(widget)));
            return makeLayout(std::string(type), type == "anchor");
        };
        seams.layoutApplyStyle = [this](const UILayoutPtr& layout, const QMMLNodePtr& node) {
            std::string keys;
            for (const QMMLNodePtr& child : node->children())
                keys += " " + child->tag() + "=" + child->rawValue();
            calls.push_back("layoutStyle " + layoutName(layout.get()) + keys);
        };
        frame = make("frame");
        frame->setLayout(makeLayout("anchors", true));
        box = make("box");
        box->setLayout(makeLayout("column"));
        child = make("child");
        frame->addChild(child);
        loose = make("loose");
        box->addChild(loose);
        calls.clear();
    }

    // Applies one key to the widget; answers the seam calls it made.
    std::vector<std::string> apply(const UIWidgetPtr& widget, const std::string& key)
    {
        calls.clear();
        widget->applyStyle(parseStyle("Panel\n  " + key + "\n"));
        return calls;
    }

    std::string lastError() const
    {
        const std::vector<std::string> errors = log.errors();
        return errors.empty() ? std::string() : errors.back();
    }

    StyleLog log;
    UIWidgetPtr frame, box, child, loose;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(LayoutStyle, AnchorKeysReachTheParentsAnchorLayout)
{
    EXPECT_EQ(apply(child, "anchors.left: parent.left"), Strings{"addAnchor anchors child 3 parent 3"});
    EXPECT_EQ(apply(child, "anchors.verticalCenter: other.top"), Strings{"addAnchor anchors child 5 other 1"});
    EXPECT_EQ(apply(child, "anchors.left: none"), Strings{"addAnchor anchors child 3 none 0"});
    EXPECT_EQ(apply(child, "anchors.centerIn: parent"),
              (Strings{"addAnchor anchors child 6 parent 6", "addAnchor anchors child 5 parent 5"}));
    EXPECT_EQ(apply(child, "anchors.fill: parent").size(), 4u);
    EXPECT_EQ(lastError(), "");
}

TEST_F(LayoutStyle, AnchorErrors)
{
    struct Case
    {
        const char* key;
        const char* message;
        bool onLoose;
    };
    const Case cases[] = {
        {"anchors.top: parent", "invalid anchor description", false},
        {"anchors.top: parent.top.left", "invalid anchor description", false},
        {"anchors.middle: parent.left", "invalid anchor edge", false},
        {"anchors.left: parent.middle", "invalid anchor target edge", false},
        {"anchors.left: parent.left", "cannot create anchor, the parent widget doesn't use anchor layout!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const UIWidgetPtr& widget = c.onLoose ? loose : child;
        EXPECT_TRUE(apply(widget, c.key).empty());
        EXPECT_EQ(lastError(), fmt::format("failed to apply style to widget '{}': QMML error in '/ui/test.qmui:2': {}",
                                           widget->getId(), c.message));
    }
}

TEST_F(LayoutStyle, LayoutKeyCreatesTheNamedLayout)
{
    // The new layout takes over the children (setLayout); it is not given any keys.
    const Strings made = apply(box, "layout: verticalBox");
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.front(), "create verticalBox for box");
    EXPECT_EQ(std::count_if(made.begin(), made.end(),
                            [](const std::string& call) { return call.starts_with("layoutStyle"); }),
              0);
    EXPECT_EQ(layoutName(box->getLayout().get()), "verticalBox");

    calls.clear();
    box->applyStyle(parseStyle("Panel\n  layout:\n    type: grid\n    cell-size: 10 10\n"));
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), "create grid for box");
    EXPECT_EQ(calls.back(), "layoutStyle grid type=grid cell-size=10 10");
    EXPECT_EQ(layoutName(box->getLayout().get()), "grid");

    // A block without a type gives its keys to the current layout.
    EXPECT_EQ(apply(box, "layout:\n    spacing: 4"), Strings{"layoutStyle grid spacing=4"});
    // A widget without a layout has nobody to read them.
    const UIWidgetPtr bare = make("bare");
    EXPECT_TRUE(apply(bare, "layout:\n    spacing: 4").empty());
    EXPECT_EQ(lastError(), "");

    EXPECT_TRUE(apply(box, "layout: spiral").empty());
    EXPECT_EQ(lastError(), "failed to apply style to widget 'box': QMML error in '/ui/test.qmui:2': cannot determine "
                           "layout type");
    EXPECT_EQ(layoutName(box->getLayout().get()), "grid");
}

TEST_F(LayoutStyle, ChildrenAreFoundByTheirStyleName)
{
    const UIWidgetPtr label = make("label");
    const UIWidgetPtr button = make("button");
    frame->addChild(label);
    frame->addChild(button);
    label->setStyleFromNode(parseStyle("Label\n  color: red\n"));
    button->setStyleFromNode(parseStyle("Button\n  color: red\n"));
    child->setStyleFromNode(parseStyle("Label\n  color: blue\n"));
    EXPECT_EQ(frame->getChildByStyleName("Button"), button);
    EXPECT_EQ(frame->recursiveGetChildrenByStyleName("Label").size(), 2u);
    EXPECT_EQ(frame->getChildByStyleName("Missing"), nullptr);
}

namespace {

// The same keys with the real layouts behind the widgets.
class RealLayoutStyle : public LayoutFixture
{
protected:
    StyleLog log;
};

} // namespace

TEST_F(RealLayoutStyle, LayoutAndAnchorKeysDriveTheLayouts)
{
    const auto panel = makeParent(Rect(0, 0, 100, 100));
    panel->applyStyle(parseStyle("Panel\n  layout:\n    type: grid\n    cell-size: 20 10\n    num-columns: 3\n"));
    ASSERT_TRUE(panel->getLayout());
    ASSERT_TRUE(panel->getLayout()->isUIGridLayout());
    const auto grid = std::static_pointer_cast<UIGridLayout>(panel->getLayout());
    EXPECT_EQ(grid->getCellSize(), Size(20, 10));
    EXPECT_EQ(grid->getNumColumns(), 3);
    panel->applyStyle(parseStyle("Panel\n  layout: verticalBox\n"));
    EXPECT_TRUE(panel->getLayout()->isUIVerticalLayout());

    const auto frame = makeParent(Rect(10, 20, 100, 100));
    const auto child = makeChild(frame, Rect(0, 0, 10, 10));
    child->applyStyle(parseStyle("Label\n  anchors.left: parent.left\n  anchors.top: parent.top\n"));
    g_dispatcher.poll();
    EXPECT_EQ(child->getPosition(), Point(10, 20));
    EXPECT_EQ(child->getAnchors().size(), 2u);
    EXPECT_TRUE(log.errors().empty());
}
