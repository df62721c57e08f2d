/*
 * Shows a map view inside a widget and prepares the draw pools the map is made of. A zoom level,
 * the height in tiles before rounding, and an aspect ratio are turned into the number of tiles the
 * view shows and the rectangle they fill. updateVisibleDimension computes the tiles and
 * updateMapSize the rectangle; m_keepAspectRatio decides which of them calls the other, so they
 * never call each other in a circle. Camera, floor, light and shader settings are handed to the
 * view, which holds their state.
 */
#include "game/ui/UIMap.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/PlatformWindow.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/resources/QMMLNode.h"
#include "engine/ui/UIStyleKeyTable.h"
#include "game/map/LightView.h"
#include "game/map/Map.h"
#include "game/map/MapView.h"
#include "game/world/Creature.h"

#include "engine/script/LuaEvents.h"

#include <GL/glew.h>

#include <algorithm>

UIMap::UIMap()
{
    setDraggable(true);
    m_mapView = std::make_shared<MapView>();
    m_mapView->setVisibleDimension(Size(15, 11));
    // Read back from the view, so zoom and ratio start from the dimension it really has: for 15 by
    // 11 the zoom is 11 and the ratio about 1.36.
    const Size dimension = m_mapView->getVisibleDimension();
    m_zoom = uint16_t(dimension.height());
    m_aspectRatio = float(dimension.width()) / float(dimension.height());
    m_mapRect.resize(1, 1);
    g_map.addMapView(m_mapView);
}

UIMap::~UIMap()
{
    // Only this widget's entry goes; another widget showing the same view keeps its own.
    g_map.removeMapView(m_mapView);
}

void UIMap::drawSelf(DrawPoolType drawPane)
{
    // Scripts may call this at any time: outside the interface pool's preparation on this thread
    // the drawing would land in whatever pool is current here.
    if (drawPane != DrawPoolType::Foreground || g_drawPool.getCurrentType() != DrawPoolType::Foreground)
        return;

    UIWidget::drawSelf(drawPane);
    // The black frame lies one pixel outside the map rectangle; updateMapSize leaves two pixels of
    // width and height free for it.
    g_drawPool.addBoundingRect(m_mapRect.expanded(1), Color::black);
    // Cleared to full transparency with blending off, the map area lets the map pools show through.
    g_drawPool.addAction([] { glDisable(GL_BLEND); });
    g_drawPool.addFilledRect(m_mapRect, Color::alpha);
    // Queued like the fill itself, so blending is back on for whatever the pool draws after the
    // map area.
    g_drawPool.addAction([] { glEnable(GL_BLEND); });
}

void UIMap::draw(DrawPoolType pool)
{
    // The lambdas below capture this plain pointer; m_mapView is what keeps the view alive for
    // them.
    MapView* view = m_mapView.get();
    switch (pool) {
        case DrawPoolType::Map:
            // An unchanged view leaves the pool with the list it has: it would only draw it again.
            if (view->keepsLastFloorPass())
                break;
            g_drawPool.preDraw(
                DrawPoolType::Map, [view] { view->drawFloorPass(); }, [view] { view->registerEvents(); },
                view->getRect(), view->getSrcRect(), Color::black);
            break;
        case DrawPoolType::CreatureInformation:
            prepareCreatureInformation();
            break;
        case DrawPoolType::Light:
            g_drawPool.preDraw(
                DrawPoolType::Light, [view] { view->drawLightPass(); }, nullptr, Rect(), Rect(), Color::alpha, true);
            break;
        case DrawPoolType::ForegroundMap:
            // The map's text work is queued for this job, so the texts drawn below are current.
            g_textDispatcher.poll();
            // Creature information is prepared here as well as in its own case, and after the
            // poll, so it is built with the finished text work.
            prepareCreatureInformation();
            g_drawPool.preDraw(DrawPoolType::ForegroundMap, [view] { view->drawTextPass(); });
            break;
        default:
            break;
    }
}

void UIMap::prepareCreatureInformation()
{
    MapView* view = m_mapView.get();
    g_drawPool.preDraw(DrawPoolType::CreatureInformation, [view] { view->drawCreatureInformationPass(); });
}

