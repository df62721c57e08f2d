#include "game/map/Map.h"

#include "game/world/AnimatedText.h"
#include "game/world/StaticText.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/game/world/TextClock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Qmr::MessageMode;

const Position Here(100, 100, 7);
const Position There(101, 100, 7);

AnimatedTextPtr rising(const std::string& text, const Color& color = Color::red)
{
    auto animated = std::make_shared<AnimatedText>();
    animated->setText(text);
    animated->setColor(color);
    return animated;
}

StaticTextPtr said(const std::string& name, const std::string& text, MessageMode mode = MessageMode::Say)
{
    auto bubble = std::make_shared<StaticText>();
    EXPECT_TRUE(bubble->addMessage(name, mode, text));
    return bubble;
}

// The game setup's animated-text duration D is 1000 ms.
class MapTexts : public TextClock
{
};

TEST_F(MapTexts, NothingIsPlacedWhileTextsAreNotDrawn)
{
    g_app.setDrawTexts(false);
    g_map.addStaticText(said("Ann", "hi"), Here);
    g_map.addAnimatedText(rising("5"), Here);
    pump();
    EXPECT_TRUE(g_map.getStaticTexts().empty());
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
}

TEST_F(MapTexts, PlacementWaitsForTheTextDispatcher)
{
    const AnimatedTextPtr text = rising("5");
    g_map.addAnimatedText(text, Here);
    g_dispatcher.poll();
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
    g_textDispatcher.poll();
    EXPECT_EQ(g_map.getAnimatedTexts(), std::vector<AnimatedTextPtr>{text});
    EXPECT_EQ(text->getPosition(), Here);
}

// 150 and 25 placed 100 ms apart merge into 175, which still leaves at the first one's time.
TEST_F(MapTexts, NumbersSoonAfterEachOtherMergeIntoTheirSum)
{
    const AnimatedTextPtr first = rising("150");
    g_map.addAnimatedText(first, Here);
    pump();
    at(100);
    g_map.addAnimatedText(rising("25"), Here);
    pump();
    ASSERT_EQ(g_map.getAnimatedTexts(), std::vector<AnimatedTextPtr>{first});
    EXPECT_EQ(first->getText(), "175");

    pumpAt(999);
    EXPECT_EQ(g_map.getAnimatedTexts().size(), 1u);
    pumpAt(1000);
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
}

