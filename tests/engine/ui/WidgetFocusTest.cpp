#include "engine/ui/UIWidget.h"

#include "tests/engine/ui/WidgetFixture.h"

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

// A parent with children whose focus and enable events land in one script list.
class WidgetFocus : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        run("events = {}\n"
            "function record(widget)\n"
            "  widget.onFocusChange = function(self, focused, reason)\n"
            "    events[#events + 1] = self:getId() .. ' focus ' .. tostring(focused) .. ' ' .. reason end\n"
            "  widget.onChildFocusChange = function(self, focused, unfocused, reason)\n"
            "    local function id(w) return w and w:getId() or 'nil' end\n"
            "    events[#events + 1] = self:getId() .. ' child ' .. id(focused) .. ' ' .. id(unfocused) .. ' ' .. "
            "reason end\n"
            "  widget.onEnabled = function(self, enabled)\n"
            "    events[#events + 1] = self:getId() .. ' enabled ' .. tostring(enabled) end\n"
            "end");
        m_parent = add("parent", nullptr);
    }

    UIWidgetPtr add(const std::string& id, const UIWidgetPtr& parent)
    {
        UIWidgetPtr widget = make(id);
        g_lua.getGlobal("record");
        g_lua.pushObject(widget);
        g_lua.safeCall(1, 0);
        if (parent)
            parent->addChild(widget);
        return widget;
    }

    Strings takeEvents()
    {
        Strings taken;
        const int count = std::stoi(eval("#events"));
        for (int i = 1; i <= count; ++i)
            taken.push_back(eval("events[" + std::to_string(i) + "]"));
        run("events = {}");
        return taken;
    }

    UIWidgetPtr m_parent;
};

// Children A (focusable), B (not focusable), C (focusable, hidden), D (focusable).
class WidgetFocusOrder : public WidgetFocus
{
protected:
    void SetUp() override
    {
        WidgetFocus::SetUp();
        m_parent->setAutoFocusPolicy(Fw::AutoFocusPolicy::None);
        a = add("A", m_parent);
        b = add("B", m_parent);
        c = add("C", m_parent);
        d = add("D", m_parent);
        b->setFocusable(false);
        c->hide();
        takeEvents();
    }
    UIWidgetPtr a, b, c, d;
};

TEST_F(WidgetFocusOrder, NextAndPreviousSkipNonCandidatesAndWrapOnlyWhenRotating)
{
    m_parent->focusChild(a, Fw::FocusReason::Keyboard);
    m_parent->focusNextChild(Fw::FocusReason::Keyboard, true);
    EXPECT_EQ(m_parent->getFocusedChild(), d);
    m_parent->focusNextChild(Fw::FocusReason::Keyboard, true);
    EXPECT_EQ(m_parent->getFocusedChild(), a);
    m_parent->focusChild(d, Fw::FocusReason::Keyboard);
    m_parent->focusNextChild(Fw::FocusReason::Keyboard, false);
    EXPECT_EQ(m_parent->getFocusedChild(), d);

    m_parent->focusChild(a, Fw::FocusReason::Keyboard);
    m_parent->focusPreviousChild(Fw::FocusReason::Keyboard, false);
    EXPECT_EQ(m_parent->getFocusedChild(), a);
    m_parent->focusPreviousChild(Fw::FocusReason::Keyboard, true);
    EXPECT_EQ(m_parent->getFocusedChild(), d);

    m_parent->focusChild(nullptr, Fw::FocusReason::Keyboard);
    m_parent->focusNextChild(Fw::FocusReason::Keyboard, false);
    EXPECT_EQ(m_parent->getFocusedChild(), a);
    m_parent->focusChild(nullptr, Fw::FocusReason::Keyboard);
    m_parent->focusPreviousChild(Fw::FocusReason::Keyboard, false);
    EXPECT_EQ(m_parent->getFocusedChild(), d);
    // Rotating from no focused child starts at the first candidate of the direction.
    m_parent->focusChild(nullptr, Fw::FocusReason::Keyboard);
    m_parent->focusNextChild(Fw::FocusReason::Keyboard, true);
    EXPECT_EQ(m_parent->getFocusedChild(), a);
    m_parent->focusChild(nullptr, Fw::FocusReason::Keyboard);
    m_parent->focusPreviousChild(Fw::FocusReason::Keyboard, true);
    EXPECT_EQ(m_parent->getFocusedChild(), d);
}

