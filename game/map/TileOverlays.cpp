// The overlays scripts put on a tile: a countdown and a text, each carried by a static text.
#include "game/map/Tile.h"

#include "engine/core/Clock.h"
#include "engine/core/Logger.h"
#include "game/world/StaticText.h"

#include <algorithm>
#include <memory>

// The jobs that list the tile among the game map view's overlay tiles after the server beat join
// with the map view, which keeps that list.

void Tile::setTimer(int timeMs, const Color& color)
{
    if (timeMs > MaxTimerMs) {
        g_logger.warning(MaxTimerWarning);
        return;
    }
    m_timerEnd = g_clock.millis() + timeMs;
    if (!m_timerText)
        m_timerText = std::make_shared<StaticText>();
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
    if (!m_text)
        m_text = std::make_shared<StaticText>();
    m_text->setText(text);
    m_text->setColor(color);
}

std::string Tile::getText() const
{
    return m_text ? m_text->getText() : std::string();
}
