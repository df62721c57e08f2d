#include "game/map/Map.h"

#include "game/world/AnimatedText.h"
#include "game/world/StaticText.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/game/world/TextClock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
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
    // On the range's right edge now, outside it once the centre moves one square west.
    const Position far(109, 100, 7);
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

    g_map.setCentralPosition(Position(99, 100, 7));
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

// Bubbles of distinct speakers piled on one square push out the oldest there once
// MaxStaticTextsPerTile stand on it; a bubble merged into another one, or pushed out, is let go at
// once instead of being held by its expiry until its time.
TEST_F(MapTexts, BubblesPerSquareAreBounded)
{
    const StaticTextPtr elsewhere = said("Zed", "hi");
    g_map.addStaticText(elsewhere, There);
    std::vector<StaticTextPtr> piled;
    for (size_t i = 0; i <= Map::MaxStaticTextsPerTile; ++i) {
        piled.push_back(said(fmt::format("speaker {}", i), "hi"));
        g_map.addStaticText(piled.back(), Here);
    }
    std::weak_ptr<StaticText> merged;
    {
        const StaticTextPtr again = said("speaker 3", "again");
        merged = again;
        g_map.addStaticText(again, Here);
    }
    g_textDispatcher.poll();

    std::vector<StaticTextPtr> expected(piled.begin() + 1, piled.end());
    EXPECT_EQ(g_map.getStaticTextsAt(Here), expected);
    expected.insert(expected.begin(), elsewhere);
    EXPECT_EQ(g_map.getStaticTexts(), expected);
    EXPECT_EQ(piled[3]->getText(), "speaker 3 says:\nhi\nagain");
    EXPECT_TRUE(merged.expired());
    const std::weak_ptr<StaticText> pushedOut = piled.front();
    piled.erase(piled.begin());
    EXPECT_TRUE(pushedOut.expired());
}

// Bubbles over the whole aware area: the map keeps the newest MaxStaticTexts, and the oldest go
// first.
TEST_F(MapTexts, BubblesOnTheMapAreBounded)
{
    const size_t count = Map::MaxStaticTexts + 100;
    std::vector<std::weak_ptr<StaticText>> placed;
    const auto square = [](size_t i) { return Position(uint16_t(92 + i % 18), uint16_t(94 + i / 18 % 14), 7); };
    for (size_t i = 0; i < count; ++i) {
        const StaticTextPtr text = said(fmt::format("speaker {}", i), "hi");
        placed.push_back(text);
        g_map.addStaticText(text, square(i));
    }
    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), Map::MaxStaticTexts);
    EXPECT_EQ(g_map.getStaticTexts().front(), placed[100].lock());
    EXPECT_EQ(g_map.getStaticTexts().back(), placed.back().lock());
    EXPECT_TRUE(std::all_of(placed.begin(), placed.begin() + 100, [](const auto& text) { return text.expired(); }));
}

// Talk at squares the map does not hold (beside the range, on a floor out of sight, no square at
// all) is not kept, and the refused bubble is let go.
TEST_F(MapTexts, BubblesOutsideTheAwareRangeAreNotKept)
{
    const AwareRange& range = g_map.getAwareRange();
    const std::vector<Position> outside = {
        Position(uint16_t(Centre.x + range.right + 1), Centre.y, 7),
        Position(uint16_t(Centre.x - range.left - 1), Centre.y, 7),
        Position(Centre.x, uint16_t(Centre.y + range.bottom + 1), 7),
        Position(500, 500, 7),
        Position(Centre.x, Centre.y, 15),
        Position(),
    };
    for (const Position& position : outside) {
        SCOPED_TRACE(fmt::format("{} {} {}", position.x, position.y, int(position.z)));
        std::weak_ptr<StaticText> refused;
        {
            const StaticTextPtr far = said("Ann", "far");
            refused = far;
            g_map.addStaticText(far, position);
        }
        g_textDispatcher.poll();
        EXPECT_TRUE(g_map.getStaticTexts().empty());
        EXPECT_TRUE(refused.expired());
    }
    const Position edge(uint16_t(Centre.x + range.right), uint16_t(Centre.y - range.top), 7);
    g_map.addStaticText(said("Ann", "near"), edge);
    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), 1u);
    EXPECT_EQ(g_map.getStaticTexts().front()->getPosition(), edge);
}

