// Focus, locks, grabs and the states of UIWidget.
#include "engine/ui/UIWidget.h"

#include "engine/core/Logger.h"
#include "engine/core/Platform.h"
#include "engine/script/LuaEvents.h"
#include "engine/ui/UIManager.h"

#include <algorithm>
#include <vector>

// Focus

void UIWidget::focusChild(const UIWidgetPtr& child, Fw::FocusReason reason)
{
    // Two nulls are equal as well, so clearing a focus that is already empty raises nothing. A
    // null child otherwise passes and takes the focus from the old child.
    if (isDestroyed() || child == m_focusedChild)
        return;
    if (child && !hasChild(child)) {
        g_logger.error("attempt to focus an unknown child in a UIWidget");
        return;
    }

    // Held through the notifications, since the next assignment drops this widget's own reference.
    // That assignment must come before any updateState: the Focus and Active bits are computed by
    // comparing a child with its parent's m_focusedChild.
    const UIWidgetPtr oldFocused = m_focusedChild;
    m_focusedChild = child;

    // The gain is announced before the loss, so a handler of the new child runs while the old one
    // still carries its Focus bit.
    if (child) {
        child->setLastFocusReason(reason);
        child->updateState(Fw::WidgetState::Focus);
        child->updateState(Fw::WidgetState::Active);
        child->onFocusChange(true, reason);
    }
    if (oldFocused) {
        oldFocused->setLastFocusReason(reason);
        oldFocused->updateState(Fw::WidgetState::Focus);
        oldFocused->updateState(Fw::WidgetState::Active);
        oldFocused->onFocusChange(false, reason);
    }
    onChildFocusChange(child, oldFocused, reason);
}

bool UIWidget::isFocusCandidate(const UIWidgetPtr& child)
{
    // Enabled is judged by the child's own flag, so a disabled ancestor alone does not rule a
    // child out.
    return child->isFocusable() && child->isExplicitlyEnabled() && !child->isHidden();
}

namespace {

// The first focus candidate after the focused child in [begin, end): with rotation the search
// wraps around to the start and never answers the focused child itself; without it, it stops at
// the end (and finds nothing when the focused child is not in the range).
template<typename It, typename Candidate>
UIWidgetPtr findFocusCandidate(It begin, It end, const UIWidgetPtr& focused, bool rotate, Candidate isCandidate)
{
    const auto first = [&](It from, It to) -> UIWidgetPtr {
        for (; from != to; ++from)
            if (*from != focused && isCandidate(*from))
                return *from;
        return nullptr;
    };
    // With children A, B, C, D and C focused, a rotating search tries D, then A, then B. Without
    // rotation it tries D only.
    const It at = focused ? std::find(begin, end, focused) : begin;
    // The scan may begin at the focused child itself, because the lambda skips it. A focused child
    // missing from the range leaves the empty range [end, end).
    if (!rotate)
        return first(at, end);
    // Nothing to start after, so the whole range is searched once. This also keeps std::next below
    // from stepping past the end.
    if (!focused || at == end)
        return first(begin, end);
    if (UIWidgetPtr after = first(std::next(at), end))
        return after;
    return first(begin, at);
}

} // namespace

void UIWidget::focusNextChild(Fw::FocusReason reason, bool rotate)
{
    if (isDestroyed())
        return;
    const UIWidgetPtr candidate =
        findFocusCandidate(m_children.begin(), m_children.end(), m_focusedChild, rotate, isFocusCandidate);
    // The null test matters: passing a null candidate on would clear the focus instead of leaving
    // it where it is.
    if (candidate && candidate != m_focusedChild)
        focusChild(candidate, reason);
}

void UIWidget::focusPreviousChild(Fw::FocusReason reason, bool rotate)
{
    if (isDestroyed())
        return;
    // Reverse iterators turn the same search around: with A, B, C, D and B focused, rotation tries
    // A, then D, then C.
    const UIWidgetPtr candidate =
        findFocusCandidate(m_children.rbegin(), m_children.rend(), m_focusedChild, rotate, isFocusCandidate);
    if (candidate && candidate != m_focusedChild)
        focusChild(candidate, reason);
}

