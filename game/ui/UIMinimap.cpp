/*
 * Holds a camera position and a zoom and shows the map around them. A change of either stores the
 * new state, re-lays the children and then raises the script event, in that order. Drawing and
 * both point conversions hand the same padding rectangle, camera and scale to g_minimap, and
 * getTileRect builds on them, so the position anchors of the children line up with the drawn
 * squares. The layout that holds those anchors is made on demand by the first drawing.
 */
#include "game/ui/UIMinimap.h"

#include "engine/core/EventDispatcher.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/resources/QMMLNode.h"
#include "engine/ui/UIStyleKeyTable.h"
#include "game/assets/AssetLuaValues.h"
#include "game/base/GameConfig.h"
#include "game/map/Minimap.h"
#include "game/ui/LiveWidgets.h"
#include "game/ui/UIMapAnchorLayout.h"

#include "engine/script/LuaEvents.h"

#include <cmath>
#include <typeinfo>

float UIMinimap::scaleOf(int zoom)
{
    // 2^zoom, also for the levels a shift of an int could not reach.
    return std::ldexp(1.0f, zoom);
}

void UIMinimap::onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // In the order of the nodes: a "zoom" before "max-zoom" is checked against the old limits.
    forEachStyleChild(*styleNode, [this](const QMMLNodePtr& node) {
        const std::string& tag = node->tag();
        if (tag == "zoom")
            setZoom(int8_t(node->value<int>()));
        else if (tag == "max-zoom")
            setMaxZoom(int8_t(node->value<int>()));
        else if (tag == "min-zoom")
            setMinZoom(int8_t(node->value<int>()));
    });
}

void UIMinimap::onZoomChange(int zoom, int oldZoom)
{
    callLuaField("onZoomChange", zoom, oldZoom);
}

void UIMinimap::onCameraPositionChange(const Position& position, const Position& oldPosition)
{
    callLuaField("onCameraPositionChange", position, oldPosition);
}

bool UIMinimap::setZoom(int8_t zoom)
{
    // Tested before the limits, so the zoom in force is accepted even when a limit has since been
    // moved past it.
    if (zoom == m_zoom)
        return true;
    if (zoom < m_minZoom || zoom > m_maxZoom)
        return false;
    applyZoom(zoom);
    return true;
}

bool UIMinimap::zoomIn()
{
    // Computed as int: a step up from 127 gives 128 and fails the check, where an int8_t would
    // wrap to -128.
    const int zoom = m_zoom + 1;
    if (zoom < m_minZoom || zoom > m_maxZoom)
        return false;
    applyZoom(int8_t(zoom));
    return true;
}

bool UIMinimap::zoomOut()
{
    const int zoom = m_zoom - 1;
    // Both limits are tested because moving a limit leaves the zoom in force alone: with the
    // maximum lowered to 2 while the zoom is 5, the step to 4 is refused, and setZoom() is the way
    // back into the range.
    if (zoom < m_minZoom || zoom > m_maxZoom)
        return false;
    applyZoom(int8_t(zoom));
    return true;
}

void UIMinimap::applyZoom(int8_t zoom)
{
    const int oldZoom = m_zoom;
    m_zoom = zoom;
    // The scale has to be set before the layout update, since the position anchors read it through
    // getTileRect(). Zoom 2 gives a scale of 4, zoom -1 gives 0.5.
    m_scale = scaleOf(zoom);
    updateLayout();
    onZoomChange(zoom, oldZoom);
}

void UIMinimap::setCameraPosition(const Position& position)
{
    if (position == m_cameraPosition)
        return;
    // Copied before the member is overwritten, because the event reports both positions.
    const Position oldPosition = m_cameraPosition;
    m_cameraPosition = position;
    updateLayout();
    onCameraPositionChange(position, oldPosition);
}

bool UIMinimap::floorUp()
{
    // From floor 0 the subtraction wraps to 255, which reads as -1 in an int8_t and is refused.
    const uint8_t floor = uint8_t(m_cameraPosition.z - 1);
    if (int8_t(floor) < 0 || floor > g_gameConfig.getMapMaxZ())
        return false;
    setCameraPosition(Position(m_cameraPosition.x, m_cameraPosition.y, floor));
    return true;
}

bool UIMinimap::floorDown()
{
    const uint8_t floor = uint8_t(m_cameraPosition.z + 1);
    // Refuses 128 and above whatever the configured maximum is, the same values that the int8_t
    // test in floorUp() turns down.
    if (floor >= 128 || floor > g_gameConfig.getMapMaxZ())
        return false;
    setCameraPosition(Position(m_cameraPosition.x, m_cameraPosition.y, floor));
    return true;
}

Point UIMinimap::getTilePoint(const Position& position) const
{
    return g_minimap.getTilePoint(position, getPaddingRect(), m_cameraPosition, m_scale);
}

