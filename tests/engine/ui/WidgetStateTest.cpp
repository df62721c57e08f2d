/*
 * Checks how a widget's state bits are computed and when they are refreshed. Some bits follow the
 * ancestors, some are read from the UI manager or the platform, and for HTML widgets hover and
 * press come from the caller. The test peer changes the manager's fields without notifying anyone,
 * so these tests call updateState() themselves after each change before reading the bit. Setters
 * such as setEnabled() and setVisible() refresh the affected subtree on their own.
 */
#include "engine/ui/UIWidget.h"

#include "engine/core/Platform.h"
#include "engine/html/HtmlNode.h"
#include "tests/engine/ui/WidgetFixture.h"

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;
using WidgetState = WidgetTest;

// Records the visibility notifications the state updates send.
class VisibilityWidget : public UIWidget
{
public:
    // Each notification is kept in order, so a test can check both how many arrived and what they
    // said.
    void onVisibilityChange(bool visible) override { changes.push_back(visible); }
    std::vector<bool> changes;
};

bool has(const UIWidgetPtr& widget, Fw::WidgetState state)
{
    return widget->hasState(state);
}

TEST_F(WidgetState, DisabledAndHiddenReachEveryDescendant)
{
    const auto root = make("root");
    const auto panel = make("panel");
    g_lua.registerClass<VisibilityWidget, UIWidget>();
    const auto leaf = track(std::make_shared<VisibilityWidget>());
    root->addChild(panel);
    panel->addChild(leaf);

    struct Case
    {
        const char* name;
        // The argument means "put the state on", which is the opposite of what the setters take.
        // Both cases therefore negate it, and one loop body serves for both.
        std::function<void(bool)> set;
        Fw::WidgetState state;
    };
    for (const Case& c : {Case{"enabled", [&](bool on) { root->setEnabled(!on); }, Fw::WidgetState::Disabled},
                          Case{"visible", [&](bool on) { root->setVisible(!on); }, Fw::WidgetState::Hidden}}) {
        SCOPED_TRACE(c.name);
        c.set(true);
        EXPECT_TRUE(has(root, c.state));
        EXPECT_TRUE(has(panel, c.state));
        EXPECT_TRUE(has(leaf, c.state));
        // The descendants keep their own flags: only the state follows the ancestor.
        EXPECT_TRUE(panel->isExplicitlyEnabled());
        EXPECT_TRUE(leaf->isExplicitlyVisible());
        c.set(false);
        EXPECT_FALSE(has(root, c.state));
        EXPECT_FALSE(has(panel, c.state));
        EXPECT_FALSE(has(leaf, c.state));
    }
    // One hide and one show are expected. The enabled case ran first with the same leaf and must
    // not have added a visibility notification.
    EXPECT_EQ(leaf->changes, (std::vector<bool>{false, true}));

    // A child added under a disabled parent takes the state at once.
    root->disable();
    // The new widget goes under the panel, not under the disabled root itself, so the state has to
    // arrive through an intermediate parent.
    const auto late = make("late");
    panel->addChild(late);
    EXPECT_TRUE(late->isDisabled());
}

TEST_F(WidgetState, ChildrenAreUpdatedBeforeTheirParent)
{
    const auto root = make("root");
    const auto child = make("child");
    root->addChild(child);
    setGlobal("root", root);
    setGlobal("child", child);
    // The restyles show the order: the child restyles first.
    run("order = {}\n"
        "for _, w in ipairs({ root, child }) do\n"
        "  w:setStyleFromNode({ ['$disabled'] = { opacity = 0.5 } })\n"
        "  w.onStyleApply = function(self) order[#order + 1] = self:getId() end\n"
        "end");
    // Each widget has a style block for the disabled state, so the change of state makes it
    // restyle and log its id. The script set up root before child, so the reversed log can only
    // come from the update order.
    root->setEnabled(false);
    EXPECT_EQ(eval("table.concat(order, ',')"), "child,root");
}