void UIWidget::focus()
{
    if (isDestroyed() || !isFocusable() || !m_parent)
        return;
    // Focus is kept by the parent, one focused child for each, so this changes the focus among
    // siblings only; recursiveFocus carries it up the tree.
    m_parent->focusChild(selfPointer(), Fw::FocusReason::Programmatic);
}

// Works from the widget upwards. A widget focused under a parent that is not active yet stays
// without its Active bit until an ancestor's change walks back down through updateState.
void UIWidget::recursiveFocus(Fw::FocusReason reason)
{
    if (isDestroyed() || !m_parent)
        return;
    // Held: focus notifications may drop the parent link.
    const UIWidgetPtr parent = m_parent;
    // A widget that cannot take focus is passed over, but the climb goes on to its ancestors.
    if (isFocusable())
        parent->focusChild(selfPointer(), reason);
    parent->recursiveFocus(reason);
}

void UIWidget::setFocusable(bool focusable)
{
    if (hasProp(PropFocusable) == focusable)
        return;
    // Stored before the focus moves, because focus() below refuses a widget whose flag is not set
    // yet.
    setProp(PropFocusable, focusable);
    if (!m_parent)
        return;
    if (!focusable) {
        if (isFocused())
            m_parent->focusPreviousChild(Fw::FocusReason::Programmatic, true);
    } else if (!m_parent->m_focusedChild && m_parent->m_autoFocusPolicy != Fw::AutoFocusPolicy::None) {
        focus();
    }
}

void UIWidget::onFocusChange(bool focused, Fw::FocusReason reason)
{
    callLuaField("onFocusChange", focused, reason);
}

void UIWidget::onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild,
                                  Fw::FocusReason reason)
{
    callLuaField("onChildFocusChange", focusedChild, unfocusedChild, reason);
}

// Locks

void UIWidget::setChildEnabledByLock(const UIWidgetPtr& child, bool enabled)
{
    // A child already in the wanted state gets no state update and no "onEnabled" call, so
    // applying the same lock twice is silent.
    if (child->hasProp(PropEnabled) == enabled)
        return;
    // The flag goes first, as both state updates compute from the child's own enabled flag.
    child->setProp(PropEnabled, enabled);
    child->updateState(Fw::WidgetState::Disabled);
    child->updateState(Fw::WidgetState::Active);
    child->callLuaField("onEnabled", enabled);
}

// Enables the locked child and disables all its siblings. It leaves m_lockedChildren alone; the
// callers keep that list.
void UIWidget::applyLock(const UIWidgetPtr& lockedChild)
{
    // A copy: an "onEnabled" handler may change the children.
    for (const UIWidgetPtr& child : getChildren())
        setChildEnabledByLock(child, child == lockedChild);
}

void UIWidget::lockChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child)
        return;
    if (!hasChild(child)) {
        g_logger.traceError("cannot find child");
        return;
    }
    // Locking a locked child again moves it to the front without a duplicate entry: with locks [A,
    // B], locking B leaves [A] here and [B, A] at the end. The unlock applies A's lock on the way,
    // so handlers may see that step.
    if (isChildLocked(child))
        unlockChild(child);

    applyLock(child);
    // The newest lock goes first. (Appended and rotated: an insert at the front of a vector that
    // may be empty makes GCC 12 warn of a null dereference that cannot happen.)
    m_lockedChildren.push_back(child);
    // With locks [B, A], locking C appends to [B, A, C] and rotates to [C, B, A].
    std::rotate(m_lockedChildren.begin(), m_lockedChildren.end() - 1, m_lockedChildren.end());
    if (child->isFocusable())
        focusChild(child, Fw::FocusReason::Programmatic);
}

// Any lock may be removed, not just the newest. With [C, B, A], unlocking C hands the lock to B,
// while unlocking A keeps C in force.
void UIWidget::unlockChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child)
        return;
    if (!hasChild(child)) {
        g_logger.traceError("cannot find child");
        return;
    }
    const auto it = std::find(m_lockedChildren.begin(), m_lockedChildren.end(), child);
    if (it == m_lockedChildren.end())
        return;
    m_lockedChildren.erase(it);

    if (!m_lockedChildren.empty()) {
        // Copied rather than referenced, since "onEnabled" handlers run by applyLock may lock or
        // unlock and so change the vector.
        const UIWidgetPtr lockedChild = m_lockedChildren.front();
        applyLock(lockedChild);
        if (lockedChild->isFocusable())
            focusChild(lockedChild, Fw::FocusReason::Programmatic);
        return;
    }
    // The last lock is gone. Flags from before the locking are not remembered, so each child ends
    // up enabled.
    for (const UIWidgetPtr& sibling : getChildren())
        setChildEnabledByLock(sibling, true);
}

