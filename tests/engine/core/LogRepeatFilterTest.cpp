#include "engine/core/LogRepeatFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Summaries = std::vector<LogRepeatFilter::Summary>;

// How many of `count` identical messages at `now` pass.
int passing(LogRepeatFilter& filter, int count, int64_t now, Summaries& due, Fw::LogLevel level = Fw::LogLevel::Error,
            const std::string& text = "no creature found to move")
{
    int passed = 0;
    for (int i = 0; i < count; ++i)
        passed += filter.admit(level, text, now, due) ? 1 : 0;
    return passed;
}

std::vector<std::string> textsOf(const Summaries& summaries)
{
    std::vector<std::string> texts;
    for (const LogRepeatFilter::Summary& summary : summaries)
        texts.push_back(summary.text);
    return texts;
}

} // namespace

// Ten identical messages a second pass; the rest are counted and told once the second is over,
// whether the logger's poll or the next such message notices it first.
TEST(LogRepeatFilter, PassesTenASecondAndSummarisesTheRest)
{
    for (const bool byPoll : {true, false}) {
        SCOPED_TRACE(byPoll ? "by poll" : "by the next message");
        LogRepeatFilter filter;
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
TEST(LogRepeatFilter, KeysOnLevelAndTextAndQuotesTheFirstLine)
{
    LogRepeatFilter filter;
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
}

// Messages that all differ cannot grow the filter: past its room, windows that are over go first,
// then the oldest open one, whose count is told as it goes.
TEST(LogRepeatFilter, StaysSmallWhateverIsLogged)
{
    LogRepeatFilter filter;
    Summaries due;
    EXPECT_EQ(passing(filter, 15, 0, due, Fw::LogLevel::Error, "oldest"), 10);
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(filter.admit(Fw::LogLevel::Error, "distinct " + std::to_string(i), 10 + i / 100, due));
    EXPECT_EQ(filter.tracked(), LogRepeatFilter::MaxTracked);
    EXPECT_EQ(textsOf(due), std::vector<std::string>{"oldest ... repeated 5 more times"});

    due.clear();
    filter.admit(Fw::LogLevel::Error, "late", 2000, due);
    EXPECT_TRUE(due.empty());
    EXPECT_EQ(filter.tracked(), 1u);
}

// Messages made from one format differ in every argument, so the text never repeats: counted by
// their kind they pass ten a second all the same, and the summary quotes the format's first line.
// A kind and a text never count for each other.
TEST(LogRepeatFilter, CountsMessagesOfOneKindWhateverTheirText)
{
    LogRepeatFilter filter;
    Summaries due;
    const std::string kind = "too many things, pos={}, stackpos={}\nC++ stack traceback:";
    int passed = 0;
    for (int i = 0; i < 250; ++i)
        passed += filter.admitKind(Fw::LogLevel::Error, kind, 100 + i, due) ? 1 : 0;
    EXPECT_EQ(passed, 10);
    EXPECT_EQ(passing(filter, 3, 200, due, Fw::LogLevel::Error, kind), 3);
    EXPECT_TRUE(due.empty());

    EXPECT_TRUE(filter.admitKind(Fw::LogLevel::Error, kind, 1100, due));
    EXPECT_EQ(textsOf(due),
              std::vector<std::string>{"too many things, pos={}, stackpos={} ... 240 more lines like it held back"});
    filter.takeAll(due);
    EXPECT_EQ(due.size(), 1u);
}