TEST_F(MapTexts, TextsThatCannotMergeStack)
{
    struct Case
    {
        std::string name;
        int64_t delay;
        std::string second;
        Color color;
    };
    const std::vector<Case> cases = {
        // More than D / 2.5 = 400 ms after the first.
        {"late", 500, "25", Color::red},
        {"other colour", 100, "25", Color::green},
        {"not a number", 100, "miss", Color::red},
        {"a fraction", 100, "2.5", Color::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        at(0);
        const AnimatedTextPtr first = rising("150");
        g_map.addAnimatedText(first, Here);
        pump();
        at(c.delay);
        const AnimatedTextPtr second = rising(c.second, c.color);
        g_map.addAnimatedText(second, Here);
        pump();
        ASSERT_EQ(g_map.getAnimatedTexts(), (std::vector<AnimatedTextPtr>{first, second}));
        EXPECT_EQ(first->getText(), "150");
        // Each leaves after its own lifetime.
        pumpAt(1000);
        EXPECT_EQ(g_map.getAnimatedTexts(), std::vector<AnimatedTextPtr>{second});
        pumpAt(c.delay + 1000);
        EXPECT_TRUE(g_map.getAnimatedTexts().empty());
    }
}

// A text that does not read as a number is no reason to stop looking: the later number merges.
TEST_F(MapTexts, MergeScanGoesPastTextsThatAreNotNumbers)
{
    const AnimatedTextPtr word = rising("miss");
    const AnimatedTextPtr number = rising("40");
    g_map.addAnimatedText(word, Here);
    g_map.addAnimatedText(number, Here);
    g_map.addAnimatedText(rising("2"), There);
    pump();
    g_map.addAnimatedText(rising("-50"), Here);
    pump();
    EXPECT_EQ(g_map.getAnimatedTexts().size(), 3u);
    EXPECT_EQ(word->getText(), "miss");
    EXPECT_EQ(number->getText(), "-10");
}

TEST_F(MapTexts, StackingOffsetFollowsTheAgeOfThePreviousText)
{
    struct Case
    {
        int64_t delay;
        int previousY;
        int expectedY;
    };
    const std::vector<Case> cases = {
        {0, 0, 12},
        {125, 0, 6},
        // From D / 4 on nothing is added; the result is capped at 12.
        {250, 3, 3},
        {500, 20, 12},
        {100, 5, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("after {} ms over y {}", c.delay, c.previousY));
        g_map.cleanTexts();
        at(0);
        const AnimatedTextPtr first = rising("hit");
        first->setOffset(Point(7, c.previousY));
        g_map.addAnimatedText(first, Here);
        pump();
        at(c.delay);
        const AnimatedTextPtr second = rising("hit");
        g_map.addAnimatedText(second, Here);
        pump();
        ASSERT_EQ(g_map.getAnimatedTexts().size(), 2u);
        EXPECT_EQ(second->getOffset(), Point(7, c.expectedY));
    }
}

TEST_F(MapTexts, AnimatedLifetimeIsHalvedUnderTheFrameRateEconomy)
{
    FrameRateEconomy::setFpsOverride(50);
    g_map.addAnimatedText(rising("5"), Here);
    pump();
    pumpAt(499);
    EXPECT_EQ(g_map.getAnimatedTexts().size(), 1u);
    pumpAt(500);
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
}

TEST_F(MapTexts, BubblesOfOneSpeakerAtOnePositionJoin)
{
    const StaticTextPtr first = said("Ann", "one");
    g_map.addStaticText(first, Here);
    g_map.addStaticText(said("Ann", "two"), Here);
    const StaticTextPtr other = said("Bob", "three");
    g_map.addStaticText(other, Here);
    const StaticTextPtr elsewhere = said("Ann", "four");
    g_map.addStaticText(elsewhere, There);
    pump();
    ASSERT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{first, other, elsewhere}));
    EXPECT_EQ(first->getText(), "Ann says:\none\ntwo");
    EXPECT_EQ(other->getPosition(), Here);
    EXPECT_EQ(elsewhere->getPosition(), There);
}

TEST_F(MapTexts, RemovalsAndCleanUp)
{
    const AnimatedTextPtr a = rising("a");
    const AnimatedTextPtr b = rising("b");
    const AnimatedTextPtr c = rising("c");
    for (const AnimatedTextPtr& text : {a, b, c})
        g_map.addAnimatedText(text, Here);
    g_map.addStaticText(said("Ann", "hi"), Here);
    pump();

    g_map.removeAnimatedText(rising("a"));
    g_map.removeStaticText(said("Ann", "hi"));
    EXPECT_EQ(g_map.getAnimatedTexts().size(), 3u);
    EXPECT_EQ(g_map.getStaticTexts().size(), 1u);
    g_map.removeAnimatedText(b);
    EXPECT_EQ(g_map.getAnimatedTexts(), (std::vector<AnimatedTextPtr>{a, c}));

    g_map.cleanTexts();
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
    EXPECT_TRUE(g_map.getStaticTexts().empty());
}

