/*
 * Keeps the widget tree and the properties widgets share. A parent holds its children in an
 * ordered list, and each child stores a link back and its 1-based place, so methods that change
 * the list also keep the indexes, the id map, the mirrored Lua fields and the HTML nodes in step.
 * addChild, removeChild and setParent call one another, and the order in which list, index and
 * link change ends that recursion. Destruction cuts links on the way down and notifies on the way
 * up. Property setters store a value, then request a repaint, a layout or a rebuild where one is
 * needed.
 */
#include "engine/ui/UIWidget.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FontManager.h"
#include "engine/html/HtmlNode.h"
#include "engine/resources/ModuleManager.h"
#include "engine/script/LuaEvents.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIAnchorLayout.h"
#include "engine/ui/UIManager.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// Incremented before use, so the first widget is "widget1". Being atomic, it gives distinct
// numbers even to widgets constructed at the same time.
std::atomic<uint64_t> g_widgetIdCounter{0};

// Room for 256 bytes in each array of a new coordinate buffer.
constexpr size_t kReservedCoordFloats = 256 / sizeof(float);

// Sources of the script libraries whose helpers create widgets on a caller's behalf.
bool isLibrarySource(const std::string& source)
{
    // Matched anywhere in the source name, so the directory in front does not matter. "[C]" is
    // what Lua reports for a native function.
    for (const char* library : {"corelib", "gamelib", "game_bot/functions/ui", "[C]"})
        if (source.find(library) != std::string::npos)
            return true;
    return false;
}

// The first script up the call stack that lies outside the libraries, searched up to level 7.
std::string creatorSource()
{
    std::string source = g_lua.getSource(2);
    // If level 2 is a library and level 3 a game script, the result is level 3. If the levels
    // searched are all libraries, the outermost one reached is returned.
    for (int level = 3; level <= 7; ++level) {
        if (!isLibrarySource(source))
            break;
        std::string outer = g_lua.getSource(level);
        // An outer source this short is not taken over; the last longer one stays the answer.
        if (outer.size() < 4)
            break;
        source = std::move(outer);
    }
    return source;
}

// Keeps the draw order within 0 to 4: an order of 9 is stored as 4.
uint8_t clampDrawOrder(uint8_t order)
{
    return std::min<uint8_t>(order, 4);
}

} // namespace

UIWidget::UIWidget()
{
    // Read during construction, while the script that creates the widget is still on the call
    // stack.
    m_source = creatorSource();
    m_flags = PropEnabled | PropVisible | PropFocusable | PropFirstOnStyle;
    // The click timer starts stopped: no click has happened yet.
    m_clickTimer.stop();
    m_id = "widget" + std::to_string(++g_widgetIdCounter);
    m_font = g_fonts.getDefaultWidgetFont();
    m_imageCoordsBuffer = std::make_shared<CoordsBuffer>(kReservedCoordFloats);
    m_textCoordsBuffer = std::make_shared<CoordsBuffer>(kReservedCoordFloats);
}

UIWidget::~UIWidget() = default;

UIWidgetPtr UIWidget::create()
{
    return std::make_shared<UIWidget>();
}

// Tree and lifecycle

void UIWidget::addChild(const UIWidgetPtr& child)
{
    if (!child) {
        g_logger.traceWarning("attempt to add a null child into a UIWidget");
        return;
    }
    if (child->isDestroyed()) {
        g_logger.traceWarning("attempt to add a destroyed child into a UIWidget");
        return;
    }
    if (hasChild(child)) {
        g_logger.traceWarning("attempt to add a child again into a UIWidget");
        return;
    }

    // The child leaves its old parent first, while its index still names its place there.
    if (const UIWidgetPtr oldParent = child->m_parent; oldParent && oldParent.get() != this)
        oldParent->removeChild(child);

    // Fetched before the new child is appended, since afterwards index -1 would name the new
    // child.
    const UIWidgetPtr oldLastChild = getChildByIndex(-1);

    m_children.push_back(child);
    childrenChanged();
    m_childrenById[child->getId()] = child;
    // The list and the index must be set before setParent: it asks hasChild, which reads both, and
    // would call addChild again if the child could not be found.
    child->m_childIndex = static_cast<int32_t>(m_children.size());
    child->setParent(selfPointer());

    // A widget gets an anchor layout with its first child unless another layout was set before.
    if (!m_layout)
        m_layout = std::make_shared<UIAnchorLayout>(selfPointer());
    m_layout->addWidget(child);

    if (m_htmlNode && child->m_htmlNode) {
        attachHtmlNode(child, m_htmlNode->children.size());
        refreshHtml(false);
        // A new row or cell changes the grid and the column count of the table around it.
        scheduleEnclosingTable();
    }

    if (!child->isDestroyed())
        child->updateAllStates();

    // Generated ids are not mirrored, so a parent's Lua fields name only the children that were
    // given an id.
    if (child->hasProp(PropCustomId))
        mirrorChildField(child);

    // Appending moves no other child, so only the former last one can change between last and
    // middle, and the whole list need not be refreshed.
    if (oldLastChild) {
        oldLastChild->updateState(Fw::WidgetState::Middle);
        oldLastChild->updateState(Fw::WidgetState::Last);
    }

    g_ui.onWidgetAppear(child);
}