Position UIMinimap::getTilePosition(const Point& point) const
{
    return g_minimap.getTilePosition(point, getPaddingRect(), m_cameraPosition, m_scale);
}

Rect UIMinimap::getTileRect(const Position& position) const
{
    // Ruled out first because getTilePoint() answers these cases with (-1, -1), which the
    // arithmetic below would turn into a plausible square.
    if (getPaddingRect().isEmpty() || position.z != m_cameraPosition.z)
        return {};
    // Corners are inclusive. With a side of 16 and a tile point at x 100, the left edge is 100 - 7
    // = 93 and the right edge 93 + 15 = 108. A side truncated to 0 puts the end before the start,
    // which makes the rectangle empty.
    const int side = int(float(g_gameConfig.getSpriteSize()) * m_scale);
    const Point point = getTilePoint(position);
    const Point topLeft(point.x - (side - 1) / 2, point.y - (side - 1) / 2);
    return Rect(topLeft, Point(topLeft.x + side - 1, topLeft.y + side - 1));
}

UIMapAnchorLayoutPtr UIMinimap::mapAnchorLayout() const
{
    // Cast on each call instead of being cached, so a layout that has been replaced is noticed;
    // null for a layout of another kind.
    return std::dynamic_pointer_cast<UIMapAnchorLayout>(m_layout);
}

void UIMinimap::anchorPosition(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge, const Position& position,
                               Fw::AnchorEdge hookedEdge)
{
    if (const UIMapAnchorLayoutPtr layout = mapAnchorLayout())
        layout->addPositionAnchor(widget, anchoredEdge, position, hookedEdge);
}

void UIMinimap::fillPosition(const UIWidgetPtr& widget, const Position& position)
{
    // Each call replaces just the anchor on its own edge and updates the layout, so centre anchors
    // from an earlier centerInPosition() stay in the group.
    anchorPosition(widget, Fw::AnchorEdge::Left, position, Fw::AnchorEdge::Left);
    anchorPosition(widget, Fw::AnchorEdge::Right, position, Fw::AnchorEdge::Right);
    anchorPosition(widget, Fw::AnchorEdge::Top, position, Fw::AnchorEdge::Top);
    anchorPosition(widget, Fw::AnchorEdge::Bottom, position, Fw::AnchorEdge::Bottom);
}

void UIMinimap::centerInPosition(const UIWidgetPtr& widget, const Position& position)
{
    anchorPosition(widget, Fw::AnchorEdge::HorizontalCenter, position, Fw::AnchorEdge::HorizontalCenter);
    anchorPosition(widget, Fw::AnchorEdge::VerticalCenter, position, Fw::AnchorEdge::VerticalCenter);
}

void UIMinimap::updateLayout()
{
    if (m_layout)
        m_layout->update();
}

void UIMinimap::makeMapAnchorLayout()
{
    // Tested here as well as in drawSelf(), because a queued call may arrive after the widget was
    // destroyed or got its layout.
    if (isDestroyed() || mapAnchorLayout())
        return;
    // A layout a script or style chose of another kind stays; the plain anchor layout the widget
    // core makes for the first child gives way, and its anchors move into the map anchor layout.
    if (m_layout && typeid(*m_layout) != typeid(UIAnchorLayout))
        return;
    // From here m_layout is null or exactly a UIAnchorLayout, which the static_cast below relies
    // on. The typeid test compares the exact class, so other subclasses of the anchor layout are
    // kept too.
    const auto layout = std::make_shared<UIMapAnchorLayout>(selfPointer());
    // Has to happen before setLayout(), while m_layout still refers to the layout that holds the
    // groups.
    if (m_layout)
        layout->takeAnchors(static_cast<const UIAnchorLayout&>(*m_layout), getChildrenList());
    setLayout(layout);
    layout->update();
}

void UIMinimap::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::Foreground)
        return;
    UIWidget::drawSelf(drawPane);
    // The children's position anchors need a map anchor layout; the widget makes it itself, on the
    // logic thread: while a game is online this runs in the interface job, where the layout's
    // passes could raise no script event. That thread waits for the job, so the layout is read here
    // undisturbed.
    if (!mapAnchorLayout()) {
        if (onLogicThread())
            makeMapAnchorLayout();
        else if (!m_layoutRequested.exchange(true))
            g_dispatcher.addEvent([self = std::static_pointer_cast<UIMinimap>(selfPointer())] {
                // Cleared before the attempt, so a later drawing can ask again if the widget still
                // has, or later gets, a layout of another kind. Until then the exchange above lets
                // one request at a time into the queue.
                self->m_layoutRequested = false;
                self->makeMapAnchorLayout();
            });
    }
    g_minimap.draw(getPaddingRect(), m_cameraPosition, m_scale, m_color);
}