// The new child is told first, then the old one, then the parent.
TEST_F(WidgetFocusOrder, FocusChangesAreToldNewOldThenParent)
{
    m_parent->focusChild(a, Fw::FocusReason::Programmatic);
    takeEvents();
    m_parent->focusChild(b, Fw::FocusReason::Mouse); // focusability is not required here
    EXPECT_EQ(takeEvents(), (Strings{"B focus true 0", "A focus false 0", "parent child B A 0"}));
    EXPECT_EQ(a->getLastFocusReason(), Fw::FocusReason::Mouse);
    EXPECT_EQ(b->getLastFocusReason(), Fw::FocusReason::Mouse);
    EXPECT_TRUE(b->isFocused());
    EXPECT_FALSE(a->isFocused());

    m_parent->focusChild(b, Fw::FocusReason::Mouse);
    EXPECT_TRUE(takeEvents().empty());
    m_parent->focusChild(nullptr, Fw::FocusReason::Keyboard);
    EXPECT_EQ(takeEvents(), (Strings{"B focus false 1", "parent child nil B 1"}));

    const auto stranger = make("stranger");
    LogCapture log;
    m_parent->focusChild(stranger, Fw::FocusReason::Mouse);
    EXPECT_EQ(countOccurrences(log.take(), "ERROR: attempt to focus an unknown child in a UIWidget"), 1u);
    EXPECT_EQ(m_parent->getFocusedChild(), nullptr);
}

TEST_F(WidgetFocusOrder, HidingOrUnfocusingTheFocusedChildMovesFocusBack)
{
    m_parent->focusChild(d, Fw::FocusReason::Programmatic);
    d->setVisible(false);
    EXPECT_EQ(m_parent->getFocusedChild(), a);
    d->setVisible(true);
    takeEvents();
    d->setVisible(true); // a second call does nothing
    EXPECT_TRUE(takeEvents().empty());

    m_parent->focusChild(d, Fw::FocusReason::Programmatic);
    d->setFocusable(false);
    EXPECT_EQ(m_parent->getFocusedChild(), a);

    // Turning focusability on focuses only under a policy and without a focused child.
    m_parent->focusChild(nullptr, Fw::FocusReason::Programmatic);
    d->setFocusable(true);
    EXPECT_EQ(m_parent->getFocusedChild(), nullptr);
    m_parent->setAutoFocusPolicy(Fw::AutoFocusPolicy::First);
    b->setFocusable(true);
    EXPECT_EQ(m_parent->getFocusedChild(), b);
}

TEST_F(WidgetFocus, RemovingTheFocusedChildRefocusesByPolicy)
{
    for (const Fw::AutoFocusPolicy policy :
         {Fw::AutoFocusPolicy::None, Fw::AutoFocusPolicy::First, Fw::AutoFocusPolicy::Last}) {
        SCOPED_TRACE(static_cast<int>(policy));
        const UIWidgetPtr parent = add("holder", nullptr);
        parent->setAutoFocusPolicy(policy);
        const UIWidgetPtr x = add("x", parent);
        const UIWidgetPtr y = add("y", parent);
        const UIWidgetPtr z = add("z", parent);
        add("w", parent)->setEnabled(false);
        parent->focusChild(y, Fw::FocusReason::Mouse);
        parent->removeChild(y);
        // The backwards search starts at the end, skipping the disabled w.
        EXPECT_EQ(parent->getFocusedChild(), policy == Fw::AutoFocusPolicy::None ? nullptr : z);
        EXPECT_FALSE(y->isFocused());
        parent->destroy();
    }
}