void UIWidget::insertChild(int index, const UIWidgetPtr& child)
{
    if (!child) {
        g_logger.traceWarning("attempt to insert a null child into a UIWidget");
        return;
    }
    // Refused like addChild does: a destroyed widget must not re-enter a tree.
    if (child->isDestroyed()) {
        g_logger.traceWarning("attempt to insert a destroyed child into a UIWidget");
        return;
    }
    if (hasChild(child)) {
        g_logger.traceWarning("attempt to insert a child again into a UIWidget");
        return;
    }

    // Indexes from 1 up count from the front, the others from the end. With 3 children, index 2
    // gives position 1, 0 appends at 3, -1 goes before the last at 2, and -9 is held at 0.
    const int count = getChildCount();
    int position;
    if (index >= 1)
        position = std::min(index - 1, count);
    else
        position = std::max(index + count, 0);

    // The child leaves its old parent first, while its index still names its place there.
    if (const UIWidgetPtr oldParent = child->m_parent; oldParent && oldParent.get() != this)
        oldParent->removeChild(child);

    m_children.insert(m_children.begin() + position, child);
    childrenChanged();
    m_childrenById[child->getId()] = child;
    // Children from the insertion point on have moved by one place. This comes before setParent
    // for the same reason as in addChild.
    renumberChildren(static_cast<size_t>(position), m_children.size() - 1);
    child->setParent(selfPointer());

    if (!m_layout)
        m_layout = std::make_shared<UIAnchorLayout>(selfPointer());
    m_layout->addWidget(child);

    if (m_htmlNode && child->m_htmlNode) {
        attachHtmlNode(child, std::min(static_cast<size_t>(position), m_htmlNode->children.size()));
        refreshHtml(true);
        scheduleEnclosingTable();
    }

    if (!child->isDestroyed())
        child->updateAllStates();

    // An insertion can change the first, last and alternate states of several siblings, so all of
    // them are refreshed, in a deferred pass.
    updateChildrenIndexStates();
    g_ui.onWidgetAppear(child);
}

void UIWidget::removeChild(const UIWidgetPtr& child)
{
    if (!hasChild(child)) {
        g_logger.traceError("attempt to remove an unknown child from a UIWidget");
        return;
    }
    // Held to the end: the child may lose its last other owner here.
    const UIWidgetPtr removed = child;

    // Focus and lock are given up while the child is still in the list, so the handlers see a
    // consistent tree.
    bool focusLost = false;
    if (m_focusedChild == removed) {
        focusChild(nullptr, Fw::FocusReason::Programmatic);
        focusLost = true;
    }
    if (isChildLocked(removed))
        unlockChild(removed);

    // Focus and lock handlers may have moved the child meanwhile.
    if (!hasChild(removed))
        return;
    // Read again after those handlers, because the child's place may have changed.
    const size_t position = static_cast<size_t>(removed->m_childIndex - 1);
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
    childrenChanged();
    m_childrenById.erase(removed->getId());
    if (position < m_children.size())
        renumberChildren(position, m_children.size() - 1);
    // With index -1 hasChild answers no, so the setParent call below does not come back into
    // removeChild.
    removed->m_childIndex = -1;

    removed->setParent(nullptr);

    if (m_layout)
        m_layout->removeWidget(removed);

    if (m_htmlNode && removed->m_htmlNode) {
        detachHtmlNode(removed);
        // The nodes from the vacated position on have new neighbours, so the change is reported
        // from there.
        childListChanged(position);
        refreshHtml(true);
    }

    if (removed->hasProp(PropCustomId))
        clearChildField(removed->getId());

    if (!removed->isDestroyed())
        removed->updateAllStates();

    updateChildrenIndexStates();

    // Focus moves on only if the removed child had it and no handler has already focused another
    // child.
    if (m_autoFocusPolicy != Fw::AutoFocusPolicy::None && focusLost && !m_focusedChild)
        focusPreviousChild(Fw::FocusReason::Programmatic, true);

    g_ui.onWidgetAppear(removed);
}

void UIWidget::removeChildByIndex(unsigned index)
{
    // A larger value would turn negative in the cast, and getChildByIndex counts negative indexes
    // from the end, so the wrong child would go. Index 0 finds no child.
    if (index > static_cast<unsigned>(INT32_MAX))
        return;
    if (const UIWidgetPtr child = getChildByIndex(static_cast<int>(index)))
        removeChild(child);
}

void UIWidget::removeChildren()
{
    // Held in a local so that the same layout is switched off and on again, even if the widget's
    // own pointer changes during the loop.
    const UILayoutPtr layout = m_layout;
    if (layout)
        layout->disableUpdates();

    // Cleared up front, so that removeChild does not run its focus and unlock steps for child
    // after child.
    m_focusedChild = nullptr;
    m_lockedChildren.clear();
    while (!m_children.empty())
        removeChild(m_children.front());

    if (layout)
        layout->enableUpdates();
}

void UIWidget::destroyChildren()
{
    const UILayoutPtr layout = m_layout;
    if (layout)
        layout->disableUpdates();

    // removeChild is bypassed here, so the focus, the locks and the id map are emptied by hand.
    m_focusedChild = nullptr;
    m_lockedChildren.clear();
    m_childrenById.clear();

    // Taken from the back, where removing moves nothing; destroyed in the order of the list.
    std::reverse(m_children.begin(), m_children.end());
    childrenChanged();
    while (!m_children.empty()) {
        const UIWidgetPtr child = m_children.back();
        m_children.pop_back();
        childrenChanged();
        // The child is already out of the list, so setParent only clears the link. destroy then
        // finds no parent and skips the removal too.
        child->setParent(nullptr);
        if (layout)
            layout->removeWidget(child);
        child->destroy();
        child->m_childIndex = -1;
        if (child->hasProp(PropCustomId))
            clearChildField(child->getId());
    }

    if (layout)
        layout->enableUpdates();
}

bool UIWidget::hasChild(const UIWidgetPtr& child) const
{
    // The child's parent link and index answer it: no scan over the children.
    if (!child || child->m_parent.get() != this)
        return false;
    // Depends on m_childIndex being the current 1-based place, so code that moves children must
    // renumber them before anything asks. The range test covers -1, the index of a widget outside
    // a list.
    const int32_t index = child->m_childIndex;
    return index >= 1 && static_cast<size_t>(index) <= m_children.size() &&
           m_children[static_cast<size_t>(index - 1)] == child;
}

