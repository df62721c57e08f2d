#include "engine/core/LogFloodFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Summaries = std::vector<LogFloodFilter::Summary>;

// How many of `count` identical messages at `now` pass.
int passing(LogFloodFilter& filter, int count, int64_t now, Summaries& due, Fw::LogLevel level = Fw::LogLevel::Error,
            const std::string& text = "no creature found to move")
{
    int passed = 0;
    for (int i = 0; i < count; ++i)
        passed += filter.admit(level, text, now, due) ? 1 : 0;
    return passed;
}

// How many of `count` messages that all differ pass at `now`.
int passingDistinct(LogFloodFilter& filter, int count, int64_t now, Summaries& due,
                    Fw::LogLevel level = Fw::LogLevel::Error)
{
    static int serial = 0;
    int passed = 0;
    for (int i = 0; i < count; ++i)
        passed += filter.admit(level, "distinct " + std::to_string(serial++), now, due) ? 1 : 0;
    return passed;
}

std::vector<std::string> textsOf(const Summaries& summaries)
{
    std::vector<std::string> texts;
    for (const LogFloodFilter::Summary& summary : summaries)
        texts.push_back(summary.text);
    return texts;
}

std::string heldBack(uint64_t count)
{
    return "... " + std::to_string(count) + " more lines held back";
}

} // namespace

// Ten identical messages a second pass; the rest are counted and told once the second is over,
// whether the logger's poll or the next such message notices it first.
TEST(LogFloodFilter, PassesTenIdenticalASecondAndSummarisesTheRest)
{
    for (const bool byPoll : {true, false}) {
        SCOPED_TRACE(byPoll ? "by poll" : "by the next message");
        LogFloodFilter filter;
        Summaries due;
        EXPECT_EQ(passing(filter, 4, 5000, due), 4);
        EXPECT_EQ(passing(filter, 96, 5999, due), 6);
        filter.takeDue(5999, due);
        EXPECT_TRUE(due.empty());

        if (byPoll) {
            filter.takeDue(6000, due);
            EXPECT_EQ(filter.tracked(), 0u);
        }
        EXPECT_EQ(passing(filter, 1, 6000, due), 1);
        ASSERT_EQ(due.size(), 1u);
        EXPECT_EQ(due[0].level, Fw::LogLevel::Error);
        EXPECT_EQ(due[0].text, "no creature found to move ... repeated 90 more times");

        // A new window passes ten again; a window with nothing left out tells nothing.
        due.clear();
        EXPECT_EQ(passing(filter, 9, 6500, due), 9);
        filter.takeDue(7000, due);
        EXPECT_TRUE(due.empty());
    }
}

// The level is part of what is identical; a summary quotes only the first line of a message that
// carries a stack; takeAll tells every open count.
TEST(LogFloodFilter, KeysOnLevelAndTextAndQuotesTheFirstLine)
{
    LogFloodFilter filter;
    Summaries due;
    const std::string traced = "went wrong\nC++ stack traceback:\n\t[C++]: Logger::traceError";
    EXPECT_EQ(passing(filter, 12, 0, due, Fw::LogLevel::Error, traced), 10);
    EXPECT_EQ(passing(filter, 11, 0, due, Fw::LogLevel::Warning, traced), 10);
    EXPECT_EQ(passing(filter, 3, 0, due, Fw::LogLevel::Error, "went wrong"), 3);
    filter.takeAll(due);
    EXPECT_EQ(textsOf(due), (std::vector<std::string>{"went wrong ... repeated 2 more times",
                                                      "went wrong ... repeated 1 more times"}));
    EXPECT_EQ(due[1].level, Fw::LogLevel::Warning);
    EXPECT_EQ(filter.tracked(), 0u);
    EXPECT_TRUE(filter.idle());
}

// Messages that all differ cannot grow the filter: past its room, windows that are over go first,
// then the oldest open one, whose count is told as it goes.
TEST(LogFloodFilter, StaysSmallWhateverIsLogged)
{
    LogFloodFilter filter;
    Summaries due;
    EXPECT_EQ(passing(filter, 15, 0, due, Fw::LogLevel::Error, "oldest"), 10);
    for (int i = 0; i < 1000; ++i) {
        filter.admit(Fw::LogLevel::Error, "distinct " + std::to_string(i), 2 * i, due);
        ASSERT_LE(filter.tracked(), LogFloodFilter::MaxTracked);
    }
    ASSERT_FALSE(due.empty());
    EXPECT_EQ(due[0].text, "oldest ... repeated 5 more times");

    filter.takeAll(due);
    filter.admit(Fw::LogLevel::Error, "late", 5000, due);
    EXPECT_EQ(filter.tracked(), 1u);
}

