// Child queries of UIWidget: direct children, ancestors and whole subtrees searched by id,
// position, state and style name. No query changes the tree, throws or logs.
#include "engine/ui/UIWidget.h"

#include "engine/resources/QMMLNode.h"

#include <absl/container/inlined_vector.h>

#include <limits>
#include <vector>

namespace {

// Any one shared bit is enough, so a state made of several flags matches a widget that has just
// one of them. Invalid is turned away before its value is used as a mask, so it matches no widget.
bool sharesState(const UIWidget& widget, Fw::WidgetState state)
{
    return state != Fw::WidgetState::Invalid && (widget.getStates() & uint32_t(state)) != 0;
}

} // namespace

// The style name is the tag of the widget's style node; a widget without one has none.
bool UIWidget::hasStyleName(std::string_view styleName) const
{
    return m_style && m_style->tag() == styleName;
}

// m_childIndex counts from one, so used unchanged as a slot it already names the next sibling: a
// child with index 2 sits in slot 1 and its successor in slot 2. The last child has an index equal
// to the size and yields null, as does a widget of another parent.
UIWidgetPtr UIWidget::getChildAfter(const UIWidgetPtr& relativeChild) const
{
    if (!relativeChild || relativeChild->m_parent.get() != this)
        return nullptr;
    const int index = relativeChild->m_childIndex;
    if (index < 1 || index >= int(m_children.size()))
        return nullptr;
    return m_children[size_t(index)];
}

UIWidgetPtr UIWidget::getChildBefore(const UIWidgetPtr& relativeChild) const
{
    if (!relativeChild || relativeChild->m_parent.get() != this)
        return nullptr;
    const int index = relativeChild->m_childIndex;
    // Index 1 is the first child, with nothing before it; letting it through would make the
    // subtraction below wrap round. Index 3 gives slot 1, the second child.
    if (index <= 1 || index > int(m_children.size()))
        return nullptr;
    return m_children[size_t(index - 2)];
}

UIWidgetPtr UIWidget::getChildByState(Fw::WidgetState state) const
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if (sharesState(**it, state))
            return *it;
    return nullptr;
}

UIWidgetPtr UIWidget::getChildByStyleName(std::string_view styleName) const
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if ((*it)->hasStyleName(styleName))
            return *it;
    return nullptr;
}