void UIWidget::setParent(const UIWidgetPtr& parent)
{
    if (parent == m_parent)
        return;

    const UIWidgetPtr self = selfPointer();
    // When the call comes from removeChild the child is already out of the list, hasChild says no,
    // and nothing is removed twice.
    if (const UIWidgetPtr oldParent = m_parent; oldParent && oldParent->hasChild(self))
        oldParent->removeChild(self);

    m_parent = nullptr;
    if (parent) {
        // The link is set before addChild, whose own call to setParent then finds the parent
        // unchanged and returns at once.
        m_parent = parent;
        if (!parent->hasChild(self))
            parent->addChild(self);
    }
}

void UIWidget::destroy()
{
    if (isDestroyed())
        g_logger.warning("attempt to destroy widget '{}' ({}) two times", m_id, m_source);

    // Keeps the widget alive through the rest of the method, since the parent's list may hold its
    // last other reference.
    const UIWidgetPtr self = selfPointer();
    // Set before the parent lets go, so that removeChild does not refresh the states of a widget
    // that is going away.
    setProp(PropDestroyed, true);

    if (const UIWidgetPtr parent = m_parent)
        parent->removeChild(self);

    internalDestroy();
}

void UIWidget::internalDestroy()
{
    // Depth first over an explicit stack: trees built from documents nest far deeper than native
    // frames allow. Each widget lets go of its links on the way down and is told of its
    // destruction once all its children have been.
    struct Level
    {
        UIWidgetPtr widget;
        // Index of the next child to enter. For a root with children A and B, where A holds C,
        // links are released in the order root, A, C, B and the destruction finishes in the order
        // C, A, B, root.
        size_t next;
    };
    releaseLinksForDestroy();
    std::vector<Level> levels;
    levels.push_back({selfPointer(), 0});
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next < level.widget->m_children.size()) {
            // The index advances before the push, because push_back may move the vector's storage
            // and leave the level reference dangling.
            UIWidgetPtr child = level.widget->m_children[level.next++];
            child->releaseLinksForDestroy();
            levels.push_back({std::move(child), 0});
            continue;
        }
        // Taken out before the level is popped, so that the widget lives until finishDestroy
        // returns.
        const UIWidgetPtr widget = std::move(level.widget);
        levels.pop_back();
        widget->finishDestroy();
    }
}

// Leaves m_children in place on purpose: internalDestroy still walks that list, and finishDestroy
// clears it afterwards.
void UIWidget::releaseLinksForDestroy()
{
    setProp(PropDestroyed, true);
    setProp(PropVisible, false);
    setProp(PropEnabled, false);

    m_focusedChild = nullptr;

    if (m_layout) {
        // The layout may still be held elsewhere, as destroyChildren does, so it is told to forget
        // this widget before the pointer is dropped.
        m_layout->setParent(nullptr);
        m_layout = nullptr;
    }

    m_parent = nullptr;
    m_lockedChildren.clear();
    m_childrenById.clear();
}

void UIWidget::finishDestroy()
{
    m_children.clear();
    childrenChanged();

    // Moved out first: a callback may touch the widget again.
    auto callbacks = std::move(m_onDestroyCallbacks);
    m_onDestroyCallbacks.clear();
    for (auto& [name, callback] : callbacks)
        if (callback)
            callback();

    // Must come before the fields table is dropped, because the script's onDestroy handler is
    // looked up there.
    callLuaField("onDestroy");
    dropFieldsTable();

    // Called while m_htmlNode is still set, since releaseFromManager tests it to decide whether
    // the pressed HTML widget must be forgotten.
    releaseFromManager();

    if (m_htmlNode) {
        // The local pointer keeps the node alive while it leaves its parent's list. A node without
        // a parent is taken out of the indexes together with its subtree instead.
        const HtmlNodePtr node = m_htmlNode;
        if (const HtmlNodePtr parentNode = node->parent.lock())
            parentNode->remove(node);
        else
            node->unregisterSubtreeFromIndexes(node);
        node->parent.reset();
        node->prevSibling.reset();
        node->nextSibling.reset();
        m_htmlNode = nullptr;
    }
}

void UIWidget::releaseFromManager()
{
    const UIWidgetPtr self = selfPointer();
    const UIWidgetPtr root = g_ui.getRootWidget();

    // Keyboard and mouse input fall back to the root widget, while hover, press and drag are
    // ended, so the manager keeps none of these references to a destroyed widget.
    if (g_ui.getKeyboardReceiver() == self)
        g_ui.setKeyboardReceiver(root);
    if (g_ui.getMouseReceiver() == self)
        g_ui.setMouseReceiver(root);
    if (g_ui.getHoveredWidget() == self)
        g_ui.updateHoveredWidget(false);
    if (g_ui.getPressedWidget() == self)
        g_ui.updatePressedWidget(nullptr, Point(0, 0), true);
    if (g_ui.getDraggingWidget() == self)
        g_ui.updateDraggingWidget(nullptr, Point(0, 0));
    if (m_htmlNode)
        g_ui.forgetHtmlPressedWidget(self);

    if (g_modules.isAutoReloadEnabled() && root && root != self)
        g_ui.onWidgetDestroy(self);
}

void UIWidget::raiseChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child)
        return;
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) {
        g_logger.traceError("cannot find child");
        return;
    }
    // Noted before the erase invalidates the iterator; the renumbering below starts here.
    const size_t oldPosition = static_cast<size_t>(it - m_children.begin());
    m_children.erase(it);
    m_children.push_back(child);
    childrenChanged();

    if (m_htmlNode && child->m_htmlNode) {
        detachHtmlNode(child);
        attachHtmlNode(child, m_htmlNode->children.size());
        // Removing and appending the node shifts its siblings, so the change is reported for the
        // list from its first entry.
        childListChanged(0);
        refreshHtml(true);
    }

    // Children before the old place have not moved. Raising the second of five renumbers positions
    // 1 to 4 only.
    renumberChildren(oldPosition, m_children.size() - 1);
    updateChildrenIndexStates();
}

