// The texts over the map: speech bubbles on every floor, rising texts on the camera floor and the
// timers and texts scripts put on tiles.
#include "game/map/MapView.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/Clock.h"
#include "engine/graphics/DrawPoolManager.h"
#include "game/base/GameConfig.h"
#include "game/base/ProtocolProfile.h"
#include "game/map/Tile.h"
#include "game/world/AnimatedText.h"
#include "game/world/StaticText.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

// A rising text starts this far below its square's top and rises this far over its duration.
constexpr float RiseStart = 8.0f;
constexpr float RiseHeight = 48.0f;
constexpr float TextCentreX = 24.0f;
// The share of the duration after which a rising text fades: the last sixth.
constexpr double FadeStart = 1.2;
// Tile overlays stand this far below the square's top; a timer over a text moves up to make room,
// and the text follows the timer a line lower.
constexpr int OverlayTop = 5;
constexpr int TimerOverTextTop = -3;
constexpr int OverlayLine = 16;
// The half side of the square an overlay is kept inside.
constexpr int OverlayReach = 64;

int unscaled(int value, float scale)
{
    return int(float(value) - (1.0f - 1.0f / scale) * float(value));
}

Rect overlayBounds(int x, int y)
{
    return Rect(Point(x - OverlayReach, y - OverlayReach), Point(x + OverlayReach - 1, y + OverlayReach - 1));
}

bool whollyInside(const Rect& box, const Rect& bounds)
{
    return box.x1 >= bounds.x1 && box.y1 >= bounds.y1 && box.x2 <= bounds.x2 && box.y2 <= bounds.y2;
}

} // namespace

void MapView::drawTextPass()
{
    const Position& camera = m_frameCameraPosition;
    const Rect& bounds = m_rect;
    // Higher floors are drawn a tile up and to the left per floor; so are their texts.
    const auto screenPoint = [&](const Position& position) {
        const int floors = int(camera.z) - int(position.z);
        const int x = int(float(((position.x - camera.x) + m_virtualCenterOffset.x - floors) * int(m_tileSize) -
                                m_srcTopLeft.x) *
                          m_srcScale.x) +
                      bounds.x1;
        const int y = int(float(((position.y - camera.y) + m_virtualCenterOffset.y - floors) * int(m_tileSize) -
                                m_srcTopLeft.y) *
                          m_srcScale.y) +
                      bounds.y1;
        return Point(x, y);
    };
    const int64_t now = g_clock.millis();

    // The copies hold every text drawn this frame even if the text queue's jobs change the lists;
    // they keep their storage from frame to frame.
    const float staticScale = g_app.getStaticTextScale();
    g_drawPool.scale(staticScale);
    thread_local std::vector<StaticTextPtr> staticTexts;
    staticTexts.assign(g_map.getStaticTexts().begin(), g_map.getStaticTexts().end());
    for (const StaticTextPtr& text : staticTexts) {
        if (text->getMessageMode() == Qmr::MessageMode::None)
            continue;
        Point point = screenPoint(text->getPosition());
        if (staticScale != 1.0f)
            point = Point(unscaled(point.x, staticScale), unscaled(point.y, staticScale));
        text->drawText(point, bounds);
    }
    staticTexts.clear();

    const float scale = g_app.getAnimatedTextScale();
    g_drawPool.scale(scale);
    const int duration = g_gameConfig.getAnimatedTextDuration();
    const int durationSquared = duration * duration;
    const auto fadeStart = float(double(duration) / FadeStart);
    const bool curved = ProtocolProfile::publishedFeature(Qmr::GameFeature::CurvedAnimatedText);
    thread_local std::vector<AnimatedTextPtr> animatedTexts;
    animatedTexts.assign(g_map.getAnimatedTexts().begin(), g_map.getAnimatedTexts().end());
    for (const AnimatedTextPtr& text : animatedTexts) {
        const Position& position = text->getPosition();
        if (position.z != camera.z)
            continue;
        const Point origin = screenPoint(position);
        const auto t = float(now - text->getTimer().startTicks());
        CachedText& cached = text->getCachedText();
        const Size size = cached.getTextSize().isValid() ? cached.getTextSize() : Size(0, 0);
        const Point& offset = text->getOffset();

        int x = int(TextCentreX / scale - 0.5f * float(size.width()) + float(origin.x));
        if (curved)
            x = int(float(x) -
                    (8.0f * scale * t * t / float(durationSquared) + 4.0f * scale * t / float(duration)));
        x += offset.x;
        int y = int(-RiseHeight * scale * t / float(duration) + RiseStart / scale + float(origin.y)) + offset.y;

        // A text that crosses the map's edge is left out rather than cut.
        if (!whollyInside(Rect(x, y, size.width(), size.height()), bounds))
            continue;
        if (scale != 1.0f) {
            x = unscaled(x, scale);
            y = unscaled(y, scale);
        }

        Color color = text->getColor();
        if (t > fadeStart)
            color.setAlpha(1.0f - (t - fadeStart) / (float(duration) - fadeStart));
        cached.draw(Rect(x, y, size.width(), size.height()), color);
    }
    animatedTexts.clear();

    g_drawPool.scale(1.0f);
    for (const TilePtr& tile : m_overlayTiles) {
        const Point origin = screenPoint(tile->getPosition());
        const int x = origin.x;
        int y = origin.y + OverlayTop;
        const StaticTextPtr& text = tile->getTextOverlay();
        const bool hasText = text && !text->getText().empty();
        if (const StaticTextPtr& timer = tile->getTimerText(); timer && now < tile->getTimerEnd()) {
            if (hasText)
                y = origin.y + TimerOverTextTop;
            char digits[32];
            const auto written =
                fmt::format_to_n(digits, sizeof(digits), "{:.1f}", double(tile->getTimerEnd() - now) / 1000.0);
            timer->setText(std::string_view(digits, std::min(written.size, sizeof(digits))));
            timer->drawText(Point(x, y), overlayBounds(x, y));
            y += OverlayLine;
        }
        if (hasText)
            text->drawText(Point(x, y), overlayBounds(x, y));
    }
}
