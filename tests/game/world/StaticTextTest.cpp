#include "game/world/StaticText.h"

#include "engine/graphics/BitmapFont.h"
#include "tests/engine/graphics/FontFixture.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/game/world/TextClock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Qmr::MessageMode;

Size measure(const BitmapFontPtr& font, const std::string& text)
{
    std::vector<Point> positions;
    Size size;
    font->calculateGlyphsPositions(text, Fw::AlignmentFlag::Center, positions, &size);
    return size;
}

StaticTextPtr bubble()
{
    return std::make_shared<StaticText>();
}

class StaticTexts : public TextClock
{
};

// Durations with the game setup's defaults: 60 ms per byte, at least 3000 ms.
TEST_F(StaticTexts, MessageDurationFollowsLengthModeAndFrameRate)
{
    struct Case
    {
        size_t length;
        MessageMode mode;
        uint16_t fps;
        uint16_t maxFps;
        bool optimized;
        int64_t expected;
    };
    const std::vector<Case> cases = {
        {10, MessageMode::Say, 60, 60, true, 3000},
        {100, MessageMode::Say, 60, 60, true, 6000},
        {100, MessageMode::Yell, 60, 60, true, 12000},
        {100, MessageMode::OrangeSpeech35, 60, 60, true, 12000},
        {100, MessageMode::OrangeSpeech43, 60, 60, true, 12000},
        {100, MessageMode::OrangeSpeech34, 60, 60, true, 6000},
        {10, MessageMode::Say, 50, 60, true, 1500},
        {100, MessageMode::Say, 50, 60, true, 3000},
        {100, MessageMode::Yell, 50, 60, true, 6000},
        // The economy switch off, a frame rate above the maximum, or above 57: full length.
        {100, MessageMode::Say, 50, 60, false, 6000},
        {100, MessageMode::Say, 50, 40, true, 6000},
        {100, MessageMode::Say, 58, 60, true, 6000},
        // Only the low 8 bits of the maximum frame rate count: 316 reads as 60.
        {100, MessageMode::Say, 50, 316, true, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} bytes, mode {}, {} of {} fps, economy {}", c.length, int(c.mode), c.fps,
                                 c.maxFps, c.optimized));
        FrameRateEconomy::setFpsOverride(c.fps);
        g_app.setMaxFps(c.maxFps);
        g_app.optimize(c.optimized);
        at(1000);
        const StaticTextPtr text = bubble();
        ASSERT_TRUE(text->addMessage("Ann", c.mode, std::string(c.length, 'x')));
        ASSERT_EQ(text->getMessages().size(), 1u);
        EXPECT_EQ(text->getMessages().front().second, 1000 + c.expected);
    }
}

// A hostile server's 60,000-byte line and long name: the bubble keeps MaxMessageBytes of the line
// and MaxNameBytes of the name, and the line lasts as long as the bytes kept (not an hour). The
// cut name still tells its speaker's later lines from another's.
TEST_F(StaticTexts, LongLinesAndNamesAreCut)
{
    const std::string name(1000, 'n');
    const std::string line(60000, 'x');
    at(1000);
    const StaticTextPtr text = bubble();
    ASSERT_TRUE(text->addMessage(name, MessageMode::Say, line));
    ASSERT_TRUE(text->addMessage(name, MessageMode::Say, line));
    EXPECT_FALSE(text->addMessage("Ann", MessageMode::Say, line));
    EXPECT_EQ(text->getName(), name.substr(0, StaticText::MaxNameBytes));
    ASSERT_EQ(text->getMessages().size(), 2u);
    for (const StaticText::Message& message : text->getMessages()) {
        EXPECT_EQ(message.first, line.substr(0, StaticText::MaxMessageBytes));
        EXPECT_EQ(message.second, 1000 + 60 * int64_t(StaticText::MaxMessageBytes));
    }
    EXPECT_EQ(text->getText(), name.substr(0, StaticText::MaxNameBytes) + " says:\n" +
                                   line.substr(0, StaticText::MaxMessageBytes) + "\n" +
                                   line.substr(0, StaticText::MaxMessageBytes));
    // A line of exactly the bound is kept whole.
    const StaticTextPtr exact = bubble();
    ASSERT_TRUE(exact->addMessage("Ann", MessageMode::Say, std::string(StaticText::MaxMessageBytes, 'y')));
    EXPECT_EQ(exact->getMessages().front().first.size(), StaticText::MaxMessageBytes);
    // A cut that would fall inside a two-byte character keeps the whole characters before it.
    std::string accented = "a";
    for (int i = 0; i < 300; ++i)
        accented += "\xC3\xA9";
    const StaticTextPtr cut = bubble();
    ASSERT_TRUE(cut->addMessage(accented, MessageMode::Say, accented));
    EXPECT_EQ(cut->getName(), accented.substr(0, StaticText::MaxNameBytes));
    EXPECT_EQ(cut->getMessages().front().first, accented.substr(0, StaticText::MaxMessageBytes - 1));
}