void UIWidget::lowerChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child || (!m_children.empty() && m_children.front() == child))
        return;
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) {
        g_logger.traceError("cannot find child");
        return;
    }
    m_children.erase(it);
    m_children.insert(m_children.begin(), child);
    childrenChanged();

    if (m_htmlNode && child->m_htmlNode) {
        detachHtmlNode(child);
        attachHtmlNode(child, 0);
        childListChanged(0);
        refreshHtml(true);
    }

    // Every child up to the old place has moved back by one, so the list is renumbered from the
    // start.
    renumberChildren(0, m_children.size() - 1);
    updateChildrenIndexStates();
}

void UIWidget::raise()
{
    if (!isDestroyed() && m_parent)
        m_parent->raiseChild(selfPointer());
}

void UIWidget::lower()
{
    if (!isDestroyed() && m_parent)
        m_parent->lowerChild(selfPointer());
}

void UIWidget::moveChildToIndex(const UIWidgetPtr& child, int index)
{
    if (isDestroyed() || !child || index == child->m_childIndex)
        return;
    if (index < 1 || index > getChildCount()) {
        g_logger.traceError("moving {} to index {} on {}", child->getId(), index, m_id);
        return;
    }
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) {
        g_logger.traceError("cannot find child");
        return;
    }
    const size_t oldPosition = static_cast<size_t>(it - m_children.begin());
    // The position counts in the list without the child, which is the child's final place. Moving
    // A to index 3 in A, B, C, D leaves B, C, D, and inserting at position 2 gives B, C, A, D.
    const size_t newPosition = static_cast<size_t>(index - 1);
    m_children.erase(it);
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(newPosition), child);
    childrenChanged();

    if (m_htmlNode && child->m_htmlNode) {
        detachHtmlNode(child);
        attachHtmlNode(child, std::min(newPosition, m_htmlNode->children.size()));
        childListChanged(std::min(oldPosition, newPosition));
        refreshHtml(true);
    }

    // Only the children between the old and the new place have shifted; in that example positions
    // 0 to 2.
    renumberChildren(std::min(oldPosition, newPosition), std::max(oldPosition, newPosition));
    updateChildrenIndexStates();
    updateLayout();
}

void UIWidget::reorderChildren(const std::vector<UIWidgetPtr>& children)
{
    // Only a permutation of the current children is taken: anything else would drop children or
    // adopt widgets whose parent link points elsewhere.
    bool valid = children.size() == m_children.size();
    if (valid) {
        std::vector<const UIWidget*> given;
        given.reserve(children.size());
        for (const UIWidgetPtr& child : children) {
            if (!child || child->m_parent.get() != this || !hasChild(child)) {
                valid = false;
                break;
            }
            given.push_back(child.get());
        }
        if (valid) {
            // Sorting brings equal pointers together, so a child given twice shows up as
            // neighbours. Equal size, membership and no duplicates together make the list a
            // permutation.
            std::sort(given.begin(), given.end());
            valid = std::adjacent_find(given.begin(), given.end()) == given.end();
        }
    }
    if (!valid) {
        g_logger.error("Invalid parameter for reorderChildren");
        return;
    }

    m_children.clear();
    childrenChanged();
    if (m_htmlNode && !m_htmlNode->children.empty()) {
        // A copy, because remove changes the node list that would otherwise be walked.
        const std::vector<HtmlNodePtr> childNodes = m_htmlNode->children;
        for (const HtmlNodePtr& childNode : childNodes)
            m_htmlNode->remove(childNode);
    }

    for (const UIWidgetPtr& child : children) {
        m_children.push_back(child);
        childrenChanged();
        // The size after the push is the child's 1-based index, so no separate renumbering is
        // needed.
        child->m_childIndex = static_cast<int32_t>(m_children.size());
        if (m_htmlNode && child->m_htmlNode)
            attachHtmlNode(child, m_htmlNode->children.size());
    }

    if (m_htmlNode)
        childListChanged(0);
    refreshHtml(false);
    updateChildrenIndexStates();
    updateLayout();
}

void UIWidget::updateChildrenIndexStates()
{
    // The flag folds several list changes into one pass: until the deferred task has run, further
    // calls return here.
    if (isDestroyed() || hasProp(PropIndexStatesPending))
        return;
    setProp(PropIndexStatesPending, true);
    // While the dispatcher is shut down the task is dropped and the flag stays set.
    g_dispatcher.deferEvent([self = selfPointer()] {
        // Reads the list as it is when the task runs, so children added or removed since the
        // request are taken into account.
        for (const UIWidgetPtr& child : self->m_children) {
            child->updateState(Fw::WidgetState::First);
            child->updateState(Fw::WidgetState::Middle);
            child->updateState(Fw::WidgetState::Last);
            child->updateState(Fw::WidgetState::Alternate);
        }
        self->setProp(PropIndexStatesPending, false);
    });
}

void UIWidget::setId(std::string_view id)
{
    if (id == m_id)
        return;
    setProp(PropCustomId, true);

    // The parent knows the child by its id in two places, a Lua field and the id map; both entries
    // move from the old id to the new one.
    if (const UIWidgetPtr parent = m_parent) {
        const UIWidgetPtr self = selfPointer();
        if (g_lua.hasState()) {
            g_lua.pushNil();
            parent->luaSetField(m_id);
            g_lua.pushObject(self);
            parent->luaSetField(id);
        }
        parent->m_childrenById.erase(m_id);
        parent->m_childrenById[std::string(id)] = self;
        ++parent->m_childrenVersion;
    }

    // Assigned last, since the steps above still need the old id to clear its entries.
    m_id = id;
    callLuaField("onIdChange", m_id);
}