void UIWidget::lock()
{
    if (!isDestroyed() && m_parent)
        m_parent->lockChild(selfPointer());
}

void UIWidget::unlock()
{
    if (!isDestroyed() && m_parent)
        m_parent->unlockChild(selfPointer());
}

bool UIWidget::isChildLocked(const UIWidgetPtr& child) const
{
    return std::find(m_lockedChildren.begin(), m_lockedChildren.end(), child) != m_lockedChildren.end();
}

// Grabs

void UIWidget::grabMouse()
{
    const UIWidgetPtr self = selfPointer();
    if (!isDestroyed())
        g_ui.setMouseReceiver(self);
}

void UIWidget::ungrabMouse()
{
    const UIWidgetPtr self = selfPointer();
    // Only the current receiver gives the mouse back to the root, so a late ungrab does not end a
    // grab that another widget has taken since. There is no destroyed check: a destroyed widget
    // can still release its grab.
    if (g_ui.getMouseReceiver() == self)
        g_ui.setMouseReceiver(g_ui.getRootWidget());
}

void UIWidget::grabKeyboard()
{
    const UIWidgetPtr self = selfPointer();
    if (!isDestroyed())
        g_ui.setKeyboardReceiver(self);
}

void UIWidget::ungrabKeyboard()
{
    const UIWidgetPtr self = selfPointer();
    // As with the mouse, the root takes over only if this widget is still the receiver.
    if (g_ui.getKeyboardReceiver() == self)
        g_ui.setKeyboardReceiver(g_ui.getRootWidget());
}

// States

// A widget with a parent holds these states as bits kept current from the root down. One without a
// parent may never have had its states computed (a root is made once and never added), so its own
// flags stand in for its bit.
bool UIWidget::inheritedState(Fw::WidgetState state) const
{
    if (m_parent)
        return hasState(state);
    // A parentless widget is active whenever it is enabled: it has no parent that could focus it.
    switch (state) {
    case Fw::WidgetState::Active:
        return isExplicitlyEnabled();
    case Fw::WidgetState::Disabled:
        return !isExplicitlyEnabled();
    case Fw::WidgetState::Hidden:
        return !isExplicitlyVisible();
    default:
        return hasState(state);
    }
}

void UIWidget::updateAllStates()
{
    // Tries the single bits 1, 2, 4 and so on; storeState turns down those it does not compute.
    for (int bit = 0; bit < Fw::WidgetStateCount; ++bit)
        updateState(static_cast<Fw::WidgetState>(1 << bit));
}

// newStatus matters only for Hover and Pressed on a widget with an HTML node. Every other state is
// worked out from the widget, its parent or the managers.
void UIWidget::updateState(Fw::WidgetState state, bool newStatus)
{
    uint32_t oldStates = 0;
    bool updateChildren = false;
    if (!storeState(state, newStatus, oldStates, updateChildren))
        return;
    if (!updateChildren) {
        finishStateChange(state, oldStates);
        return;
    }

    // An inherited state reaches the whole subtree over an explicit stack, since documents nest
    // deeper than native frames allow. Each widget stores its bit before its children read it, and
    // its style and handlers run after theirs.
    struct Level
    {
        UIWidgetPtr widget;
        // A snapshot, so the index stays valid when handlers of finished descendants add or remove
        // children.
        std::vector<UIWidgetPtr> children;
        size_t next;
        uint32_t oldStates;
    };
    std::vector<Level> levels;
    levels.push_back({selfPointer(), m_children, 0, oldStates});
    // For R with children A and B, and a1 under A, where each bit changes, the bits are stored in
    // the order R, A, a1, B and the handlers run in the order a1, A, B, R. A child whose bit stays
    // the same is not descended into, as nothing below it would inherit a change.
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next < level.children.size()) {
            const UIWidgetPtr child = level.children[level.next++];
            uint32_t childOld = 0;
            bool childFollows = false;
            if (!child->storeState(state, false, childOld, childFollows))
                continue;
            if (childFollows)
                levels.push_back({child, child->m_children, 0, childOld});
            else
                child->finishStateChange(state, childOld);
            continue;
        }
        // Taken out before the pop, which destroys the level and ends the reference to it. The
        // handlers then run with the stack already consistent.
        const UIWidgetPtr widget = std::move(level.widget);
        const uint32_t widgetOld = level.oldStates;
        levels.pop_back();
        widget->finishStateChange(state, widgetOld);
    }
}

