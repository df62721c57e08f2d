#include "engine/ui/UIWidget.h"

#include "tests/engine/ui/WidgetFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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
    const UIWidgetPtr root = g_ui.getRootWidget();
    ASSERT_EQ(g_ui.getMouseReceiver(), root);
    ASSERT_EQ(g_ui.getKeyboardReceiver(), root);
    const UIWidgetPtr w = add("W", root);
    const UIWidgetPtr other = add("other", root);
    w->grabMouse();
    other->ungrabMouse();
    EXPECT_EQ(g_ui.getMouseReceiver(), w);
    w->ungrabMouse();
    EXPECT_EQ(g_ui.getMouseReceiver(), root);

    w->grabKeyboard();
    other->grabKeyboard();
    EXPECT_EQ(g_ui.getKeyboardReceiver(), other);
    w->ungrabKeyboard();
    EXPECT_EQ(g_ui.getKeyboardReceiver(), other);
    other->ungrabKeyboard();
    EXPECT_EQ(g_ui.getKeyboardReceiver(), root);

    // A destroyed widget grabs nothing; a widget no shared pointer owns cannot grab at all.
    w->destroy();
    w->grabMouse();
    EXPECT_EQ(g_ui.getMouseReceiver(), root);
    UIWidget unowned;
    EXPECT_THROW(unowned.grabMouse(), std::bad_weak_ptr);
}

} // namespace

// A deep chain's enabled, active and visible states, checked at every level against a walk to
// the root after each change high up. Each child takes these states from its parent's bits, so a
// parent updated after its children, or a change that stops short of the chain's end, leaves a
// deep widget with stale states.
TEST_F(WidgetFocus, DeepChainStatesFollowChangesHighUp)
{
    constexpr int Depth = 3000;
    // The top of the chain has its own states computed, as a widget that was once added has.
    m_parent->setEnabled(false);
    m_parent->setEnabled(true);
    m_parent->setVisible(false);
    m_parent->setVisible(true);
    std::vector<UIWidgetPtr> chain{m_parent};
    for (int i = 1; i < Depth; ++i) {
        chain.push_back(make("level" + std::to_string(i)));
        chain[i - 1]->addChild(chain[i]);
        chain[i - 1]->focusChild(chain[i], Fw::FocusReason::Programmatic);
    }
    const UIWidgetPtr sibling = make("sibling");
    chain[9]->addChild(sibling);

    // The walk to the root, kept as running flags from the top of the chain down.
    const auto expectWalkedStates = [&] {
        bool enabled = true;
        bool visible = true;
        bool active = true;
        for (int level = 0; level < Depth; ++level) {
            const UIWidget& widget = *chain[level];
            const UIWidget* parent = level > 0 ? chain[level - 1].get() : nullptr;
            ASSERT_EQ(widget.getParent().get(), parent);
            enabled = enabled && widget.isExplicitlyEnabled();
            visible = visible && widget.isExplicitlyVisible();
            active = active && widget.isExplicitlyEnabled() && (!parent || parent->getFocusedChild() == chain[level]);
            ASSERT_EQ(widget.isEnabled(), enabled) << "level " << level;
            ASSERT_EQ(widget.isVisible(), visible) << "level " << level;
            ASSERT_EQ(widget.isActive(), active) << "level " << level;
        }
    };

    struct Step
    {
        const char* name;
        std::function<void()> change;
        bool deepEnabled, deepVisible, deepActive;
    };
    const std::vector<Step> steps = {
        {"built", [] {}, true, true, true},
        {"level 5 disabled", [&] { chain[5]->setEnabled(false); }, false, true, false},
        {"level 40 hidden", [&] { chain[40]->setVisible(false); }, false, false, false},
        {"level 5 enabled", [&] { chain[5]->setEnabled(true); }, true, false, true},
        {"level 9 focuses a sibling", [&] { chain[9]->focusChild(sibling, Fw::FocusReason::Programmatic); }, true,
         false, false},
        {"level 40 shown", [&] { chain[40]->setVisible(true); }, true, true, false},
        {"level 9 focuses the chain again",
         [&] { chain[9]->focusChild(chain[10], Fw::FocusReason::Programmatic); }, true, true, true},
        {"the root disabled", [&] { chain[0]->setEnabled(false); }, false, true, false},
        {"the root enabled", [&] { chain[0]->setEnabled(true); }, true, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        expectWalkedStates();
        EXPECT_EQ(chain.back()->isEnabled(), step.deepEnabled);
        EXPECT_EQ(chain.back()->isVisible(), step.deepVisible);
        EXPECT_EQ(chain.back()->isActive(), step.deepActive);
    }

    // A subtree moved under a disabled, hidden parent takes that parent's states at once.
    chain[1]->setEnabled(false);
    chain[1]->setVisible(false);
    const UIWidgetPtr moved = chain[2000];
    chain[1]->addChild(moved);
    EXPECT_TRUE(moved->isDisabled());
    EXPECT_TRUE(moved->isHidden());
    EXPECT_TRUE(chain.back()->isDisabled());
    EXPECT_TRUE(chain.back()->isHidden());
}

// A change high up a chain as deep as documents nest reaches its end without a native frame per
// level (a recursion would overflow the stack near 30k levels).
TEST_F(WidgetFocus, StatesReachTheEndOfAChainDeeperThanTheStack)
{
    constexpr int Depth = 60000;
    std::vector<UIWidgetPtr> chain{m_parent};
    chain.reserve(Depth);
    for (int i = 1; i < Depth; ++i) {
        chain.push_back(UIWidget::create());
        chain[i - 1]->addChild(chain[i]);
    }
    chain[1]->setVisible(false);
    chain[1]->setEnabled(false);
    EXPECT_TRUE(chain.back()->isHidden());
    EXPECT_TRUE(chain.back()->isDisabled());
    chain[1]->setVisible(true);
    chain[1]->setEnabled(true);
    EXPECT_TRUE(chain.back()->isVisible());
    EXPECT_TRUE(chain.back()->isEnabled());
    chain.front()->destroyChildren();
}
