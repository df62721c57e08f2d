#pragma once

#include "engine/core/Color.h"
#include "engine/core/LuaObject.h"
#include "engine/core/Point.h"
#include "engine/core/Timer.h"
#include "engine/core/declarations.h"
#include "engine/graphics/CachedText.h"
#include "game/base/Position.h"

#include <memory>
#include <string>
#include <string_view>

// A short coloured text (a damage number, gained experience) that rises over a map position for a
// fixed time. Made by the protocol or scripts and held by shared pointers; the map places it and
// removes it through jobs on the text dispatcher, and the text pass draws it from the
// FOREGROUND_MAP pool job.
class AnimatedText : public LuaObject
{
public:
    AnimatedText();
    ~AnimatedText() override;

    // The map shows the text: its age starts again and its removal from the map's list is
    // scheduled on the text dispatcher after its lifetime.
    void onAppear();
    // The map dropped the text before its time: its pending removal is cancelled, so that nothing
    // holds the text any longer.
    void cancelRemoval();

    void setColor(const Color& color) { m_color = color; }
    const Color& getColor() const { return m_color; }
    void setText(std::string_view text) { m_cachedText.setText(text); }
    std::string getText() const { return m_cachedText.getText(); }
    void setFont(const BitmapFontPtr& font) { m_cachedText.setFont(font); }
    void setOffset(const Point& offset) { m_offset = offset; }
    const Point& getOffset() const { return m_offset; }
    void setPosition(const Position& position) { m_position = position; }
    const Position& getPosition() const { return m_position; }

    Timer& getTimer() { return m_animationTimer; }
    const Timer& getTimer() const { return m_animationTimer; }
    CachedText& getCachedText() { return m_cachedText; }
    const CachedText& getCachedText() const { return m_cachedText; }

    // The lifetime on the map in milliseconds: the game setup's "animated-text-duration", halved
    // under the frame-rate economy.
    static int32_t lifetime();

private:
    Color m_color = Color::white;
    Timer m_animationTimer;
    CachedText m_cachedText;
    Point m_offset;
    Position m_position;
    // The pending removal, which holds the text while it waits.
    std::weak_ptr<ScheduledEvent> m_removal;
};