void UIMap::onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode)
{
    // The base style is applied first; of the remaining tags only "draw-lights" matters here.
    UIWidget::onStyleApply(styleName, styleNode);
    forEachStyleChild(*styleNode, [this](const QMMLNodePtr& node) {
        if (node->tag() == "draw-lights")
            setDrawLights(node->value<bool>());
    });
}

// A new geometry changes the map rectangle and, unless the aspect ratio is kept, through it the
// number of visible tiles.
void UIMap::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    updateMapSize();
}

bool UIMap::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    const Position position = getPosition(mousePos);
    // A default Position means the point gave no map position; the move then ends here without
    // reaching the base widget.
    if (position == Position())
        return false;
    // The view hears of the pointer only when it enters another tile, not for each pixel.
    if (position != m_mapView->getMousePosition())
        m_mapView->onMouseMove(position);
    return UIWidget::onMouseMove(mousePos, mouseMoved);
}

bool UIMap::setZoom(int zoom)
{
    // std::clamp needs its lower bound not to exceed the upper one. The inner max ensures that: if
    // m_maxZoomOut is below m_maxZoomIn, the result is m_maxZoomIn. Unlike zoomIn and zoomOut,
    // this raises no "onZoomChange".
    m_zoom = uint16_t(std::clamp<int>(zoom, m_maxZoomIn, std::max<int>(m_maxZoomIn, m_maxZoomOut)));
    updateVisibleDimension();
    return false;
}

// Fewer tiles means a closer view, so zooming in lowers m_zoom, by 2 or by 1 when only one step is
// left. With a limit of 3, a zoom of 6 goes to 4, then 3, and the next call answers false and
// changes nothing.
bool UIMap::zoomIn()
{
    int step = 0;
    if (int(m_zoom) - 2 >= int(m_maxZoomIn))
        step = 2;
    else if (m_zoom > m_maxZoomIn)
        step = 1;
    if (step == 0)
        return false;
    stepZoom(m_zoom - step);
    return true;
}

// The mirror of zoomIn: with a limit of 20, a zoom of 17 goes to 19, then 20, then the call
// answers false.
bool UIMap::zoomOut()
{
    int step = 0;
    if (int(m_zoom) + 2 <= int(m_maxZoomOut))
        step = 2;
    else if (m_zoom < m_maxZoomOut)
        step = 1;
    if (step == 0)
        return false;
    stepZoom(m_zoom + step);
    return true;
}

// The callers have checked the limits. The event, with the new zoom before the old one, comes
// after the update, so a script handler finds the new dimension in place.
void UIMap::stepZoom(int zoom)
{
    const uint16_t oldZoom = m_zoom;
    m_zoom = uint16_t(zoom);
    updateVisibleDimension();
    callLuaField("onZoomChange", m_zoom, oldZoom);
}

void UIMap::setVisibleDimension(const Size& dimension)
{
    m_mapView->setVisibleDimension(dimension);
    m_aspectRatio = float(dimension.width()) / float(dimension.height());
    // Without a kept ratio the map rectangle does not depend on m_aspectRatio, and updateMapSize
    // would go on to updateVisibleDimension, which could replace the dimension just set by one
    // computed from the zoom.
    if (m_keepAspectRatio)
        updateMapSize();
}

Size UIMap::getVisibleDimension() const
{
    return m_mapView->getVisibleDimension();
}

void UIMap::setKeepAspectRatio(bool enable)
{
    m_keepAspectRatio = enable;
    if (enable) {
        // Switching on adopts the ratio of the tiles visible now, not the one stored before.
        const Size dimension = m_mapView->getVisibleDimension();
        m_aspectRatio = float(dimension.width()) / float(dimension.height());
    }
    updateMapSize();
}

// With the limit on, the width follows m_aspectRatio; with it off and no kept ratio, it follows
// the shape of the map rectangle.
void UIMap::setLimitVisibleRange(bool limit)
{
    m_limitVisibleRange = limit;
    updateVisibleDimension();
}

void UIMap::setLimitVisibleDimension(bool limit)
{
    // The view must know the limit before the dimension is computed and handed to it.
    m_mapView->setLimitVisibleDimension(limit);
    updateVisibleDimension();
}

bool UIMap::isLimitedVisibleDimension() const
{
    return m_mapView->isLimitVisibleDimension();
}