TEST_F(StaticTexts, OneSpeakerAndModePerBubble)
{
    const StaticTextPtr text = bubble();
    EXPECT_TRUE(text->addMessage("Ann", MessageMode::Say, "one"));
    EXPECT_TRUE(text->addMessage("Ann", MessageMode::Say, "two"));
    EXPECT_FALSE(text->addMessage("Bob", MessageMode::Say, "three"));
    EXPECT_FALSE(text->addMessage("Ann", MessageMode::Yell, "four"));
    EXPECT_EQ(text->getName(), "Ann");
    EXPECT_EQ(text->getMessageMode(), MessageMode::Say);
    EXPECT_EQ(text->getMessages().size(), 2u);
    EXPECT_EQ(text->getText(), "Ann says:\none\ntwo");
}

// The twelfth message pushes the oldest out, and the oldest's pending expiry goes with it: the
// next expiry is the new oldest's, not the dropped one's.
TEST_F(StaticTexts, TwelfthMessageDropsTheOldestAndItsExpiry)
{
    const StaticTextPtr text = bubble();
    for (int i = 1; i <= 12; ++i) {
        at(i * 100);
        ASSERT_TRUE(text->addMessage("Ann", MessageMode::Say, fmt::format("m{}", i)));
    }
    ASSERT_EQ(text->getMessages().size(), StaticText::MaxMessages);
    EXPECT_EQ(text->getMessages().front().first, "m2");
    EXPECT_EQ(text->getMessages().back().first, "m12");

    // m1 would have expired at 3100, m2 expires at 3200.
    pumpAt(3100);
    EXPECT_EQ(text->getMessages().size(), 11u);
    pumpAt(3200);
    ASSERT_EQ(text->getMessages().size(), 10u);
    EXPECT_EQ(text->getMessages().front().first, "m3");
}

