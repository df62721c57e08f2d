// Geometry and anchors of UIWidget: the rectangle with its limits and deferred notifications,
// moves, the derived rectangles, the anchors kept in the parent's anchor layout and the layout
// the widget owns for its children.
#include "engine/ui/UIWidget.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/core/PlatformWindow.h"
#include "engine/graphics/Texture.h"
#include "engine/script/LuaEvents.h"
#include "engine/ui/UIAnchor.h"
#include "engine/ui/UIAnchorGroup.h"
#include "engine/ui/UIAnchorLayout.h"
#include "engine/ui/UICssLayout.h"
#include "engine/ui/UIManager.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

constexpr const char* NilLayoutMessage = "attempt to set a nil layout to a widget";
constexpr const char* NoAnchorLayoutMessage =
    "cannot add anchors to widget '{}': the parent doesn't use anchors layout";

// The widget's anchor group in its parent's anchor layout; null when that layout holds none for it.
UIAnchorGroupPtr anchorGroupOf(const UIAnchorLayoutPtr& anchorLayout, const UIWidgetPtr& widget)
{
    return anchorLayout ? anchorLayout->getAnchorGroup(widget) : nullptr;
}

} // namespace

bool UIWidget::setRect(const Rect& rect)
{
    Rect clamped = rect;
    if (m_minSize.width() != -1 || m_minSize.height() != -1 || m_maxSize.width() != -1 || m_maxSize.height() != -1) {
        constexpr int NoLimit = std::numeric_limits<int>::max();
        const int minWidth = std::max(m_minSize.width(), 0);
        const int minHeight = std::max(m_minSize.height(), 0);
        const int maxWidth = m_maxSize.width() < 0 ? NoLimit : m_maxSize.width();
        const int maxHeight = m_maxSize.height() < 0 ? NoLimit : m_maxSize.height();
        // The maximum is applied last, so it wins over a larger minimum.
        const int width = std::min(std::max(rect.width(), minWidth), maxWidth);
        const int height = std::min(std::max(rect.height(), minHeight), maxHeight);
        clamped = Rect(rect.x1, rect.y1, width, height);
    }

    if (!m_htmlNode) {
        if (m_widthDimension.unit == Unit::Px)
            m_widthDimension.value = static_cast<int16_t>(clamped.width());
        if (m_heightDimension.unit == Unit::Px)
            m_heightDimension.value = static_cast<int16_t>(clamped.height());
    }

    if (clamped == m_rect)
        return false;

    const Rect oldRect = m_rect;
    m_rect = clamped;
    // The CSS passes take an unchanged count for unchanged sizes.
    if (clamped.size() != oldRect.size())
        UICssLayout::noteChange();
    // Text children of an HTML element take its width in their own size step only.
    if (m_htmlNode && !m_children.empty() && clamped.width() != oldRect.width())
        widthChanged();
    if (m_parent)
        m_parent->m_childBoxesStale = true;
    updateLayout();

    // Every change of this poll joins one notification, which keeps the oldest rectangle.
    if (!hasProp(PropGeometryChangePending)) {
        setProp(PropGeometryChangePending, true);
        g_dispatcher.deferEvent([self = selfPointer(), oldRect] { self->notifyGeometryChange(oldRect); });
    }
    return true;
}

void UIWidget::settleAbsentGeometryHandlers(bool widthChanged, bool heightChanged)
{
    // A new widget's first change would otherwise look each event name up on its own, up to four
    // times per widget of a laid out page, where the class record answers all of them at once.
    // Only the events this change raises are settled, as each raise would have settled its own.
    // Names are numbered once for the whole program.
    static const std::array<uint32_t, 4> numbers = {
        handlerNameNumber("onResize"), handlerNameNumber("onGeometryChange"), handlerNameNumber("onWidthChange"),
        handlerNameNumber("onHeightChange")};
    std::array<uint32_t, 4> raised = {numbers[0], numbers[1]};
    size_t count = 2;
    if (widthChanged)
        raised[count++] = numbers[2];
    if (heightChanged)
        raised[count++] = numbers[3];
    const std::span<const uint32_t> events(raised.data(), count);
    for (const uint32_t number : events)
        if (getHandlerState(number) != -1)
            return;
    if (!luaevent_detail::onScriptThread() || !g_lua.objectKnownToLackEvents(*this, events))
        return;
    for (const uint32_t number : events)
        setHandlerPresent(number, false);
}

void UIWidget::notifyGeometryChange(const Rect& oldRect)
{
    setProp(PropGeometryChangePending, false);
    const Rect newRect = m_rect;
    if (newRect == oldRect)
        return;

    if (newRect.contains(g_window.getMousePosition()))
        g_ui.updateHoveredWidget(false);
    settleAbsentGeometryHandlers(newRect.width() != oldRect.width(), newRect.height() != oldRect.height());
    if (newRect.width() != oldRect.width())
        callLuaField("onWidthChange", newRect.width(), oldRect.width());
    if (newRect.height() != oldRect.height())
        callLuaField("onHeightChange", newRect.height(), oldRect.height());
    callLuaField("onResize", oldRect, newRect);
    onGeometryChange(oldRect, newRect);
}