// Stores the bit without running styles or handlers. True means the state was computed, not that
// it changed: finishStateChange finds that out from oldStates. updateChildren is set only for a
// changed Active, Disabled or Hidden.
bool UIWidget::storeState(Fw::WidgetState state, bool newStatus, uint32_t& oldStates, bool& updateChildren)
{
    if (isDestroyed() || state == Fw::WidgetState::Invalid)
        return false;

    const bool oldStatus = hasState(state);
    bool status = false;
    updateChildren = false;
    switch (state) {
    case Fw::WidgetState::Active:
        // The parent's state already holds the walk to the root: it is updated before its children are.
        status = isExplicitlyEnabled() &&
                 (!m_parent || (m_parent->m_focusedChild.get() == this && m_parent->inheritedState(state)));
        updateChildren = status != oldStatus;
        break;
    case Fw::WidgetState::Focus:
        status = m_parent && m_parent->m_focusedChild.get() == this;
        break;
    case Fw::WidgetState::Hover:
        // A widget with an HTML node takes the caller's word; others are compared with the widget
        // the UI manager tracks.
        if (m_htmlNode)
            status = newStatus;
        else
            status = g_ui.getHoveredWidget().get() == this && isEnabled();
        break;
    case Fw::WidgetState::Pressed:
        if (m_htmlNode)
            status = newStatus;
        else
            status = g_ui.getPressedWidget().get() == this;
        break;
    case Fw::WidgetState::Disabled:
        status = !isExplicitlyEnabled() || (m_parent && m_parent->inheritedState(state));
        updateChildren = status != oldStatus;
        break;
    case Fw::WidgetState::First:
        // Child indexes count from 1. Of four children, 1 is First, 2 and 3 are Middle, 4 is Last,
        // and 1 and 3 are Alternate; an only child is both First and Last.
        status = m_parent && m_childIndex == 1;
        break;
    case Fw::WidgetState::Middle:
        status = !m_parent || (m_childIndex != 1 && m_childIndex != m_parent->getChildCount());
        break;
    case Fw::WidgetState::Last:
        status = m_parent && m_childIndex == m_parent->getChildCount();
        break;
    case Fw::WidgetState::Alternate:
        status = m_parent && m_childIndex % 2 == 1;
        break;
    case Fw::WidgetState::Dragging:
        status = g_ui.getDraggingWidget().get() == this;
        break;
    case Fw::WidgetState::Hidden:
        status = !isExplicitlyVisible() || (m_parent && m_parent->inheritedState(state));
        updateChildren = status != oldStatus;
        break;
    case Fw::WidgetState::Mobile:
        status = g_platform.isMobile();
        break;
    default:
        // Checked, On and anything that is not a state bit are not computed here.
        return false;
    }

    const uint32_t bit = static_cast<uint32_t>(state);
    oldStates = m_states;
    if (status)
        m_states |= bit;
    else
        m_states &= ~bit;
    return true;
}

void UIWidget::finishStateChange(Fw::WidgetState state, uint32_t oldStates)
{
    if (m_states == oldStates)
        return;

    // The style is refreshed before the notifications, so visibility handlers meet the widget with
    // its new look.
    updateStyle();

    const bool status = hasState(state);
    // The bit says hidden while the callback wants visible, hence the negation. The other branch
    // covers a hovered widget that becomes enabled again: Hover depends on being enabled, so the
    // hovered widget is looked up anew.
    if (state == Fw::WidgetState::Hidden)
        onVisibilityChange(!status);
    else if (state == Fw::WidgetState::Disabled && !status && isHovered())
        g_ui.updateHoveredWidget(false);
}