// Plain static texts (message mode None) leave with a cleaned square or the aware range, through a
// job on the text dispatcher; bubbles of any other mode stay.
TEST_F(MapTexts, PlainTextsLeaveWithTheirSquareOrTheRange)
{
    g_map.init();
    g_map.setCentralPosition(Position(100, 100, 7));
    pump();
    const Position far(500, 500, 7);
    LogCapture log;
    const StaticTextPtr plainHere = said("", "a", MessageMode::None);
    const StaticTextPtr plainThere = said("", "b", MessageMode::None);
    const StaticTextPtr plainFar = said("", "c", MessageMode::None);
    const StaticTextPtr spokenHere = said("Ann", "d");
    const StaticTextPtr spokenFar = said("Bob", "e");
    log.take();
    g_map.addStaticText(plainHere, Here);
    g_map.addStaticText(plainThere, There);
    g_map.addStaticText(plainFar, far);
    g_map.addStaticText(spokenHere, Here);
    g_map.addStaticText(spokenFar, far);
    pump();
    ASSERT_EQ(g_map.getStaticTexts().size(), 5u);

    g_map.cleanTile(Here);
    EXPECT_EQ(g_map.getStaticTexts().size(), 5u);
    g_textDispatcher.poll();
    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{plainThere, plainFar, spokenHere, spokenFar}));

    g_map.removeUnawareThings();
    pump();
    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{plainThere, spokenHere, spokenFar}));
    g_map.clean();
    EXPECT_TRUE(g_map.getStaticTexts().empty());
    g_map.setCentralPosition(Position());
    pump();
}

// The cleanings of squares in a row share one removal job, and keep their order with the texts
// handed over between them: a plain text leaves with a cleaning of its square queued after it, not
// with one queued before it.
TEST_F(MapTexts, CleanedSquaresKeepTheirOrderWithPlacements)
{
    g_map.init();
    const StaticTextPtr early = said("", "a", MessageMode::None);
    const StaticTextPtr late = said("", "b", MessageMode::None);
    g_map.addStaticText(early, Here);
    for (int x = 0; x < 1000; ++x)
        g_map.cleanTile(Position(uint16_t(200 + x), 200, 7));
    g_map.cleanTile(Here);
    g_map.addStaticText(late, Here);
    g_textDispatcher.poll();
    EXPECT_EQ(g_map.getStaticTexts(), std::vector<StaticTextPtr>{late});
    g_map.cleanTile(There);
    g_map.cleanTile(Here);
    g_textDispatcher.poll();
    EXPECT_TRUE(g_map.getStaticTexts().empty());
    g_map.clean();
}

// Rising texts piled on one square push out the oldest there once MaxAnimatedTextsPerTile rise on
// it; the stacking of the newest still follows the newest one left, and the texts elsewhere stay.
TEST_F(MapTexts, RisingTextsPerSquareAreBounded)
{
    const AnimatedTextPtr elsewhere = rising("1", Color::green);
    g_map.addAnimatedText(elsewhere, There);
    std::vector<AnimatedTextPtr> piled;
    for (size_t i = 0; i <= Map::MaxAnimatedTextsPerTile; ++i) {
        // Every text in a colour of its own, so that none merges.
        piled.push_back(rising(std::to_string(i), Color(uint8_t(i * 20), 0, 0)));
        g_map.addAnimatedText(piled.back(), Here);
    }
    g_textDispatcher.poll();
    const std::vector<AnimatedTextPtr> here = g_map.getAnimatedTextsAt(Here);
    EXPECT_EQ(here, std::vector<AnimatedTextPtr>(piled.begin() + 1, piled.end()));
    EXPECT_EQ(g_map.getAnimatedTextsAt(There), std::vector<AnimatedTextPtr>{elsewhere});
    EXPECT_EQ(g_map.getAnimatedTexts().size(), Map::MaxAnimatedTextsPerTile + 1);
    // Placed at once after one another, each starts 12 pixels above the one before, capped at 12.
    EXPECT_EQ(piled.back()->getOffset().y, 12);
    const std::weak_ptr<AnimatedText> pushedOut = piled.front();
    piled.erase(piled.begin());
    EXPECT_TRUE(pushedOut.expired());
    g_map.cleanTexts();
}

} // namespace