void UIWidget::setVisible(bool visible)
{
    if (hasProp(PropVisible) == visible)
        return;
    setProp(PropVisible, visible);

    // A hidden widget must not keep the focus, so it passes to a sibling before the layout and the
    // states are updated.
    if (!visible && isFocused() && m_parent)
        m_parent->focusPreviousChild(Fw::FocusReason::Programmatic, true);

    updateParentLayout();
    updateState(Fw::WidgetState::Active);
    updateState(Fw::WidgetState::Hidden);
    g_ui.onWidgetAppear(selfPointer());

    if (m_htmlNode && m_parent)
        refreshHtml(true);
}

void UIWidget::setEnabled(bool enabled)
{
    if (hasProp(PropEnabled) == enabled)
        return;
    setProp(PropEnabled, enabled);
    updateState(Fw::WidgetState::Disabled);
    updateState(Fw::WidgetState::Active);
    callLuaField("onEnabled", enabled);
}

void UIWidget::setOn(bool on)
{
    // The old bits are kept for comparison, so setting the state it already has causes no
    // restyling.
    const uint32_t old = m_states;
    if (on)
        m_states |= static_cast<uint32_t>(Fw::WidgetState::On);
    else
        m_states &= ~static_cast<uint32_t>(Fw::WidgetState::On);
    if (m_states != old)
        updateStyle();
}

void UIWidget::setChecked(bool checked)
{
    const uint32_t old = m_states;
    if (checked)
        m_states |= static_cast<uint32_t>(Fw::WidgetState::Checked);
    else
        m_states &= ~static_cast<uint32_t>(Fw::WidgetState::Checked);
    if (m_states != old) {
        // Restyled before the script is told, so an onCheckChange handler meets the widget in its
        // new style.
        updateStyle();
        callLuaField("onCheckChange", checked);
    }
}

void UIWidget::addOnDestroyCallback(const std::string& name, std::function<void()> callback)
{
    // try_emplace keeps an existing entry: the first callback registered under a name stays, and a
    // later one with the same name is ignored until the first is removed.
    m_onDestroyCallbacks.try_emplace(name, std::move(callback));
}

void UIWidget::removeOnDestroyCallback(const std::string& name)
{
    if (!isDestroyed())
        m_onDestroyCallbacks.erase(name);
}

void UIWidget::renumberChildren(size_t first, size_t last)
{
    // Both ends are inclusive positions from 0, and a last position past the list is cut off.
    // Position 0 gets index 1.
    for (size_t position = first; position <= last && position < m_children.size(); ++position)
        m_children[position]->m_childIndex = static_cast<int32_t>(position + 1);
}

void UIWidget::mirrorChildField(const UIWidgetPtr& child)
{
    if (!g_lua.hasState())
        return;
    // Looks before writing, so that a child's id never replaces a field a script has already set
    // on the parent. luaGetField leaves the value on the stack, hence the pop.
    luaGetField(child->getId());
    const bool isFree = g_lua.isNil();
    g_lua.pop();
    if (!isFree)
        return;
    g_lua.pushObject(child);
    luaSetField(child->getId());
}

void UIWidget::clearChildField(const std::string& childId)
{
    if (!g_lua.hasState())
        return;
    luaGetField(childId);
    const bool isSet = !g_lua.isNil();
    g_lua.pop();
    if (!isSet)
        return;
    g_lua.pushNil();
    luaSetField(childId);
}

void UIWidget::attachHtmlNode(const UIWidgetPtr& child, size_t position)
{
    // Needs an HTML node on both widgets; the callers test for them first.
    m_htmlNode->attachChild(child->m_htmlNode, position);
}

void UIWidget::detachHtmlNode(const UIWidgetPtr& child)
{
    m_htmlNode->remove(child->m_htmlNode);
}

// Layout, repaint and child queries

void UIWidget::repaint()
{
    // Marks the whole foreground pool, not only this widget's rectangle.
    g_drawPool.repaint(DrawPoolType::Foreground);
}

void UIWidget::updateLayout()
{
    if (isDestroyed())
        return;
    // The own layout is updated at once and the parent's is only scheduled, so a series of changes
    // among siblings need not lay out the parent each time.
    if (m_layout)
        m_layout->update();
    if (m_parent && m_parent->m_layout)
        m_parent->m_layout->updateLater();
}

void UIWidget::updateParentLayout()
{
    if (isDestroyed())
        return;
    // The parent's updateLayout runs its layout at once. A widget without a parent has only its
    // own layout to update.
    if (m_parent)
        m_parent->updateLayout();
    else
        updateLayout();
}

UIWidgetPtr UIWidget::getChildById(std::string_view childId) const
{
    // The map holds one child per id: if two children share one, the lookup gives the one entered
    // last.
    const auto it = m_childrenById.find(childId);
    return it != m_childrenById.end() ? it->second : nullptr;
}

UIWidgetPtr UIWidget::getChildByIndex(int index) const
{
    const int count = getChildCount();
    // Negative indexes count from the end: with 3 children, -1 becomes 3 and -3 becomes 1. Index 0
    // stays outside the range and gives null.
    if (index < 0)
        index += count + 1;
    if (index < 1 || index > count)
        return nullptr;
    return m_children[static_cast<size_t>(index - 1)];
}

UIWidgetPtr UIWidget::getHoveredChild() const
{
    const UIWidgetPtr& hovered = g_ui.getHoveredWidget();
    if (!hovered)
        return nullptr;
    return getChildById(hovered->getId());
}

