/*
 * Checks that style keys written as QMML text reach layouts: anchor keys go to the layout of the
 * widget's parent, and layout keys create, replace or configure the widget's own. The first
 * fixture gives the parent a recording layout that lists its anchors as strings, so a test applies
 * a key and compares the whole list. Keys build on each other within a test, so the order of the
 * steps matters. The last test repeats the path with real layouts and reads the resulting position
 * after a poll.
 */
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

// Anchor and layout keys against real layouts: "frame" holds a recording anchor layout, "box" a
// layout of another kind.
class LayoutStyle : public WidgetEventTest
{
protected:
    void SetUp() override
    {
        WidgetEventTest::SetUp();
        frame = make("frame");
        anchors = makeLayout("anchors");
        frame->setLayout(anchors);
        box = make("box");
        box->setLayout(makeBoxLayout());
        child = make("child");
        frame->addChild(child);
        loose = make("loose");
        box->addChild(loose);
        takeCalls();
    }

    // Applies one key to the widget.
    void apply(const UIWidgetPtr& widget, const std::string& key)
    {
        widget->applyStyle(parseStyle("Panel\n  " + key + "\n"));
    }

    // Each string holds the anchored edge, the target and the target's edge: "5 other 1" is the
    // vertical centre tied to the top of "other".
    std::vector<std::string> childAnchors() const { return anchors->anchorsOf(child); }

    // Gives the newest error only. An empty result means that nothing has been logged since the
    // fixture was built, not just since the last key.
    std::string lastError() const
    {
        const std::vector<std::string> errors = log.errors();
        return errors.empty() ? std::string() : errors.back();
    }

    StyleLog log;
    std::shared_ptr<RecordingLayout> anchors;
    UIWidgetPtr frame, box, child, loose;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(LayoutStyle, AnchorKeysReachTheParentsAnchorLayout)
{
    apply(child, "anchors.left: parent.left");
    EXPECT_EQ(childAnchors(), Strings{"3 parent 3"});
    apply(child, "anchors.verticalCenter: other.top");
    EXPECT_EQ(childAnchors(), (Strings{"3 parent 3", "5 other 1"}));
    // An edge has one entry: setting it again rewrites that entry in its place, and "none" leaves
    // it in the list with edge 0.
    apply(child, "anchors.left: none");
    EXPECT_EQ(childAnchors(), (Strings{"3 none 0", "5 other 1"}));
    // Centring rewrites the vertical entry 5 and appends the horizontal entry 6; the left entry is
    // untouched.
    apply(child, "anchors.centerIn: parent");
    EXPECT_EQ(childAnchors(), (Strings{"3 none 0", "5 parent 5", "6 parent 6"}));
    // Filling sets the four sides and leaves the centre entries alone. Left reuses its first
    // place, while right, top and bottom are appended as 4, 1 and 2.
    apply(child, "anchors.fill: parent");
    EXPECT_EQ(childAnchors(),
              (Strings{"3 parent 3", "5 parent 5", "6 parent 6", "4 parent 4", "1 parent 1", "2 parent 2"}));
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
    // A target must have two parts around one dot: "parent" has one and "parent.top.left" has
    // three, so both fail before any edge name matters.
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
        apply(widget, c.key);
        // The cases share one child, so the list must stay empty through the whole loop: a failed
        // key leaves no anchor behind.
        EXPECT_TRUE(childAnchors().empty());
        EXPECT_EQ(lastError(), fmt::format("failed to apply style to widget '{}': QMML error in '/ui/test.qmui:2': {}",
                                           widget->getId(), c.message));
    }
}

TEST_F(LayoutStyle, LayoutKeyCreatesTheNamedLayout)
{
    // Each type word makes its layout, which takes over the children (setLayout).
    struct Case
    {
        const char* type;
        bool (UILayout::*is)();
    };
    for (const Case& c :
         {Case{"horizontalBox", &UILayout::isUIHorizontalLayout}, Case{"verticalBox", &UILayout::isUIVerticalLayout},
          Case{"grid", &UILayout::isUIGridLayout}, Case{"anchor", &UILayout::isUIAnchorLayout}}) {
        SCOPED_TRACE(c.type);
        // Holding the replaced layout keeps it alive for the check of its parent below, and keeps
        // the new layout from reusing its address.
        const UILayoutPtr before = box->getLayout();
        apply(box, std::string("layout: ") + c.type);
        const UILayoutPtr made = box->getLayout();
        ASSERT_NE(made, before);
        // A shared pointer has no operator for member pointers, so the layout is dereferenced
        // first.
        EXPECT_TRUE(((*made).*(c.is))());
        EXPECT_EQ(made->getParentWidget(), box);
        EXPECT_EQ(before->getParentWidget(), nullptr);
    }

    // A block with a type makes the layout and gives it the block's keys.
    box->applyStyle(parseStyle("Panel\n  layout:\n    type: grid\n    cell-size: 10 10\n"));
    ASSERT_TRUE(box->getLayout()->isUIGridLayout());
    const auto grid = std::static_pointer_cast<UIGridLayout>(box->getLayout());
    EXPECT_EQ(grid->getCellSize(), Size(10, 10));

    // A block without a type gives its keys to the current layout.
    apply(box, "layout:\n    cell-spacing: 4");
    EXPECT_EQ(box->getLayout(), grid);
    EXPECT_EQ(grid->getCellSpacing(), 4);
    // A widget without a layout has nobody to read them.
    const UIWidgetPtr bare = make("bare");
    apply(bare, "layout:\n    cell-spacing: 4");
    EXPECT_EQ(bare->getLayout(), nullptr);
    EXPECT_EQ(lastError(), "");

    // An unknown word logs an error and leaves the current grid in place.
    apply(box, "layout: spiral");
    EXPECT_EQ(lastError(), "failed to apply style to widget 'box': QMML error in '/ui/test.qmui:2': cannot determine "
                           "layout type");
    EXPECT_EQ(box->getLayout(), grid);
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
    // The two matches are "child" and "label": the tag of the style node counts, not the widget's
    // id.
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
    // The anchors are followed by the time the poll returns: the child moves from (0, 0) to the
    // frame's corner at (10, 20).
    g_dispatcher.poll();
    EXPECT_EQ(child->getPosition(), Point(10, 20));
    EXPECT_EQ(child->getAnchors().size(), 2u);
    EXPECT_TRUE(log.errors().empty());
}