void UIWidget::move(int x, int y)
{
    if (x == m_rect.x1 && y == m_rect.y1)
        return;

    // The moves of one poll are stored at once but applied as one setRect at its end: the step
    // empties the rectangle first, so that setRect sees a change and runs its layout update and
    // notification once.
    if (!hasProp(PropMovePending)) {
        setProp(PropMovePending, true);
        g_dispatcher.deferEvent([self = selfPointer()] {
            const Rect rect = self->m_rect;
            self->m_rect = Rect();
            self->setRect(rect);
            self->setProp(PropMovePending, false);
        });
    }
    m_rect.moveTo(x, y);
    if (m_parent)
        m_parent->m_childBoxesStale = true;
}

void UIWidget::bindRectToParent()
{
    if (isDestroyed())
        return;
    Rect boundRect = m_rect;
    if (m_parent)
        boundRect.bind(m_parent->getPaddingRect());
    setRect(boundRect);
}

Rect UIWidget::getPaddingRect() const
{
    return Rect(Point(m_rect.x1 + m_padding[3], m_rect.y1 + m_padding[0]),
                Point(m_rect.x2 - m_padding[1], m_rect.y2 - m_padding[2]));
}

Rect UIWidget::getMarginRect() const
{
    return Rect(Point(m_rect.x1 - m_margin[3], m_rect.y1 - m_margin[0]),
                Point(m_rect.x2 + m_margin[1], m_rect.y2 + m_margin[2]));
}

Rect UIWidget::getChildrenRect() const
{
    const Rect paddingRect = getPaddingRect();
    Rect united;
    bool found = false;
    for (const UIWidgetPtr& child : m_children) {
        if (!child->isExplicitlyVisible() || !child->getRect().isValid())
            continue;
        const Rect marginRect = child->getMarginRect();
        if (!found) {
            united = marginRect;
            found = true;
        } else {
            united = Rect(Point(std::min(united.x1, marginRect.x1), std::min(united.y1, marginRect.y1)),
                          Point(std::max(united.x2, marginRect.x2), std::max(united.y2, marginRect.y2)));
        }
    }
    if (!found)
        return paddingRect;
    united.x2 = std::max(united.x2, united.x1 + (paddingRect.x2 - paddingRect.x1));
    united.y2 = std::max(united.y2, united.y1 + (paddingRect.y2 - paddingRect.y1));
    return united;
}

void UIWidget::setVirtualOffset(const Point& offset)
{
    m_virtualOffset = offset;
    if (m_layout)
        m_layout->update();
}

void UIWidget::setPhantom(bool phantom)
{
    setProp(PropPhantom, phantom);
}

void UIWidget::setDraggable(bool draggable)
{
    setProp(PropDraggable, draggable);
}

void UIWidget::setFixedSize(bool fixed)
{
    setProp(PropFixedSize, fixed);
    updateParentLayout();
}

void UIWidget::setX(int x)
{
    move(x, m_rect.y1);
}

void UIWidget::setY(int y)
{
    move(m_rect.x1, y);
}

void UIWidget::setPosition(const Point& position)
{
    move(position.x, position.y);
}

void UIWidget::setSize(const Size& size)
{
    resize(size.width(), size.height());
}

void UIWidget::resize(int width, int height)
{
    setRect(Rect(m_rect.topLeft(), Size(width, height)));
}

void UIWidget::setMinWidth(int minWidth)
{
    m_minSize.setWidth(minWidth);
    setRect(m_rect);
}

void UIWidget::setMaxWidth(int maxWidth)
{
    m_maxSize.setWidth(maxWidth);
    setRect(m_rect);
}

void UIWidget::setMinHeight(int minHeight)
{
    m_minSize.setHeight(minHeight);
    setRect(m_rect);
}

void UIWidget::setMaxHeight(int maxHeight)
{
    m_maxSize.setHeight(maxHeight);
    setRect(m_rect);
}

void UIWidget::setMinSize(const Size& minSize)
{
    m_minSize = minSize;
    setRect(m_rect);
}

void UIWidget::setMaxSize(const Size& maxSize)
{
    m_maxSize = maxSize;
    setRect(m_rect);
}

int UIWidget::getImageTextureWidth() const
{
    return m_imageTexture ? m_imageTexture->getWidth() : 0;
}

int UIWidget::getImageTextureHeight() const
{
    return m_imageTexture ? m_imageTexture->getHeight() : 0;
}

