/*
 * Decides which draw pools need work and passes them to the game map widget or the UI. The widget
 * is cached in m_cache under m_mutex, and setCache passes each change on to g_map. preLoad runs
 * first in an iteration and copies the cache to m_frame; draw then uses that copy for the map's
 * secondary pools, while the Map pool checks the cache again and may search for the widget. Going
 * offline empties the cache.
 */
#include "game/session/Client.h"

#include "engine/core/Logger.h"
#include "engine/core/PlatformWindow.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UIWidget.h"
#include "game/base/GameConfig.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/SpriteManager.h"
#include "game/map/LightView.h"
#include "game/map/Map.h"
#include "game/map/MapView.h"
#include "game/session/Game.h"
#include "game/session/GameMapWidget.h"

Client g_client;

namespace {

// The pool's own repaint test.
bool wantsPreparation(DrawPoolType type)
{
    const DrawPool* pool = g_drawPool.get(type);
    return pool && pool->wantsPreparation();
}

} // namespace

// The Map pool is drawn whenever the game is online, without a repaint test. Foreground needs only
// that test, so the UI also draws while offline, and pools not named here are refused.
bool Client::canDraw(DrawPoolType pool) const
{
    switch (pool) {
        case DrawPoolType::Map:
            return g_game.isOnline();
        case DrawPoolType::CreatureInformation:
        case DrawPoolType::ForegroundMap:
            return g_game.isOnline() && wantsPreparation(pool);
        case DrawPoolType::Light: {
            if (!g_game.isOnline())
                return false;
            // Fetched once so that the checks below look at the same view, as the cache may change
            // between two calls.
            const MapViewPtr view = getMapView();
            return view && view->isDrawingLights() && view->getLightView() && view->getLightView()->isDark();
        }
        case DrawPoolType::Foreground:
            return wantsPreparation(pool);
        default:
            return false;
    }
}

// Does not search for the widget: after login draw(Map) finds it first, and the view is preloaded
// from the next iteration on.
void Client::preLoad()
{
    for (const auto& step : m_preLoadSteps)
        step();
    CachedWidget widget;
    if (g_game.isOnline())
        widget = validMapWidget(false);
    else
        dropMapWidget();
    // Assigned even when empty, so that a widget from an earlier iteration is not drawn again.
    m_frame = widget;
    if (!widget.map || !widget.map->getMapView())
        return;
    const float density = g_window.getDisplayDensity();
    const Point mouse = g_window.getMousePosition();
    // The mouse position is scaled by the display density and cut to whole pixels: at density 1.5,
    // x = 101 gives 151.5 and then 151.
    widget.map->getMapView()->preLoad(widget.map->getScaledMapRect(),
                                      Point(int(float(mouse.x) * density), int(float(mouse.y) * density)));
}

void Client::draw(DrawPoolType pool)
{
    if (pool == DrawPoolType::Foreground) {
        g_ui.render(DrawPoolType::Foreground);
        if (!g_game.isOnline())
            dropMapWidget();
        return;
    }
    if (!g_game.isOnline()) {
        dropMapWidget();
        return;
    }

    // Stays empty if the frame's widget has been destroyed, and then nothing is drawn for this
    // pool.
    CachedWidget widget;
    if (pool == DrawPoolType::Map) {
        widget = validMapWidget(true);
    } else if (m_frame.widget && m_frame.widget->isDestroyed()) {
        // A job reads the copy of this iteration; the cache goes only if it still holds that widget.
        const std::lock_guard lock(m_mutex);
        if (m_cache.widget == m_frame.widget)
            setCache({});
    } else {
        widget = m_frame;
    }
    if (widget.map)
        widget.map->draw(pool);
}

// Returns a copy taken under the lock, so the caller can use it after the lock is released. A
// destroyed widget is dropped before any search, which lets a replacement be found in the same
// call.
Client::CachedWidget Client::validMapWidget(bool lookUp)
{
    const std::lock_guard lock(m_mutex);
    if (m_cache.widget && m_cache.widget->isDestroyed())
        setCache({});
    if (!m_cache.widget && lookUp) {
        if (const UIWidgetPtr& root = g_ui.getRootWidget()) {
            // Only a widget that can prepare the map pools is taken.
            UIWidgetPtr found = root->recursiveGetChildById(MapPanelId);
            if (auto* map = dynamic_cast<GameMapWidget*>(found.get()))
                setCache({std::move(found), map});
        }
    }
    return m_cache;
}

void Client::dropMapWidget()
{
    const std::lock_guard lock(m_mutex);
    setCache({});
}

// Callers hold m_mutex. The widget and its map pointer refer to the same object and are replaced
// together; an empty pair clears the map's widget and view too.
void Client::setCache(CachedWidget widget)
{
    m_cache = std::move(widget);
    g_map.setGameMap(m_cache.widget, m_cache.map ? m_cache.map->getMapView() : nullptr);
}

void Client::setEffectAlpha(float alpha)
{
    g_map.setEffectAlpha(alpha);
}

float Client::getEffectAlpha() const
{
    return g_map.getEffectAlpha();
}

void Client::setMissileAlpha(float alpha)
{
    g_map.setMissileAlpha(alpha);
}

float Client::getMissileAlpha() const
{
    return g_map.getMissileAlpha();
}

// Clears m_frame as well, because that copy would otherwise still hold the widget.
void Client::releaseMapWidget()
{
    dropMapWidget();
    m_frame = {};
}

UIWidgetPtr Client::getMapWidget() const
{
    const std::lock_guard lock(m_mutex);
    return m_cache.widget;
}

MapViewPtr Client::getMapView() const
{
    const std::lock_guard lock(m_mutex);
    return m_cache.map ? m_cache.map->getMapView() : nullptr;
}

// Follows the current protocol profile; no setting is stored here.
bool Client::isLoadingAsyncTexture()
{
    return ProtocolProfile::current().isUsingProtobuf();
}

bool Client::isUsingProtobuf()
{
    return isLoadingAsyncTexture();
}

void Client::onLoadingAsyncTextureChanged(bool)
{
    // After an unload the file name stays but no stream is left: there is no open file to follow
    // the setting.
    if (g_sprites.isLoaded() && g_sprites.getSlotCount() > 0)
        g_sprites.load();
}

// Does nothing without a map widget or frame buffer. The name check matches ".." anywhere, so
// "a..b.png" is refused too. With a sprite size of 32 the margin is 96.
void Client::doMapScreenshot(std::string file)
{
    if (!getMapWidget())
        return;
    if (file.empty())
        file = DefaultMapScreenshotName;
    // Only a file of the write directory itself.
    if (file.find('/') != std::string::npos || file.find("..") != std::string::npos) {
        g_logger.error(fmt::runtime(NotPlainFileName), file);
        return;
    }
    const DrawPool* pool = g_drawPool.get(DrawPoolType::Map);
    if (!pool || !pool->getFrameBuffer())
        return;
    // A margin of the sprite size on one side of the frame buffer and twice that on the other.
    const auto margin = uint16_t(3 * g_gameConfig.getSpriteSize());
    // The frame buffer reads its pixels through g_mainDispatcher, with the main thread's GL context.
    pool->getFrameBuffer()->doScreenshot(std::move(file), margin, margin);
}
