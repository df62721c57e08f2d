// The overlays scripts put on a tile: a countdown and a text, each carried by a static text.
#include "game/map/Tile.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "game/base/ProtocolProfile.h"
#include "game/map/Map.h"
#include "game/map/MapView.h"
#include "game/world/StaticText.h"

#include <algorithm>
#include <memory>

namespace {

// After the server beat the tile joins the game map view's overlay list, once; nothing when the
// game map widget is gone by then.
void scheduleOverlayListing(const TilePtr& tile)
{
    g_dispatcher.scheduleEvent(
        [tile] {
            const MapViewPtr view = g_map.getGameMapView();
            if (!view)
                return;
            std::vector<TilePtr>& tiles = view->overlayTiles();
            if (std::find(tiles.begin(), tiles.end(), tile) == tiles.end())
                tiles.push_back(tile);
        },
        ProtocolProfile::publishedServerBeat());
}

} // namespace

void Tile::scheduleOverlayUnlisting()
{
    if (!m_text && !m_timerText)
        return;
    if (!g_map.getGameMapView())
        return;
    g_dispatcher.scheduleEvent(
        [tile = std::static_pointer_cast<Tile>(asLuaObject())] {
            if (const MapViewPtr view = g_map.getGameMapView()) {
                std::vector<TilePtr>& tiles = view->overlayTiles();
                tiles.erase(std::remove(tiles.begin(), tiles.end(), tile), tiles.end());
            }
        },
        ProtocolProfile::publishedServerBeat());
}

void Tile::setTimer(int timeMs, const Color& color)
{
    if (timeMs > MaxTimerMs) {
        g_logger.warning(MaxTimerWarning);
        return;
    }
    m_timerEnd = g_clock.millis() + timeMs;
    if (!m_timerText) {
        m_timerText = std::make_shared<StaticText>();
        scheduleOverlayListing(std::static_pointer_cast<Tile>(asLuaObject()));
    }
    m_timerText->setColor(color);
}

int Tile::getTimer() const
{
    if (!m_timerText)
        return 0;
    return int(std::max<int64_t>(0, m_timerEnd - g_clock.millis()));
}

void Tile::setText(const std::string& text, const Color& color)
{
    if (!m_text) {
        m_text = std::make_shared<StaticText>();
        scheduleOverlayListing(std::static_pointer_cast<Tile>(asLuaObject()));
    }
    m_text->setText(text);
    m_text->setColor(color);
}

std::string Tile::getText() const
{
    return m_text ? m_text->getText() : std::string();
}
