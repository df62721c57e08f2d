#pragma once

#include "engine/core/Color.h"
#include "engine/core/LuaObject.h"
#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/core/declarations.h"
#include "engine/graphics/CachedText.h"
#include "game/base/GameConst.h"
#include "game/base/Position.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

// A speech bubble: the recent messages of one speaker in one message mode at one map position,
// shown under a header in the mode's colour and expiring one by one after a time that grows with
// their length. Held by shared pointers (the map's list, the expiry event, scripts); messages and
// expiry run on the logic thread, the map's list changes on the text dispatcher, and the text pass
// draws it while the FOREGROUND_MAP pool is prepared.
class StaticText : public LuaObject
{
public:
    static constexpr std::string_view UnknownSpeakType = "Unknown speak type: {}";
    // A bubble holds at most this many messages; a new one pushes the oldest out.
    static constexpr size_t MaxMessages = 11;
    // Composed texts are wrapped to this width in pixels.
    static constexpr int WrapWidth = 275;
    // A bubble keeps at most this many bytes of a message and of its speaker's name; the rest is
    // cut off, and the message lasts as long as the bytes kept. A line the view could not show
    // anyway then holds neither memory nor the bubble for an hour.
    static constexpr size_t MaxMessageBytes = 512;
    static constexpr size_t MaxNameBytes = 255;

    // A message and the g_clock milliseconds at which it expires.
    using Message = std::pair<std::string, int64_t>;

    StaticText();
    ~StaticText() override;

    // Adds a message of `name` in `mode`; false (and nothing changes) when the bubble already
    // belongs to another speaker or mode.
    bool addMessage(const std::string& name, Qmr::MessageMode mode, const std::string& text);
    // Rebuilds the text and colour from the mode, the speaker and the messages.
    void compose();
    // Schedules the expiry of the oldest message on the logic dispatcher.
    void scheduleUpdate();
    // The map dropped or refused the bubble: its pending expiry is cancelled, so that the event
    // no longer holds it.
    void cancelUpdate();

    // Sets the text directly (nothing when it is unchanged).
    void setText(std::string_view text) { m_cachedText.setText(text); }
    // The font registry's font of that name.
    void setFont(const std::string& name);
    void setColor(const Color& color) { m_color = color; }
    const Color& getColor() const { return m_color; }

    // Draws the bubble centred above `dest`, moved into `parentRect` at the static text scale 1.
    void drawText(const Point& dest, const Rect& parentRect);

    const std::string& getName() const { return m_speakerName; }
    Qmr::MessageMode getMessageMode() const { return m_mode; }
    const std::deque<Message>& getMessages() const { return m_messages; }
    // The oldest message's text, empty without messages.
    std::string getFirstMessage() const { return m_messages.empty() ? std::string() : m_messages.front().first; }
    const std::string& getText() const { return m_cachedText.getText(); }
    const Size& getTextSize() const { return m_cachedText.getTextSize(); }
    const CachedText& getCachedText() const { return m_cachedText; }
    bool hasPendingUpdate() const { return m_updateEvent != nullptr; }

    const Position& getPosition() const { return m_position; }
    void setPosition(const Position& position) { m_position = position; }

private:
    void update();

    std::deque<Message> m_messages;
    std::string m_speakerName;
    Qmr::MessageMode m_mode = Qmr::MessageMode::None;
    Color m_color = Color::white;
    CachedText m_cachedText;
    ScheduledEventPtr m_updateEvent;
    Position m_position;
};