// Past the repeat filter each level has a budget: a burst of lines, then a steady rate, whatever
// the texts; what it holds back is counted exactly and told once per window, at its own level.
TEST(LogFloodFilter, EachLevelSpendsABurstThenAStreamOfLines)
{
    LogFloodFilter filter;
    Summaries due;
    EXPECT_EQ(passingDistinct(filter, 130, 1000, due), LogFloodFilter::Burst);
    // Another level has a budget of its own.
    EXPECT_EQ(passingDistinct(filter, 3, 1000, due, Fw::LogLevel::Warning), 3);
    // Refilled at 50 lines a second: one line each 20 ms.
    EXPECT_EQ(passingDistinct(filter, 5, 1019, due), 0);
    EXPECT_EQ(passingDistinct(filter, 5, 1020, due), 1);
    EXPECT_EQ(passingDistinct(filter, 40, 1500, due), 24);
    filter.takeDue(1999, due);
    EXPECT_TRUE(due.empty());

    filter.takeDue(2000, due);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].level, Fw::LogLevel::Error);
    EXPECT_EQ(due[0].text, heldBack(30 + 5 + 4 + 16));

    // The next window opens with the next line held back and is told a second later.
    due.clear();
    EXPECT_EQ(passingDistinct(filter, 30, 2000, due), 25);
    filter.takeDue(2999, due);
    EXPECT_TRUE(due.empty());
    filter.takeDue(3000, due);
    EXPECT_EQ(textsOf(due), std::vector<std::string>{heldBack(5)});

    // A quiet spell fills the bucket to its burst and no further.
    due.clear();
    EXPECT_EQ(passingDistinct(filter, 200, 60000, due), LogFloodFilter::Burst);
}

// Lines at an ordinary rate are all written, however they differ.
TEST(LogFloodFilter, FiftyLinesASecondAllPass)
{
    LogFloodFilter filter;
    Summaries due;
    int passed = 0;
    for (int64_t now = 0; now < 60000; now += 20) {
        passed += passingDistinct(filter, 1, now, due);
        filter.takeDue(now, due);
    }
    EXPECT_EQ(passed, 3000);
    EXPECT_TRUE(due.empty());
}

// A repeat summary is a line like any other: when the budget cannot pay for it, its count joins
// the lines held back, so every message is either written or counted in one written summary.
TEST(LogFloodFilter, ARepeatSummaryThatDoesNotFitIsCountedAsHeldBack)
{
    LogFloodFilter filter;
    Summaries due;
    EXPECT_EQ(passing(filter, 25, 0, due), 10);
    for (int text = 0; text < 9; ++text)
        EXPECT_EQ(passing(filter, 10, 0, due, Fw::LogLevel::Error, "other " + std::to_string(text)), 10);
    // At 1000 ms the budget has refilled 50 lines; others spend them before the repeat's window ends.
    for (int text = 0; text < 5; ++text)
        EXPECT_EQ(passing(filter, 10, 1000, due, Fw::LogLevel::Error, "later " + std::to_string(text)), 10);
    EXPECT_EQ(passing(filter, 3, 1000, due, Fw::LogLevel::Error, "later 5"), 0);
    filter.takeDue(1000, due);
    EXPECT_TRUE(due.empty());
    filter.takeDue(2000, due);
    EXPECT_EQ(textsOf(due), std::vector<std::string>{heldBack(15 + 3)});

    // With room in the budget the repeat summary is written and spends a line.
    due.clear();
    LogFloodFilter roomy;
    EXPECT_EQ(passing(roomy, 25, 0, due), 10);
    roomy.takeDue(1000, due);
    EXPECT_EQ(textsOf(due), std::vector<std::string>{"no creature found to move ... repeated 15 more times"});
    EXPECT_EQ(passingDistinct(roomy, 200, 1000, due), LogFloodFilter::Burst - 1);
}

// holdBack answers for a message not yet made: it counts it when the budget is spent and spends
// nothing otherwise.
TEST(LogFloodFilter, HoldBackCountsWithoutSpending)
{
    LogFloodFilter filter;
    Summaries due;
    EXPECT_FALSE(filter.holdBack(Fw::LogLevel::Info, 0, due));
    EXPECT_EQ(passingDistinct(filter, LogFloodFilter::Burst, 0, due, Fw::LogLevel::Info), LogFloodFilter::Burst);
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(filter.holdBack(Fw::LogLevel::Info, 0, due));
    EXPECT_EQ(passingDistinct(filter, 1, 0, due, Fw::LogLevel::Info), 0);
    // A second later the count is told, and the refill pays for a line again.
    EXPECT_FALSE(filter.holdBack(Fw::LogLevel::Info, 1000, due));
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].level, Fw::LogLevel::Info);
    EXPECT_EQ(due[0].text, heldBack(8));
}

// Tests drive the clock and set it back: a window and a refill start again from the earlier time.
TEST(LogFloodFilter, AClockSetBackStartsOver)
{
    LogFloodFilter filter;
    Summaries due;
    EXPECT_EQ(passingDistinct(filter, 110, 50000, due), LogFloodFilter::Burst);
    filter.takeDue(10000, due);
    EXPECT_EQ(textsOf(due), std::vector<std::string>{heldBack(10)});
    EXPECT_EQ(passingDistinct(filter, 10, 10000, due), 0);
    EXPECT_EQ(passingDistinct(filter, 10, 10200, due), 10);
}
