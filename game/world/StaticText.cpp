/*
 * Collects one speaker's messages into a bubble and lets them expire from the front. addMessage
 * appends a message with its expiry time, compose turns the whole queue into one wrapped text, and
 * a single event waits for the oldest message. When that event fires, update drops the front
 * message and either schedules the next or asks the map to remove the bubble. Whenever the front
 * message changes, the waiting event has to be replaced with it.
 */
#include "game/world/StaticText.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/core/StringUtils.h"
#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/FontManager.h"
#include "engine/graphics/WrapOptions.h"
#include "game/base/GameConfig.h"
#include "game/map/Map.h"
#include "game/world/FrameRateEconomy.h"

#include <algorithm>
#include <cmath>

namespace {

const Color SpeechColor(0xEF, 0xEF, 0x00);
const Color NpcSpeechColor(0x5F, 0xF7, 0xF7);
const Color OrangeSpeechColor(0xFE, 0x65, 0x00);

// Yells and the two loud orange modes stay twice as long.
bool lastsLonger(Qmr::MessageMode mode)
{
    return mode == Qmr::MessageMode::Yell || mode == Qmr::MessageMode::OrangeSpeech35 ||
           mode == Qmr::MessageMode::OrangeSpeech43;
}

} // namespace

StaticText::StaticText()
{
    m_cachedText.setFont(g_gameConfig.getStaticTextFont());
}

StaticText::~StaticText() = default;

bool StaticText::addMessage(const std::string& name, Qmr::MessageMode mode, const std::string& text)
{
    // The name is cut before the comparison below, since the stored name was cut the same way;
    // comparing the full text would make a long-named speaker a stranger to their own bubble.
    const std::string_view speaker = stdext::utf8Prefix(name, MaxNameBytes);
    const std::string_view kept = stdext::utf8Prefix(text, MaxMessageBytes);
    if (m_messages.empty()) {
        m_speakerName = speaker;
        m_mode = mode;
    } else if (speaker != m_speakerName || mode != m_mode) {
        return false;
    } else if (m_messages.size() >= MaxMessages) {
        m_messages.pop_front();
        // The waiting event was timed for the message just dropped and would otherwise expire its
        // successor too early. With it gone, the end of this method schedules a new one.
        cancelUpdate();
    }

    // Length is counted in bytes, so accented letters weigh more than plain ones. At 60 ms each
    // and a minimum of 3000, 100 bytes last 6000 ms and 20 bytes last 3000; a yell doubles that,
    // and an active frame rate economy then halves it.
    const int64_t perCharacter = int64_t(g_gameConfig.getStaticDurationPerCharacter()) * int64_t(kept.size());
    int64_t duration = std::max<int64_t>(perCharacter, g_gameConfig.getMinStaticTextDuration());
    if (lastsLonger(mode))
        duration *= 2;
    if (FrameRateEconomy::isActive())
        duration >>= 1;

    m_messages.emplace_back(std::string(kept), g_clock.millis() + duration);
    compose();
    // An event already waiting belongs to the front message, which appending does not change.
    if (!m_updateEvent)
        scheduleUpdate();
    return true;
}

void StaticText::compose()
{
    std::string text;
    switch (m_mode) {
        case Qmr::MessageMode::Say:
            text = m_speakerName + " says:\n";
            m_color = SpeechColor;
            break;
        case Qmr::MessageMode::Whisper:
            text = m_speakerName + " whispers:\n";
            m_color = SpeechColor;
            break;
        case Qmr::MessageMode::Yell:
            text = m_speakerName + " yells:\n";
            m_color = SpeechColor;
            break;
        case Qmr::MessageMode::NpcSpeech10:
        case Qmr::MessageMode::NpcSpeech51:
            text = m_speakerName + " says:\n";
            m_color = NpcSpeechColor;
            break;
        case Qmr::MessageMode::OrangeSpeech9:
        case Qmr::MessageMode::OrangeSpeech34:
        case Qmr::MessageMode::OrangeSpeech35:
        case Qmr::MessageMode::OrangeSpeech43:
        case Qmr::MessageMode::OrangeSpeech44:
            m_color = OrangeSpeechColor;
            break;
        default:
            // The messages are still shown, without a header and in whatever colour the bubble had
            // before.
            g_logger.warning(UnknownSpeakType, int(m_mode));
            break;
    }

    for (size_t i = 0; i < m_messages.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += m_messages[i].first;
    }

    // Wrapped before it is set: each set lays the glyphs out again.
    if (const BitmapFontPtr& font = m_cachedText.getFont())
        text = font->wrapText(text, WrapWidth, WrapOptions());
    m_cachedText.setText(text);
}

// Expects no expiry to be waiting: the assignment would lose the handle of an earlier event, and
// cancelUpdate could no longer reach it. Only the front is timed, so a later message never leaves
// first: if the front expires at 10000 and the next at 7000, the next goes right after the front,
// with its delay raised from -3000 to 0.
void StaticText::scheduleUpdate()
{
    if (m_messages.empty())
        return;
    const int32_t delay =
        std::max<int32_t>(int32_t(m_messages.front().second) - int32_t(g_clock.millis()), 0);
    auto self = std::static_pointer_cast<StaticText>(asLuaObject());
    m_updateEvent = g_dispatcher.scheduleEvent([self] { self->update(); }, delay);
}

void StaticText::cancelUpdate()
{
    if (!m_updateEvent)
        return;
    // The cancelled event lets go of its closure, and with it of the bubble.
    m_updateEvent->cancel();
    m_updateEvent = nullptr;
}

void StaticText::update()
{
    // This event has fired, so its handle is cleared before scheduleUpdate stores the next one.
    m_updateEvent = nullptr;
    if (!m_messages.empty())
        m_messages.pop_front();
    if (!m_messages.empty()) {
        compose();
        scheduleUpdate();
        return;
    }
    auto self = std::static_pointer_cast<StaticText>(asLuaObject());
    // The closure keeps the bubble alive until the text dispatcher has taken it off the map's
    // list.
    g_textDispatcher.addEvent([self] { g_map.removeStaticText(self); });
}

void StaticText::setFont(const std::string& name)
{
    m_cachedText.setFont(g_fonts.getFont(name));
}

void StaticText::drawText(const Point& dest, const Rect& parentRect)
{
    const Size& size = m_cachedText.getTextSize();
    const float scale = g_app.getStaticTextScale();
    // The two nudges shrink as the scale grows. For a 100 x 30 text at (200, 100), scale 1 gives
    // left 170 and top 75, while scale 2 gives left 160 and top 72.
    const int left = dest.x - size.width() / 2 + int(std::trunc(20.0f / scale));
    const int top = dest.y - size.height() + int(std::trunc(5.0f / scale));
    Rect box(left, top, size.width(), size.height());
    if (scale == 1.0f && !size.isEmpty())
        box.bind(parentRect);
    m_cachedText.draw(box, m_color);
}