void UIMap::setDrawViewportEdge(bool enable)
{
    // The map view forgets its dimension, so the update below applies in full.
    m_mapView->setDrawViewportEdge(enable);
    updateVisibleDimension();
}

// Both numbers are made odd, so that one tile lies in the middle. A map rectangle of 800 by 600
// gives a ratio of 1.33: zoom 11 stays 11 high, and 14.67 is cut to 14 and raised to 15 wide. Zoom
// 14 gives 15 high and, from 18.67, 19 wide.
void UIMap::updateVisibleDimension()
{
    float ratio = m_aspectRatio;
    if (!m_limitVisibleRange && !m_keepAspectRatio && m_mapRect.isValid())
        ratio = float(m_mapRect.width()) / float(m_mapRect.height());

    int height = m_zoom;
    if (height % 2 == 0)
        ++height;
    // Computed from the zoom itself, not from the height already raised to an odd number.
    int width = int(float(m_zoom) * ratio);
    if (width % 2 == 0)
        ++width;

    if (const Size dimension(width, height); dimension != m_mapView->getVisibleDimension())
        m_mapView->setVisibleDimension(dimension);

    // In this mode updateMapSize does not call back, so the recursion ends there.
    if (m_keepAspectRatio)
        updateMapSize();
}

void UIMap::updateMapSize()
{
    const Rect pad = getPaddingRect();
    const Size available(pad.width() - 2, pad.height() - 2);
    Size size = available;
    if (m_keepAspectRatio) {
        // Fits the wanted shape into the available space, trying the full height first. Zoom 10
        // and ratio 1.5 want 15 by 10: in 800 by 400 that gives a width of 600, which fits, so 600
        // by 400. In 500 by 400 the 600 is too wide, so the full width is taken with a height of
        // 10 * 500 / 15 = 333.
        const Size wanted(int(float(m_zoom) * m_aspectRatio), m_zoom);
        // Guards the divisions below; with a zero side the whole available space is used.
        if (wanted.width() != 0 && wanted.height() != 0) {
            const int width = wanted.width() * available.height() / wanted.height();
            if (width <= available.width())
                size = Size(width, available.height());
            else
                size = Size(available.width(), wanted.height() * available.width() / wanted.width());
        }
    }

    // Centres the rectangle in the padding area. With x1 0, x2 101 and a width of 100, the centre
    // is 50 and the left edge 50 - 49 = 1.
    const Point centre((pad.x1 + pad.x2) / 2, (pad.y1 + pad.y2) / 2);
    m_mapRect = Rect(centre.x - (size.width() - 1) / 2, centre.y - (size.height() - 1) / 2, size.width(),
                     size.height());

    // The same rectangle multiplied by the display density, cut to whole pixels as getPosition
    // does with the pointer.
    const float density = g_window.getDisplayDensity();
    const int x1 = int(float(m_mapRect.x1) * density);
    const int y1 = int(float(m_mapRect.y1) * density);
    m_scaledMapRect = Rect(x1, y1, int(float(size.width()) * density), int(float(size.height()) * density));

    if (!m_keepAspectRatio)
        updateVisibleDimension();
}

// This and the other forwarding methods below keep no copy in the widget, so a change made
// directly on the view shows in the getters too.
void UIMap::followCreature(const CreaturePtr& creature)
{
    m_mapView->followCreature(creature);
}

void UIMap::setCameraPosition(const Position& position)
{
    m_mapView->setCameraPosition(position);
}

Position UIMap::getCameraPosition() const
{
    return m_mapView->getCameraPosition();
}

CreaturePtr UIMap::getFollowingCreature() const
{
    return m_mapView->getFollowingCreature();
}

void UIMap::movePixels(int dx, int dy)
{
    m_mapView->move(dx, dy);
}

void UIMap::lockVisibleFloor(int floor)
{
    // The cast keeps only the low eight bits, so the floor has to be within 0 to 255; -1 would
    // arrive as 255.
    m_mapView->lockFirstVisibleFloor(uint8_t(floor));
}

void UIMap::unlockVisibleFloor()
{
    m_mapView->unlockFirstVisibleFloor();
}

void UIMap::setFloorViewMode(Qmr::FloorViewMode mode)
{
    m_mapView->setFloorViewMode(mode);
}