TEST_F(WidgetFocus, RecursiveFocusClimbsToTheRoot)
{
    const UIWidgetPtr window = add("window", m_parent);
    const UIWidgetPtr panel = add("panel", window);
    const UIWidgetPtr edit = add("edit", panel);
    add("other", m_parent);
    m_parent->focusChild(m_parent->getChildById("other"), Fw::FocusReason::Programmatic);
    panel->setFocusable(false);
    takeEvents();

    edit->recursiveFocus(Fw::FocusReason::Keyboard);
    EXPECT_EQ(panel->getFocusedChild(), edit);
    EXPECT_EQ(m_parent->getFocusedChild(), window);
    EXPECT_TRUE(edit->isFocused());
    EXPECT_FALSE(panel->isFocused());
    // The root's chain is not all focused (panel is not), so only window is active below it.
    EXPECT_TRUE(window->isActive());
    EXPECT_FALSE(edit->isActive());
}

TEST_F(WidgetFocus, LocksEnableOneChildAndStack)
{
    const UIWidgetPtr v = add("V", m_parent);
    const UIWidgetPtr w = add("W", m_parent);
    const UIWidgetPtr x = add("X", m_parent);
    m_parent->focusChild(nullptr, Fw::FocusReason::Programmatic);
    takeEvents();

    m_parent->lockChild(w);
    EXPECT_EQ(takeEvents(), (Strings{"V enabled false", "X enabled false", "W focus true 2", "parent child W nil 2"}));
    EXPECT_TRUE(v->isDisabled());
    EXPECT_TRUE(x->isDisabled());
    EXPECT_TRUE(w->isEnabled());

    m_parent->lockChild(x);
    EXPECT_EQ(takeEvents(), (Strings{"W enabled false", "X enabled true", "X focus true 2", "W focus false 2",
                                     "parent child X W 2"}));
    m_parent->unlockChild(x);
    EXPECT_EQ(takeEvents(), (Strings{"W enabled true", "X enabled false", "W focus true 2", "X focus false 2",
                                     "parent child W X 2"}));
    m_parent->unlockChild(w);
    EXPECT_EQ(takeEvents(), (Strings{"V enabled true", "X enabled true"}));
    EXPECT_TRUE(m_parent->getLockedChildren().empty());

    m_parent->lockChild(w);
    m_parent->lockChild(w);
    EXPECT_EQ(m_parent->getLockedChildren().size(), 1u);
    w->unlock();
    takeEvents();

    // A child disabled before any lock is enabled when the last lock goes.
    v->setEnabled(false);
    x->lock();
    x->unlock();
    EXPECT_TRUE(v->isExplicitlyEnabled());

    LogCapture log;
    const auto stranger = make("stranger");
    m_parent->lockChild(stranger);
    m_parent->unlockChild(stranger);
    EXPECT_EQ(countOccurrences(log.take(), "ERROR: cannot find child"), 2u);
}

TEST_F(WidgetFocus, RemovingALockedChildUnlocksItsSiblings)
{
    const UIWidgetPtr v = add("V", m_parent);
    const UIWidgetPtr w = add("W", m_parent);
    m_parent->lockChild(w);
    m_parent->removeChild(w);
    EXPECT_TRUE(v->isExplicitlyEnabled());
    EXPECT_TRUE(m_parent->getLockedChildren().empty());
}

TEST_F(WidgetFocus, GrabsDoNotStackAndOnlyTheReceiverUngrabs)
{
    m_root = m_parent;
    m_mouseReceiver = m_keyboardReceiver = m_root;
    const UIWidgetPtr w = add("W", m_root);
    const UIWidgetPtr other = add("other", m_root);
    w->grabMouse();
    other->ungrabMouse();
    EXPECT_EQ(m_mouseReceiver, w);
    w->ungrabMouse();
    EXPECT_EQ(m_mouseReceiver, m_root);

    w->grabKeyboard();
    other->grabKeyboard();
    EXPECT_EQ(m_keyboardReceiver, other);
    w->ungrabKeyboard();
    EXPECT_EQ(m_keyboardReceiver, other);
    other->ungrabKeyboard();
    EXPECT_EQ(m_keyboardReceiver, m_root);

    // A destroyed widget grabs nothing; a widget no shared pointer owns cannot grab at all.
    w->destroy();
    w->grabMouse();
    EXPECT_EQ(m_mouseReceiver, m_root);
    UIWidget unowned;
    EXPECT_THROW(unowned.grabMouse(), std::bad_weak_ptr);
}

} // namespace