// Looks at direct children only, last one first, so where siblings overlap the later one wins. The
// point must lie in this widget's padding area even when the widget doesn't clip, which is
// stricter than recursiveGetChildByPos.
UIWidgetPtr UIWidget::getChildByPos(const Point& childPos) const
{
    if (!containsPaddingPoint(childPos))
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidget& child = **it;
        if (child.isExplicitlyVisible() && child.containsPoint(childPos))
            return *it;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::getRootParent()
{
    UIWidgetPtr root = selfPointer();
    while (root->m_parent)
        root = root->m_parent;
    return root;
}

// The nearest level wins: this widget's own children are tried first, then its siblings and itself
// as children of the parent, and so on upwards. The topmost ancestor is nobody's child and so is
// never returned.
UIWidgetPtr UIWidget::backwardsGetWidgetById(std::string_view id) const
{
    for (const UIWidget* widget = this; widget; widget = widget->m_parent.get())
        if (UIWidgetPtr found = widget->getChildById(id))
            return found;
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildById(std::string_view id) const
{
    if (UIWidgetPtr found = getChildById(id))
        return found;
    // Direct children were all tried above, so an id that occurs twice resolves to the direct
    // child before a deeper one. After that each subtree is finished before the next sibling's
    // begins.
    for (const UIWidgetPtr& child : m_children)
        if (UIWidgetPtr found = child->recursiveGetChildById(id))
            return found;
    return nullptr;
}

// Box i belongs to m_children[i], and the position search relies on that pairing. The boxes are
// rebuilt only when the flag is set, so it must be set whenever the child list or a leaf's rect
// changes, or a child gains its first child or loses its last.
const std::vector<Rect>& UIWidget::childBoxes() const
{
    if (m_childBoxesStale) {
        // A child with children of its own may hold the point anywhere below it: its box takes
        // every point, so that the scan stops there and the search looks into it.
        constexpr int Low = std::numeric_limits<int>::min();
        constexpr int High = std::numeric_limits<int>::max();
        m_childBoxes.clear();
        m_childBoxes.reserve(m_children.size());
        for (const UIWidgetPtr& child : m_children)
            m_childBoxes.push_back(child->m_children.empty() ? child->m_rect : Rect(Point(Low, Low), Point(High, High)));
        m_childBoxesStale = false;
    }
    return m_childBoxes;
}

// Returns the deepest hit, trying later siblings first, and a widget only after everything below
// it has failed. This widget is the start of the search and is never a result itself.
UIWidgetPtr UIWidget::recursiveGetChildByPos(const Point& childPos, bool wantsPhantom) const
{
    if (isClipping() && !containsPaddingPoint(childPos))
        return nullptr;
    // Depth first over an explicit stack: trees built from documents nest far deeper than native
    // frames allow. Each entry holds how many of its children, counted from the last, are left.
    // Children are passed over by their boxes alone, in a plain scan, until one may hold the point.
    struct Level
    {
        const UIWidget* widget;
        const Rect* boxes;
        size_t remaining;
    };
    const auto accepts = [&](const UIWidget& child) {
        return child.m_rect.contains(childPos) && (wantsPhantom || !child.isPhantom());
    };
    absl::InlinedVector<Level, 32> levels;
    levels.push_back({this, childBoxes().data(), m_children.size()});
    while (!levels.empty()) {
        Level& level = levels.back();
        size_t index = level.remaining;
        while (index > 0 && !level.boxes[index - 1].contains(childPos))
            --index;
        // Popping ends the use of level, which referred to the entry just removed.
        if (index == 0) {
            // Nothing under this widget: back in its parent, the widget itself is tested.
            levels.pop_back();
            if (levels.empty())
                break;
            const Level& parent = levels.back();
            // The parent's count was lowered to the slot of the child it descended into, so it
            // still names that child here. With three children and a hit on box 1, remaining
            // becomes 1, slot 1 is searched, and the next scan starts at box 0.
            const UIWidgetPtr& searched = parent.widget->m_children[parent.remaining];
            // The real rect has to be tested now, because the box of a child with children accepts
            // every point.
            if (accepts(*searched))
                return searched;
            continue;
        }
        level.remaining = --index;
        const UIWidgetPtr& child = level.widget->m_children[index];
        if (!child->isExplicitlyVisible())
            continue;
        // A clipping child whose padding area misses the point hides its descendants but can still
        // be hit itself, for instance on its border, so it falls through to the test below.
        if (!child->m_children.empty() && !(child->isClipping() && !child->containsPaddingPoint(childPos))) {
            // The push may move the entries and leave level dangling, so the loop starts over at
            // once.
            levels.push_back({child.get(), child->childBoxes().data(), child->m_children.size()});
            continue;
        }
        if (accepts(*child))
            return child;
    }
    return nullptr;
}

// Only children that share the state are entered, so a match beneath a child without it isn't
// found. A phantom child is skipped as a result unless wanted, yet its descendants can still be
// returned.
UIWidgetPtr UIWidget::recursiveGetChildByState(Fw::WidgetState state, bool wantsPhantom) const
{
    if (m_children.empty() || state == Fw::WidgetState::Invalid)
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidget& child = **it;
        if (!sharesState(child, state))
            continue;
        if (UIWidgetPtr found = child.recursiveGetChildByState(state, wantsPhantom))
            return found;
        if (wantsPhantom || !child.isPhantom())
            return *it;
    }
    return nullptr;
}

std::deque<UIWidgetPtr> UIWidget::recursiveGetChildren() const
{
    std::deque<UIWidgetPtr> children;
    collectChildren(children);
    return children;
}

// Children run first to last, each one after its own descendants: A holding B, followed by C,
// gives B, A, C.
void UIWidget::collectChildren(std::deque<UIWidgetPtr>& children) const
{
    for (const UIWidgetPtr& child : m_children) {
        child->collectChildren(children);
        children.push_back(child);
    }
}

std::deque<UIWidgetPtr> UIWidget::recursiveGetChildrenByPos(const Point& childPos) const
{
    std::deque<UIWidgetPtr> children;
    collectChildrenByPos(childPos, false, children);
    return children;
}

std::deque<UIWidgetPtr> UIWidget::recursiveGetChildrenByMarginPos(const Point& childPos) const
{
    std::deque<UIWidgetPtr> children;
    collectChildrenByPos(childPos, true, children);
    return children;
}

// Descendants come before their parent and later siblings before earlier ones. The margin choice
// affects only the hit test; clipping goes by the padding area in both modes.
void UIWidget::collectChildrenByPos(const Point& childPos, bool byMargin, std::deque<UIWidgetPtr>& children) const
{
    if (isClipping() && !containsPaddingPoint(childPos))
        return;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidget& child = **it;
        if (!child.isExplicitlyVisible())
            continue;
        child.collectChildrenByPos(childPos, byMargin, children);
        if (byMargin ? child.containsMarginPoint(childPos) : child.containsPoint(childPos))
            children.push_back(*it);
    }
}

std::deque<UIWidgetPtr> UIWidget::recursiveGetChildrenByState(Fw::WidgetState state) const
{
    std::deque<UIWidgetPtr> children;
    collectChildrenByState(state, children);
    return children;
}

// A child without the state cuts off its whole subtree, as in recursiveGetChildByState.
void UIWidget::collectChildrenByState(Fw::WidgetState state, std::deque<UIWidgetPtr>& children) const
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        if (!sharesState(**it, state))
            continue;
        (*it)->collectChildrenByState(state, children);
        children.push_back(*it);
    }
}

std::deque<UIWidgetPtr> UIWidget::recursiveGetChildrenByStyleName(std::string_view styleName) const
{
    std::deque<UIWidgetPtr> children;
    collectChildrenByStyleName(styleName, children);
    return children;
}

// Unlike the other collections, a match is listed before its descendants, and children that don't
// match are still searched.
void UIWidget::collectChildrenByStyleName(std::string_view styleName, std::deque<UIWidgetPtr>& children) const
{
    for (const UIWidgetPtr& child : m_children) {
        if (child->hasStyleName(styleName))
            children.push_back(child);
        child->collectChildrenByStyleName(styleName, children);
    }
}