TEST_F(WidgetState, ComputedStatesFollowTheTreeAndTheManager)
{
    const auto parent = make("parent");
    const auto child = make("child");
    parent->addChild(child);

    // Hover and Pressed of plain widgets come from the manager; a disabled widget is not hovered.
    UIManagerTestPeer::setHovered(child);
    // The three peer calls only place the child in the manager's fields. Its bits stay as they
    // were until the matching updateState() calls below.
    UIManagerTestPeer::setPressed(child);
    UIManagerTestPeer::setDragging(child);
    child->updateState(Fw::WidgetState::Hover);
    child->updateState(Fw::WidgetState::Pressed);
    child->updateState(Fw::WidgetState::Dragging);
    EXPECT_TRUE(child->isHovered());
    EXPECT_TRUE(child->isPressed());
    EXPECT_TRUE(child->isDragging());
    EXPECT_TRUE(parent->isChildHovered());
    // Passing true also counts a hovered child, while the call without an argument asks about the
    // widget alone. The parent passes the first and fails the second.
    EXPECT_TRUE(parent->isHovered(true));
    EXPECT_FALSE(parent->isHovered());
    EXPECT_EQ(parent->getHoveredChild(), child);

    takeCalls();
    // The manager still names the child as hovered, so the cleared bit is due to the disabled
    // state alone.
    child->setEnabled(false);
    child->updateState(Fw::WidgetState::Hover);
    EXPECT_FALSE(child->isHovered());
    child->setEnabled(true);
    child->updateState(Fw::WidgetState::Hover);
    UIManagerTestPeer::setHovered(nullptr);
    child->updateState(Fw::WidgetState::Hover);
    EXPECT_FALSE(child->isHovered());
    UIManagerTestPeer::setHovered(child);
    child->updateState(Fw::WidgetState::Hover);
    // Enabling the child earlier may have left a request pending. Taking it now ensures that the
    // check below sees only the one raised by the next setEnabled(true).
    UIManagerTestPeer::takeHoverRequest();
    // Re-enabling a hovered widget asks for a later hover re-evaluation.
    child->setEnabled(false);
    child->setEnabled(true);
    EXPECT_TRUE(UIManagerTestPeer::takeHoverRequest());

    // HTML widgets take Hover and Pressed from the caller.
    const auto node = std::make_shared<HtmlNode>();
    const auto html = make("html");
    html->setHtmlNode(node);
    // No manager field points to this widget, so the hover can only come from the second argument.
    html->updateState(Fw::WidgetState::Hover, true);
    html->updateState(Fw::WidgetState::Pressed, true);
    EXPECT_TRUE(html->isHovered());
    EXPECT_TRUE(html->isPressed());
    html->updateState(Fw::WidgetState::Hover, false);
    EXPECT_FALSE(html->isHovered());

    // Checked, On and values that are no state bit are not computed.
    takeCalls();
    // The value 3 combines two bits and -1 sets all of them, so neither names a single state.
    // Passing true shows that the caller's value is not simply stored for a plain widget.
    for (const int value : {32, 64, -1, 3, 16384})
        child->updateState(static_cast<Fw::WidgetState>(value), true);
    EXPECT_FALSE(child->isChecked());
    EXPECT_FALSE(child->isOn());
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(WidgetState, MobileFollowsTheDeviceType)
{
    // The device is process-wide, so a copy is kept and put back before the checks, which leaves
    // other tests unaffected.
    const Platform::Device saved = g_platform.getDevice();
    const auto widget = make("widget");
    g_platform.setDevice({Platform::DeviceType::Mobile, saved.os});
    widget->updateState(Fw::WidgetState::Mobile);
    // The bit is saved here because the second update, after the device is restored, computes it
    // again.
    const bool onMobile = widget->hasState(Fw::WidgetState::Mobile);
    g_platform.setDevice(saved);
    widget->updateState(Fw::WidgetState::Mobile);
    EXPECT_TRUE(onMobile);
    // This expects the machine running the tests not to report itself as a mobile device.
    EXPECT_FALSE(widget->hasState(Fw::WidgetState::Mobile));
}

TEST_F(WidgetState, DestroyedWidgetsKeepTheirStates)
{
    const auto parent = make("parent");
    const auto child = make("child");
    parent->addChild(child);
    parent->focusChild(child, Fw::FocusReason::Programmatic);
    // The child was just focused, so these bits include a state that the later update would have
    // reason to recompute.
    const uint32_t states = child->getStates();
    child->destroy();
    // The local pointer keeps the object alive after destroy(), so the call is valid. It must
    // leave the bits alone, as a destroyed widget no longer follows the tree.
    child->updateState(Fw::WidgetState::Focus);
    EXPECT_EQ(child->getStates(), states);
}

} // namespace