// Queries

bool UIWidget::isHovered(bool orChild) const
{
    if (hasState(Fw::WidgetState::Hover))
        return true;
    return orChild && getHoveredChild() != nullptr;
}

bool UIWidget::isClipping() const
{
    return hasProp(PropClipping) ||
           (m_htmlNode && (m_overflow == OverflowType::Scroll || m_overflow == OverflowType::Clip));
}

bool UIWidget::isChildHovered() const
{
    return getHoveredChild() != nullptr;
}

namespace {

bool rectContains(int x1, int y1, int x2, int y2, const Point& point)
{
    // Both edges belong to the rectangle: one from 0 to 9 contains 9 but not 10.
    return x1 <= point.x && point.x <= x2 && y1 <= point.y && point.y <= y2;
}

bool rectsOverlap(int x1, int y1, int x2, int y2, const Rect& other)
{
    // Sharing an edge row or column counts as overlap: 0 to 9 meets 9 to 20 but not 10 to 20.
    return !(x1 > other.x2 || x2 < other.x1 || y1 > other.y2 || y2 < other.y1);
}

} // namespace

bool UIWidget::containsPoint(const Point& point) const
{
    return rectContains(m_rect.x1, m_rect.y1, m_rect.x2, m_rect.y2, point);
}

bool UIWidget::containsMarginPoint(const Point& point) const
{
    // Margins and paddings are stored in the order top, right, bottom, left, so index 3 widens the
    // left side and index 0 the top.
    return rectContains(m_rect.x1 - m_margin[3], m_rect.y1 - m_margin[0], m_rect.x2 + m_margin[1],
                        m_rect.y2 + m_margin[2], point);
}

bool UIWidget::containsPaddingPoint(const Point& point) const
{
    return rectContains(m_rect.x1 + m_padding[3], m_rect.y1 + m_padding[0], m_rect.x2 - m_padding[1],
                        m_rect.y2 - m_padding[2], point);
}

bool UIWidget::intersects(const Rect& rect) const
{
    return rectsOverlap(m_rect.x1, m_rect.y1, m_rect.x2, m_rect.y2, rect);
}

bool UIWidget::intersectsMargin(const Rect& rect) const
{
    return rectsOverlap(m_rect.x1 - m_margin[3], m_rect.y1 - m_margin[0], m_rect.x2 + m_margin[1],
                        m_rect.y2 + m_margin[2], rect);
}

bool UIWidget::intersectsPadding(const Rect& rect) const
{
    return rectsOverlap(m_rect.x1 + m_padding[3], m_rect.y1 + m_padding[0], m_rect.x2 - m_padding[1],
                        m_rect.y2 - m_padding[2], rect);
}

std::deque<UIWidgetPtr> UIWidget::getReverseChildren() const
{
    return {m_children.rbegin(), m_children.rend()};
}

int UIWidget::getChildIndex(const UIWidgetPtr& child) const
{
    // Without a child the question is about this widget's own place in its parent; a widget that
    // is not a child of this one gives -1.
    if (!child)
        return m_childIndex;
    return child->m_parent.get() == this ? child->m_childIndex : -1;
}

UIWidgetPtr UIWidget::getNextWidget() const
{
    if (!m_parent || m_childIndex >= m_parent->getChildCount())
        return nullptr;
    return m_parent->getChildByIndex(m_childIndex + 1);
}

UIWidgetPtr UIWidget::getPrevWidget() const
{
    // Covers the first child as well as the index -1 of a widget outside a list.
    if (!m_parent || m_childIndex <= 1)
        return nullptr;
    return m_parent->getChildByIndex(m_childIndex - 1);
}

// Setters of visual properties

void UIWidget::setColor(const Color& color)
{
    m_color = color;
    repaint();
}

void UIWidget::setBackgroundColor(const Color& color)
{
    m_backgroundColor = color;
    repaint();
}

void UIWidget::setIconColor(const Color& color)
{
    m_iconColor = color;
    repaint();
}

void UIWidget::setBorderColorTop(const Color& color)
{
    // The border arrays use the same order as the margins: top 0, right 1, bottom 2, left 3.
    m_borderColor[0] = color;
    repaint();
}

void UIWidget::setBorderColorRight(const Color& color)
{
    m_borderColor[1] = color;
    repaint();
}

void UIWidget::setBorderColorBottom(const Color& color)
{
    m_borderColor[2] = color;
    repaint();
}

void UIWidget::setBorderColorLeft(const Color& color)
{
    m_borderColor[3] = color;
    repaint();
}

void UIWidget::setBorderWidthTop(int width)
{
    m_borderWidth[0] = width;
    repaint();
}

void UIWidget::setBorderWidthRight(int width)
{
    m_borderWidth[1] = width;
    repaint();
}

void UIWidget::setBorderWidthBottom(int width)
{
    m_borderWidth[2] = width;
    repaint();
}

void UIWidget::setBorderWidthLeft(int width)
{
    m_borderWidth[3] = width;
    repaint();
}

void UIWidget::setBackgroundOffsetX(int x)
{
    m_backgroundRect.x1 = x;
    repaint();
}

void UIWidget::setBackgroundOffsetY(int y)
{
    m_backgroundRect.y1 = y;
    repaint();
}

void UIWidget::setBackgroundOffset(const Point& offset)
{
    m_backgroundRect.moveTo(offset);
    repaint();
}

void UIWidget::setBackgroundWidth(int width)
{
    m_backgroundRect.setWidth(width);
    repaint();
}

void UIWidget::setBackgroundHeight(int height)
{
    m_backgroundRect.setHeight(height);
    repaint();
}

void UIWidget::setBackgroundSize(const Size& size)
{
    m_backgroundRect.resize(size);
    repaint();
}