UIAnchorLayoutPtr UIWidget::getAnchoredLayout() const
{
    if (!m_parent || !m_parent->m_layout || !m_parent->m_layout->isUIAnchorLayout())
        return nullptr;
    return std::static_pointer_cast<UIAnchorLayout>(m_parent->m_layout);
}

void UIWidget::addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (isDestroyed())
        return;
    const UIAnchorLayoutPtr anchorLayout = getAnchoredLayout();
    if (!anchorLayout) {
        g_logger.traceError(NoAnchorLayoutMessage, m_id);
        return;
    }
    anchorLayout->addAnchor(selfPointer(), anchoredEdge, hookedWidgetId, hookedEdge);
}

void UIWidget::removeAnchor(Fw::AnchorEdge anchoredEdge)
{
    addAnchor(anchoredEdge, "none", Fw::AnchorEdge::None);
}

void UIWidget::centerIn(std::string_view hookedWidgetId)
{
    if (isDestroyed())
        return;
    if (!getAnchoredLayout()) {
        g_logger.traceError(NoAnchorLayoutMessage, m_id);
        return;
    }
    addAnchor(Fw::AnchorEdge::HorizontalCenter, hookedWidgetId, Fw::AnchorEdge::HorizontalCenter);
    addAnchor(Fw::AnchorEdge::VerticalCenter, hookedWidgetId, Fw::AnchorEdge::VerticalCenter);
}

void UIWidget::fill(std::string_view hookedWidgetId)
{
    if (isDestroyed())
        return;
    if (!getAnchoredLayout()) {
        g_logger.traceError(NoAnchorLayoutMessage, m_id);
        return;
    }
    addAnchor(Fw::AnchorEdge::Left, hookedWidgetId, Fw::AnchorEdge::Left);
    addAnchor(Fw::AnchorEdge::Right, hookedWidgetId, Fw::AnchorEdge::Right);
    addAnchor(Fw::AnchorEdge::Top, hookedWidgetId, Fw::AnchorEdge::Top);
    addAnchor(Fw::AnchorEdge::Bottom, hookedWidgetId, Fw::AnchorEdge::Bottom);
}

void UIWidget::breakAnchors()
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr anchorLayout = getAnchoredLayout())
        anchorLayout->removeAnchors(selfPointer());
}

std::vector<UIAnchorPtr> UIWidget::getAnchorsGroup()
{
    if (const UIAnchorGroupPtr group = anchorGroupOf(getAnchoredLayout(), selfPointer()))
        return group->getAnchors();
    return {};
}

std::vector<Fw::AnchorEdge> UIWidget::getAnchors()
{
    std::vector<Fw::AnchorEdge> edges;
    if (const UIAnchorGroupPtr group = anchorGroupOf(getAnchoredLayout(), selfPointer())) {
        edges.reserve(group->getAnchors().size());
        for (const UIAnchorPtr& anchor : group->getAnchors())
            edges.push_back(anchor->getAnchoredEdge());
    }
    return edges;
}

Fw::AnchorEdge UIWidget::getAnchorType(Fw::AnchorEdge anchoredEdge)
{
    if (const UIAnchorGroupPtr group = anchorGroupOf(getAnchoredLayout(), selfPointer()))
        for (const UIAnchorPtr& anchor : group->getAnchors())
            if (anchor->getAnchoredEdge() == anchoredEdge)
                return anchor->getHookedEdge();
    return Fw::AnchorEdge::None;
}

bool UIWidget::isAnchored()
{
    return anchorGroupOf(getAnchoredLayout(), selfPointer()) != nullptr;
}

void UIWidget::setLayout(const UILayoutPtr& layout)
{
    if (!layout)
        throw stdext::exception(NilLayoutMessage);
    // Handing the widget its own layout again would detach the layout from it and drop the
    // children's anchors.
    if (layout == m_layout)
        return;

    const UILayoutPtr oldLayout = m_layout;
    if (oldLayout)
        oldLayout->disableUpdates();
    layout->setParent(selfPointer());
    layout->disableUpdates();
    for (const UIWidgetPtr& child : getChildren()) {
        if (oldLayout)
            oldLayout->removeWidget(child);
        layout->addWidget(child);
    }
    if (oldLayout) {
        oldLayout->enableUpdates();
        oldLayout->setParent(nullptr);
    }
    layout->enableUpdates();
    m_layout = layout;
}

void UIWidget::disableUpdateTemporarily()
{
    if (hasProp(PropUpdatesSuspended) || !m_layout)
        return;
    setProp(PropUpdatesSuspended, true);
    m_layout->disableUpdates();
    // Every layout request of the rest of the poll collapses into the one update at its end.
    g_dispatcher.deferEvent([self = selfPointer()] {
        if (self->m_layout) {
            self->m_layout->enableUpdates();
            self->updateLayout();
        }
        self->setProp(PropUpdatesSuspended, false);
    });
}