TEST_F(StaticTexts, HeaderAndColourByMode)
{
    struct Case
    {
        int mode;
        std::string text;
        Color color;
    };
    const Color speech(0xEF, 0xEF, 0x00), npc(0x5F, 0xF7, 0xF7), orange(0xFE, 0x65, 0x00);
    const std::vector<Case> cases = {
        {1, "Ann says:\nhi", speech},     {2, "Ann whispers:\nhi", speech}, {3, "Ann yells:\nhi", speech},
        {10, "Ann says:\nhi", npc},       {51, "Ann says:\nhi", npc},       {9, "hi", orange},
        {34, "hi", orange},               {35, "hi", orange},               {43, "hi", orange},
        {44, "hi", orange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const StaticTextPtr text = bubble();
        LogCapture log;
        ASSERT_TRUE(text->addMessage("Ann", MessageMode(c.mode), "hi"));
        EXPECT_EQ(log.take(), "");
        EXPECT_EQ(text->getText(), c.text);
        EXPECT_EQ(text->getColor(), c.color);
        EXPECT_EQ(text->getColor().a(), 255);
    }
}

TEST_F(StaticTexts, UnknownModeWarnsAndKeepsTheColour)
{
    for (int mode : {0, 4, 56}) {
        SCOPED_TRACE(mode);
        const StaticTextPtr text = bubble();
        text->setColor(Color::red);
        LogCapture log;
        ASSERT_TRUE(text->addMessage("Ann", MessageMode(mode), "first"));
        ASSERT_TRUE(text->addMessage("Ann", MessageMode(mode), "second"));
        EXPECT_EQ(countOccurrences(log.take(), fmt::format("WARNING: Unknown speak type: {}\n", mode)), 2u);
        EXPECT_EQ(text->getText(), "first\nsecond");
        EXPECT_EQ(text->getColor(), Color::red);
    }
}

// Two messages expiring at 3 s and 5 s: both until 3 s, the second until 5 s, then the bubble
// leaves the map through the text dispatcher.
TEST_F(StaticTexts, MessagesExpireOneByOneThenTheBubbleLeavesTheMap)
{
    const Position position(100, 100, 7);
    const StaticTextPtr text = bubble();
    ASSERT_TRUE(text->addMessage("Ann", MessageMode::Say, "short"));
    g_map.addStaticText(text, position);
    pump();
    ASSERT_EQ(g_map.getStaticTexts(), std::vector<StaticTextPtr>{text});

    at(2000);
    ASSERT_TRUE(text->addMessage("Ann", MessageMode::Say, std::string(50, 'y')));
    pumpAt(2999);
    EXPECT_EQ(text->getText(), "Ann says:\nshort\n" + std::string(50, 'y'));
    pumpAt(3000);
    EXPECT_EQ(text->getText(), "Ann says:\n" + std::string(50, 'y'));
    pumpAt(4999);
    EXPECT_EQ(text->getMessages().size(), 1u);
    EXPECT_EQ(g_map.getStaticTexts().size(), 1u);

    // The last expiry posts the removal to the text dispatcher; the map lets go at its poll.
    at(5000);
    g_dispatcher.poll();
    EXPECT_TRUE(text->getMessages().empty());
    EXPECT_EQ(g_map.getStaticTexts().size(), 1u);
    g_textDispatcher.poll();
    EXPECT_TRUE(g_map.getStaticTexts().empty());
    EXPECT_FALSE(text->hasPendingUpdate());
}

// Bubbles with a font of the project's generated glyph sheet (glyphs 8 pixels high, up to 8 wide).
class X11StaticTextLayout : public TextClockBase<FontFiles<GlTextureTest>>
{
protected:
    void SetUp() override
    {
        TextClockBase::SetUp();
        ASSERT_TRUE(importFont("bubble"));
    }
};

TEST_F(X11StaticTextLayout, ComposedTextWrapsAt275Pixels)
{
    const StaticTextPtr text = bubble();
    text->setFont("bubble");
    std::string words;
    for (int i = 0; i < 30; ++i)
        words += "word ";
    ASSERT_TRUE(text->addMessage("Ann", MessageMode::Say, words));
    const BitmapFontPtr font = g_fonts.getFont("bubble");
    EXPECT_GT(measure(font, "Ann says:\n" + words).width(), StaticText::WrapWidth);
    EXPECT_LE(text->getTextSize().width(), StaticText::WrapWidth);
    EXPECT_GT(text->getTextSize().width(), StaticText::WrapWidth - 60);
    EXPECT_GE(std::count(text->getText().begin(), text->getText().end(), '\n'), 3);
    EXPECT_EQ(text->getTextSize().height(), measure(font, text->getText()).height());
}

// The rectangles of the glyphs the last draw laid out.
Rect glyphBounds(const StaticText& text)
{
    const std::vector<Rect> rects = rectsOf(text.getCachedText().getCoords().getVertexArray());
    Rect bounds;
    for (const Rect& rect : rects)
        bounds = bounds.isNull() ? rect : bounds.united(rect);
    return bounds;
}

TEST_F(X11StaticTextLayout, BubbleStaysInsideTheViewOnlyAtScaleOne)
{
    const Rect view(0, 0, 300, 200);
    const StaticTextPtr text = bubble();
    text->setFont("bubble");
    ASSERT_TRUE(text->addMessage("Ann", MessageMode::Say, "hello there"));
    const Size size = text->getTextSize();
    ASSERT_GT(size.width(), 40);

    text->drawText(Point(290, 100), view);
    const Rect inside = glyphBounds(*text);
    EXPECT_LE(inside.right(), view.right());
    EXPECT_GE(inside.left(), view.right() + 1 - size.width());
    // Vertically the bubble stands above the point, moved down by 5.
    EXPECT_LE(inside.bottom(), 100 + 5 - 1);

    g_app.setStaticTextScale(1.5f);
    text->drawText(Point(290, 100), view);
    const Rect outside = glyphBounds(*text);
    EXPECT_GT(outside.right(), view.right());
    EXPECT_GE(outside.left(), 290 - size.width() / 2 + 13);

    // Near the top-left corner the box moves right and down at scale 1.
    g_app.setStaticTextScale(1.0f);
    text->drawText(Point(-50, 0), view);
    const Rect corner = glyphBounds(*text);
    EXPECT_GE(corner.left(), 0);
    EXPECT_GE(corner.top(), 0);
}

} // namespace