Qmr::FloorViewMode UIMap::getFloorViewMode() const
{
    return m_mapView->getFloorViewMode();
}

void UIMap::setFloorFading(uint16_t milliseconds)
{
    m_mapView->setFloorFading(milliseconds);
}

bool UIMap::isInRange(const Position& position) const
{
    return m_mapView->isInRange(position);
}

// Searches around the camera position, as far as the view's viewport reaches on each side.
std::vector<CreaturePtr> UIMap::getSpectators(bool multiFloor) const
{
    const AwareRange& viewport = m_mapView->getViewport();
    return g_map.getSpectatorsInRangeEx(getCameraPosition(), multiFloor, viewport.left, viewport.right, viewport.top,
                                        viewport.bottom);
}

std::vector<CreaturePtr> UIMap::getSightSpectators(bool multiFloor) const
{
    // The viewport less its outer rows and columns, one at the left and top, two at the right and
    // bottom. A viewport of left 8, right 9, top 6 and bottom 7 becomes 7, 7, 5 and 5, equally far
    // on opposite sides.
    const AwareRange& viewport = m_mapView->getViewport();
    return g_map.getSpectatorsInRangeEx(getCameraPosition(), multiFloor, viewport.left - 1, viewport.right - 2,
                                        viewport.top - 1, viewport.bottom - 2);
}

void UIMap::clearTiles()
{
    m_mapView->overlayTiles().clear();
}

void UIMap::setDrawNames(bool enable)
{
    m_mapView->setDrawNames(enable);
}

bool UIMap::isDrawingNames() const
{
    return m_mapView->isDrawingNames();
}

void UIMap::setDrawHealthBars(bool enable)
{
    m_mapView->setDrawHealthBars(enable);
}

bool UIMap::isDrawingHealthBars() const
{
    return m_mapView->isDrawingHealthBars();
}

void UIMap::setDrawManaBar(bool enable)
{
    m_mapView->setDrawManaBar(enable);
}

bool UIMap::isDrawingManaBar() const
{
    return m_mapView->isDrawingManaBar();
}

void UIMap::setDrawHighlightTarget(bool enable)
{
    m_mapView->setDrawHighlightTarget(enable);
}

void UIMap::setDrawLights(bool enable)
{
    m_mapView->setDrawLights(enable);
}

bool UIMap::isDrawingLights() const
{
    // Lights count as drawn only while they are switched on and the light view is dark, so this
    // may answer false right after setDrawLights(true). The light view is not asked while lights
    // are off.
    return m_mapView->isDrawingLights() && m_mapView->getLightView()->isDark();
}

void UIMap::setMinimumAmbientLight(float intensity)
{
    m_mapView->setMinimumAmbientLight(intensity);
}

float UIMap::getMinimumAmbientLight() const
{
    return m_mapView->getMinimumAmbientLight();
}

void UIMap::setShadowFloorIntensity(float intensity)
{
    m_mapView->setShadowFloorIntensity(intensity);
}

void UIMap::setCrosshairTexture(const std::string& path)
{
    m_mapView->setCrosshairTexture(path);
}

void UIMap::setAntiAliasingMode(Qmr::AntialiasingMode mode)
{
    m_mapView->setAntiAliasingMode(mode);
}

void UIMap::setShader(const std::string& name, float fadeIn, float fadeOut)
{
    m_mapView->setShader(name, fadeIn, fadeOut);
}

PainterShaderProgramPtr UIMap::getShader() const
{
    return m_mapView->getShader();
}

PainterShaderProgramPtr UIMap::getNextShader() const
{
    return m_mapView->getNextShader();
}

bool UIMap::isSwitchingShader() const
{
    return !m_mapView->isShaderSwitchDone();
}

// Takes a point in interface coordinates and scales it by the display density before asking the
// view: at a density of 1.5, (100, 40) becomes (150, 60).
Position UIMap::getPosition(const Point& point) const
{
    const float density = g_window.getDisplayDensity();
    return m_mapView->getPosition(Point(int(float(point.x) * density), int(float(point.y) * density)));
}

TilePtr UIMap::getTile(const Point& point) const
{
    return m_mapView->getTopTile(getPosition(point));
}