void UIWidget::setBackgroundRect(const Rect& rect)
{
    m_backgroundRect = rect;
    repaint();
}

void UIWidget::setIconOffsetX(int x)
{
    m_iconOffset.x = x;
    repaint();
}

void UIWidget::setIconOffsetY(int y)
{
    m_iconOffset.y = y;
    repaint();
}

void UIWidget::setIconOffset(const Point& offset)
{
    m_iconOffset = offset;
    repaint();
}

void UIWidget::setIconWidth(int width)
{
    m_iconRect.setWidth(width);
    repaint();
}

void UIWidget::setIconHeight(int height)
{
    m_iconRect.setHeight(height);
    repaint();
}

void UIWidget::setIconSize(const Size& size)
{
    m_iconRect.resize(size);
    repaint();
}

void UIWidget::setIconRect(const Rect& rect)
{
    m_iconRect = rect;
    repaint();
}

void UIWidget::setIconClip(const Rect& rect)
{
    m_iconClipRect = rect;
    repaint();
}

void UIWidget::setIconAlign(Fw::AlignmentFlag align)
{
    m_iconAlign = align;
    repaint();
}

void UIWidget::setOpacity(float opacity)
{
    // Values outside the range are held at its ends, so 1.5 is stored as 1 and -0.2 as 0.
    m_opacity = std::clamp(opacity, 0.0f, 1.0f);
    repaint();
}

void UIWidget::setRotation(float degrees)
{
    m_rotation = degrees;
    repaint();
}

// Setters that update a layout

void UIWidget::setBorderWidth(int width)
{
    std::fill(std::begin(m_borderWidth), std::end(m_borderWidth), width);
    updateLayout();
}

void UIWidget::setBorderColor(const Color& color)
{
    std::fill(std::begin(m_borderColor), std::end(m_borderColor), color);
    updateLayout();
}

namespace {

// The paddings bound the children's layout and a text edit's text area, which the edit lays out
// only when its text or rectangle changes.
void paddingsChanged(UIWidget& widget)
{
    widget.updateLayout();
    if (widget.isTextEdit())
        widget.updateText();
}

} // namespace

void UIWidget::setPadding(int padding)
{
    std::fill(std::begin(m_padding), std::end(m_padding), padding);
    paddingsChanged(*this);
}

void UIWidget::setPaddingHorizontal(int padding)
{
    m_padding[1] = m_padding[3] = padding;
    paddingsChanged(*this);
}

void UIWidget::setPaddingVertical(int padding)
{
    m_padding[0] = m_padding[2] = padding;
    paddingsChanged(*this);
}

void UIWidget::setPaddingTop(int padding)
{
    m_padding[0] = padding;
    paddingsChanged(*this);
}

void UIWidget::setPaddingRight(int padding)
{
    m_padding[1] = padding;
    paddingsChanged(*this);
}

void UIWidget::setPaddingBottom(int padding)
{
    m_padding[2] = padding;
    paddingsChanged(*this);
}

void UIWidget::setPaddingLeft(int padding)
{
    m_padding[3] = padding;
    paddingsChanged(*this);
}

void UIWidget::setMargin(int margin)
{
    std::fill(std::begin(m_margin), std::end(m_margin), margin);
    // A fixed margin replaces automatic ones, so both flags are dropped; the setters for one side
    // drop only that side's flag.
    m_marginLeftAuto = m_marginRightAuto = false;
    // A margin changes where the widget lies within its parent, so the parent's layout is the one
    // to run.
    updateParentLayout();
}

void UIWidget::setMarginHorizontal(int margin)
{
    m_margin[1] = m_margin[3] = margin;
    m_marginLeftAuto = m_marginRightAuto = false;
    updateParentLayout();
}

void UIWidget::setMarginVertical(int margin)
{
    // Only left and right margins have an automatic mode, so there is no flag to clear here.
    m_margin[0] = m_margin[2] = margin;
    updateParentLayout();
}

void UIWidget::setMarginTop(int margin)
{
    m_margin[0] = margin;
    updateParentLayout();
}

void UIWidget::setMarginRight(int margin)
{
    m_margin[1] = margin;
    m_marginRightAuto = false;
    updateParentLayout();
}

void UIWidget::setMarginBottom(int margin)
{
    m_margin[2] = margin;
    updateParentLayout();
}

void UIWidget::setMarginLeft(int margin)
{
    m_margin[3] = margin;
    m_marginLeftAuto = false;
    updateParentLayout();
}

// Image setters

void UIWidget::rebuildImage()
{
    const Rect& cached = m_imageCachedScreenCoords;
    // Coordinates are inclusive, so a rectangle whose end is one less than its start on both axes
    // is empty. The cache has then been dropped already and nothing needs doing.
    if (cached.x2 == cached.x1 - 1 && cached.y2 == cached.y1 - 1)
        return;
    m_imageCachedScreenCoords = Rect();
}

void UIWidget::setImageClip(const Rect& clip)
{
    m_imageClipRect = clip;
    rebuildImage();
}

void UIWidget::setImageOffsetX(int x)
{
    m_imageRect.x1 = x;
    rebuildImage();
}

void UIWidget::setImageOffsetY(int y)
{
    m_imageRect.y1 = y;
    rebuildImage();
}

void UIWidget::setImageOffset(const Point& offset)
{
    m_imageRect.moveTo(offset);
    rebuildImage();
}

void UIWidget::setImageWidth(int width)
{
    m_imageRect.setWidth(width);
    rebuildImage();
}

void UIWidget::setImageHeight(int height)
{
    m_imageRect.setHeight(height);
    rebuildImage();
}

void UIWidget::setImageSize(const Size& size)
{
    m_imageRect.resize(size);
    rebuildImage();
}

void UIWidget::setImageRect(const Rect& rect)
{
    m_imageRect = rect;
    rebuildImage();
}

