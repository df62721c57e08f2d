/*
 * Exercises speech bubbles and rising texts from a script and through g_map. A text added to the
 * map is listed there only after g_textDispatcher is polled, so the tests poll between adding and
 * looking. The fixture freezes the clock at 0 and sets the frame rate to 60, then moves time far
 * ahead in TearDown to let pending expiry events run.
 */
#include "game/session/Client.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "game/map/Map.h"
#include "game/world/AnimatedText.h"
#include "game/world/FrameRateEconomy.h"
#include "game/world/StaticText.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/game/script/GameScriptRegistration.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Speech bubbles and rising texts as scripts see them, on a fresh script state per test.
class TextLuaBindings : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        gamescripttest::registerScriptApi();
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        if (g_textDispatcher.bufferCount() == 0)
            g_textDispatcher.init();
        g_clock.setMicros(0);
        FrameRateEconomy::setFpsOverride(60);
        g_app.setMaxFps(60);
    }
    void TearDown() override
    {
        // The bubbles' expiry events hold them; they run before the script state closes.
        g_clock.setMicros(int64_t(1) << 40);
        g_dispatcher.poll();
        g_textDispatcher.poll();
        g_map.cleanTexts();
        FrameRateEconomy::setFpsOverride(std::nullopt);
        g_app.setMaxFps(0);
        LuaFixture::TearDown();
    }
};

TEST_F(TextLuaBindings, StaticTextsAreMadeFilledAndHandedToTheMap)
{
    // The map keeps bubbles at the squares it holds only.
    g_map.setCentralPosition(Position(100, 200, 7));
    EXPECT_EQ(eval("tostring(StaticText.create(1, 2) ~= StaticText.create())"), "true");
    run("bubble = StaticText.create() "
        "first = bubble:addMessage('Ann', 1, 'hello') "
        "second = bubble:addMessage('Bob', 1, 'refused') "
        "g_map.addStaticText(bubble, {x = 100, y = 200, z = 7})",
        0);
    // The first message ties the bubble to its speaker. The second has the same mode but another
    // name, so it is refused and the bubble keeps its text.
    EXPECT_EQ(eval("tostring(first) .. ' ' .. tostring(second)"), "true false");
    EXPECT_EQ(eval("(function() local c = bubble:getColor() return c.r .. ' ' .. c.g .. ' ' .. c.b end)()"),
              "239 239 0");
    run("bubble:setColor({r = 1, g = 2, b = 3, a = 255})", 0);
    EXPECT_EQ(eval("bubble:getColor().b"), "3");

    // The bubble is still waiting in the text queue, and the poll below is what puts it on the
    // map.
    EXPECT_TRUE(g_map.getStaticTexts().empty());
    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), 1u);
    const StaticTextPtr& placed = g_map.getStaticTexts().front();
    EXPECT_EQ(placed->getText(), "Ann says:\nhello");
    EXPECT_EQ(placed->getPosition(), Position(100, 200, 7));

    // Script and map share one bubble, so a change made through the script variable shows in the
    // placed one. The reference to it must not be used once the texts are cleaned.
    run("bubble:setText('plain')", 0);
    EXPECT_EQ(placed->getText(), "plain");
    run("g_map.cleanTexts()", 0);
    EXPECT_TRUE(g_map.getStaticTexts().empty());
    // The fixture leaves the central position alone, so the test puts it back itself.
    g_map.setCentralPosition(Position());
}

TEST_F(TextLuaBindings, AnimatedTextsAnswerTheirTextOffsetAndColour)
{
    // Scripts have no way to create a rising text, which is why this one is made in C++ and pushed
    // as a global.
    EXPECT_EQ(eval("type(AnimatedText.create)"), "nil");
    auto text = std::make_shared<AnimatedText>();
    text->setText("150");
    text->setColor(Color::green);
    text->setOffset(Point(3, 12));
    g_map.addAnimatedText(text, Position(1, 2, 7));
    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
    g_lua.pushObject(text);
    g_lua.setGlobal("text");
    EXPECT_EQ(eval("text:getText() .. ' ' .. text:getOffset().x .. ' ' .. text:getOffset().y .. ' ' .. "
                   "text:getColor().g"),
              "150 3 12 255");
}

} // namespace