// Every listed bubble expires, however it was handed over: one listed and then handed over outside
// the aware range leaves its place, and one the map dropped (refused far away, merged into
// another) gets a new expiry when handed over again at a near square. Past its duration it has
// left the list and is let go.
TEST_F(MapTexts, EveryBubbleHandedOverFarAndNearExpires)
{
    const Position far(500, 500, 7);
    struct Step
    {
        Position position;
        // Whether the queues are polled before the next step.
        bool poll = true;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        // A bubble of the same speaker at Here before the steps, which the first one merges into.
        bool mergesFirst = false;
    };
    const Case cases[] = {
        {"listed, then far", {{Here}, {far}}},
        {"refused far, then near", {{far}, {Here}}},
        {"listed, far, then near elsewhere", {{Here}, {far}, {There}}},
        {"listed, then far and near in one poll", {{Here}, {far, false}, {There}}},
        {"merged, then near elsewhere", {{Here}, {There}}, true},
        {"merged, then far", {{Here}, {far}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.cleanTexts();
        pumpAt(0);
        std::weak_ptr<StaticText> handed;
        std::weak_ptr<StaticText> other;
        {
            if (c.mergesFirst) {
                const StaticTextPtr listed = said("Ann", "first");
                other = listed;
                g_map.addStaticText(listed, Here);
                pump();
            }
            const StaticTextPtr text = said("Ann", "again and again");
            handed = text;
            for (const Step& step : c.steps) {
                g_map.addStaticText(text, step.position);
                if (step.poll)
                    pump();
            }
            const Position last = c.steps.back().position;
            if (last != far) {
                EXPECT_EQ(g_map.getStaticTextsAt(last), std::vector<StaticTextPtr>{text});
                EXPECT_TRUE(text->hasPendingUpdate());
            } else {
                EXPECT_FALSE(std::count(g_map.getStaticTexts().begin(), g_map.getStaticTexts().end(), text));
            }
            pumpAt(text->getMessages().back().second);
        }
        pump();
        EXPECT_TRUE(g_map.getStaticTexts().empty());
        EXPECT_TRUE(handed.expired());
        EXPECT_TRUE(other.expired());
    }
}

// Cleaning the texts cancels the bubbles' expiries: a bubble and its pending expiry hold each
// other, and the expiry would keep both until its time (or for good once the queue is dropped).
TEST_F(MapTexts, CleaningTheTextsLetsGoOfTheBubblesAtOnce)
{
    std::weak_ptr<StaticText> listed;
    {
        const StaticTextPtr text = said("Ann", "hi");
        listed = text;
        g_map.addStaticText(text, Here);
        g_map.addStaticText(said("Bob", "hi"), There);
        pump();
        ASSERT_EQ(g_map.getStaticTexts().size(), 2u);
    }
    g_map.cleanTexts();
    EXPECT_TRUE(listed.expired());
}

// The bubbles by position stand for a scan of the whole list: a long run of placements, expiries,
// removals and bubbles handed over again is followed by a plain list kept as the placement rules
// say (offered to the bubbles at exactly the position in list order, else appended, the oldest at
// the position and then on the map pushed out at the bounds), and both agree after every step.
TEST_F(MapTexts, BubblesByPositionFollowAPlainScanOfTheList)
{
    struct Entry
    {
        StaticTextPtr text;
        Position position;
    };
    std::vector<Entry> reference;
    const auto placeInReference = [&](const StaticTextPtr& text, const Position& position) {
        std::erase_if(reference, [&](const Entry& entry) { return entry.text == text; });
        for (const Entry& entry : reference)
            if (entry.position == position && entry.text->getName() == text->getName() &&
                entry.text->getMessageMode() == text->getMessageMode())
                return;
        const auto here = [&](const Entry& entry) { return entry.position == position; };
        if (size_t(std::count_if(reference.begin(), reference.end(), here)) >= Map::MaxStaticTextsPerTile)
            reference.erase(std::find_if(reference.begin(), reference.end(), here));
        if (reference.size() >= Map::MaxStaticTexts)
            reference.erase(reference.begin());
        reference.push_back({text, position});
    };
    const auto compare = [&](int step) {
        SCOPED_TRACE(fmt::format("step {}", step));
        std::vector<StaticTextPtr> listed;
        std::unordered_map<Position, std::vector<StaticTextPtr>> byPosition;
        for (const Entry& entry : reference) {
            listed.push_back(entry.text);
            byPosition[entry.position].push_back(entry.text);
            ASSERT_EQ(entry.text->getPosition(), entry.position);
        }
        ASSERT_EQ(g_map.getStaticTexts(), listed);
        for (const auto& [position, here] : byPosition)
            ASSERT_EQ(g_map.getStaticTextsAt(position), here);
    };

    // 160 squares and 60 speakers in two modes: squares fill past their bound, the map past its
    // own, and bubbles merge.
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    const auto square = [](uint32_t i) { return Position(uint16_t(92 + i % 16), uint16_t(94 + i / 16), 7); };
    int64_t now = 0;
    int fullSteps = 0;
    for (int step = 0; step < 3000; ++step) {
        const uint32_t action = next(100);
        if (action < 80) {
            // A batch of placements, polled together as the text queue takes them.
            for (uint32_t i = next(6) + 1; i > 0; --i) {
                const Position position = next(20) == 0 ? Position(1000, 1000, 7) : square(next(160));
                const MessageMode mode = next(4) == 0 ? MessageMode::Yell : MessageMode::Say;
                const StaticTextPtr text =
                    said(fmt::format("speaker {}", next(60)), std::string(next(120) + 1, 'x'), mode);
                g_map.addStaticText(text, position);
                if (g_map.isAwareOfPosition(position))
                    placeInReference(text, position);
            }
            g_textDispatcher.poll();
        } else if (action < 85 && !reference.empty()) {
            // A listed bubble handed over again, at its own square or another.
            const Entry entry = reference[next(uint32_t(reference.size()))];
            const Position position = next(2) == 0 ? entry.position : square(next(160));
            g_map.addStaticText(entry.text, position);
            placeInReference(entry.text, position);
            g_textDispatcher.poll();
        } else if (action < 90 && !reference.empty()) {
            const StaticTextPtr text = reference[next(uint32_t(reference.size()))].text;
            g_map.removeStaticText(text);
            std::erase_if(reference, [&](const Entry& entry) { return entry.text == text; });
        } else {
            // Time passes: bubbles whose last message expired leave.
            now += next(200);
            pumpAt(now);
            std::erase_if(reference, [](const Entry& entry) { return entry.text->getMessages().empty(); });
        }
        compare(step);
        if (HasFatalFailure())
            return;
        fullSteps += reference.size() == Map::MaxStaticTexts ? 1 : 0;
    }
    // The run reached the map's bound, not only the squares' bounds.
    EXPECT_GT(fullSteps, 100);
}

} // namespace