void UIWidget::setImageColor(const Color& color)
{
    m_imageColor = color;
    rebuildImage();
}

void UIWidget::setImageFixedRatio(bool fixedRatio)
{
    setProp(PropImageFixedRatio, fixedRatio);
    rebuildImage();
}

void UIWidget::setImageRepeated(bool repeated)
{
    setProp(PropImageRepeated, repeated);
    rebuildImage();
}

void UIWidget::setImageBorderTop(int border)
{
    m_imageBorder[0] = border;
    configureBorderImage();
}

void UIWidget::setImageBorderRight(int border)
{
    m_imageBorder[1] = border;
    configureBorderImage();
}

void UIWidget::setImageBorderBottom(int border)
{
    m_imageBorder[2] = border;
    configureBorderImage();
}

void UIWidget::setImageBorderLeft(int border)
{
    m_imageBorder[3] = border;
    configureBorderImage();
}

void UIWidget::setImageBorder(int border)
{
    std::fill(std::begin(m_imageBorder), std::end(m_imageBorder), border);
    configureBorderImage();
}

void UIWidget::configureBorderImage()
{
    // Set even for a border of 0: the flag records that a border was given, not that it has a
    // width.
    setProp(PropImageBorderConfigured, true);
    rebuildImage();
}

// Text setters

void UIWidget::setTextAlign(Fw::AlignmentFlag align)
{
    // The text is laid out again for a real change only, since updateText covers the whole text.
    if (m_textAlign == align)
        return;
    m_textAlign = align;
    updateText();
}

void UIWidget::setTextOffset(const Point& offset)
{
    if (m_textOffset.x == offset.x && m_textOffset.y == offset.y)
        return;
    m_textOffset = offset;
    updateText();
}

void UIWidget::setTextWrap(bool wrap)
{
    if (hasProp(PropTextWrap) == wrap)
        return;
    setProp(PropTextWrap, wrap);
    updateText();
}

void UIWidget::setTextHorizontalAutoResize(bool autoResize)
{
    if (hasProp(PropTextHorizontalAutoResize) == autoResize)
        return;
    setProp(PropTextHorizontalAutoResize, autoResize);
    updateText();
}

void UIWidget::setTextVerticalAutoResize(bool autoResize)
{
    if (hasProp(PropTextVerticalAutoResize) == autoResize)
        return;
    setProp(PropTextVerticalAutoResize, autoResize);
    updateText();
}

void UIWidget::setTextAutoResize(bool autoResize)
{
    // Skipped only if both directions already match; otherwise both are set first and the text is
    // updated once instead of twice.
    if (hasProp(PropTextHorizontalAutoResize) == autoResize && hasProp(PropTextVerticalAutoResize) == autoResize)
        return;
    setProp(PropTextHorizontalAutoResize, autoResize);
    setProp(PropTextVerticalAutoResize, autoResize);
    updateText();
}

// Plain stores and forwarding setters

void UIWidget::setBackgroundDrawOrder(uint8_t order)
{
    m_backgroundDrawOrder = clampDrawOrder(order);
}
void UIWidget::setImageDrawOrder(uint8_t order)
{
    m_imageDrawOrder = clampDrawOrder(order);
}
void UIWidget::setIconDrawOrder(uint8_t order)
{
    m_iconDrawOrder = clampDrawOrder(order);
}
void UIWidget::setTextDrawOrder(uint8_t order)
{
    m_textDrawOrder = clampDrawOrder(order);
}
void UIWidget::setBorderDrawOrder(uint8_t order)
{
    m_borderDrawOrder = clampDrawOrder(order);
}

namespace {

void setPixelOffset(Dimension& offset, int value)
{
    // A plain number replaces whatever unit the offset had. The value is kept in 16 bits, so it
    // has to lie between -32768 and 32767.
    offset.unit = Unit::Px;
    offset.value = static_cast<int16_t>(value);
}

} // namespace

void UIWidget::setTop(int value)
{
    setPixelOffset(m_offsetTop, value);
    // An offset can affect both the size and the place of an HTML widget, so both tasks are
    // scheduled before the layout is updated.
    scheduleHtmlTask(PropHtmlSizeTask);
    scheduleHtmlTask(PropHtmlPlacementTask);
    updateLayout();
}

void UIWidget::setRight(int value)
{
    setPixelOffset(m_offsetRight, value);
    scheduleHtmlTask(PropHtmlSizeTask);
    scheduleHtmlTask(PropHtmlPlacementTask);
    updateLayout();
}

void UIWidget::setBottom(int value)
{
    setPixelOffset(m_offsetBottom, value);
    scheduleHtmlTask(PropHtmlSizeTask);
    scheduleHtmlTask(PropHtmlPlacementTask);
    updateLayout();
}

void UIWidget::setLeft(int value)
{
    setPixelOffset(m_offsetLeft, value);
    scheduleHtmlTask(PropHtmlSizeTask);
    scheduleHtmlTask(PropHtmlPlacementTask);
    updateLayout();
}

void UIWidget::showChildren()
{
    // A copy: a visibility handler may change the children.
    for (const UIWidgetPtr& child : getChildren())
        child->show();
}

void UIWidget::hideChildren()
{
    // Walks a copy for the same reason as showChildren.
    for (const UIWidgetPtr& child : getChildren())
        child->hide();
}

void UIWidget::setResultConditionIf(bool condition)
{
    if (!condition) {
        // The display type is saved before it is replaced, so that a later true condition can
        // bring it back.
        m_savedDisplay = m_display;
        setDisplay(DisplayType::None);
    } else if (m_display == DisplayType::None) {
        // Reached only while the widget is not displayed; a true condition on a displayed widget
        // changes nothing.
        setDisplay(m_savedDisplay);
    }
}
