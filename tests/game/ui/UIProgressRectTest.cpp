#include "game/ui/UIProgressRect.h"

#include "tests/game/ui/GameWidgetFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Timed progress on the driven clock, g_dispatcher pumped by hand; the script events are recorded
// as "update percent remaining elapsed" and "finish".
class UIProgressRectWidget : public GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        progress = make<UIProgressRect>();
        record(progress);
    }
    void TearDown() override
    {
        progress->stop();
        GameWidgetTest::TearDown();
    }

    void record(const UIWidgetPtr& widget)
    {
        setGlobal("progress", widget);
        run(R"(
            events = events or {}
            function progress:onProgressUpdate(percent, remaining, elapsed)
              table.insert(events, string.format('update %g %d %d', percent, remaining, elapsed))
            end
            function progress:onProgressFinish() table.insert(events, 'finish') end
            function takeEvents() local t = table.concat(events, '; ') events = {} return t end
        )");
    }
    std::string takeEvents() { return eval("takeEvents()"); }

    // Moves the clock on and polls the dispatcher once.
    void advanceTo(int64_t millis)
    {
        setMillis(millis);
        g_dispatcher.poll();
    }

    std::shared_ptr<UIProgressRect> progress;
};

} // namespace

TEST_F(UIProgressRectWidget, PercentIsClamped)
{
    progress->setPercent(150);
    EXPECT_EQ(progress->getPercent(), 100.0f);
    progress->setPercent(-5);
    EXPECT_EQ(progress->getPercent(), 0.0f);
    progress->setPercent(42.5f);
    EXPECT_EQ(progress->getPercent(), 42.5f);
    progress->setPercent(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(progress->getPercent(), 0.0f);
}

// Updates every 100 ms from the clock; the first one from within start(), the last one reports the
// whole duration and is followed by the finish.
TEST_F(UIProgressRectWidget, TimedProgressUpdatesUntilItsDuration)
{
    progress->setDuration(1000);
    progress->start();
    EXPECT_TRUE(progress->isRunning());
    EXPECT_EQ(takeEvents(), "update 0 1000 0");

    advanceTo(99);
    EXPECT_EQ(takeEvents(), "");
    advanceTo(100);
    EXPECT_EQ(takeEvents(), "update 10 900 100");
    EXPECT_EQ(progress->getPercent(), 10.0f);
    EXPECT_EQ(progress->getText(), "0.90s");
    // Between updates the elapsed time comes from the clock.
    setMillis(150);
    EXPECT_EQ(progress->getTimeElapsed(), 150u);
    for (int64_t t = 200; t <= 900; t += 100)
        advanceTo(t);
    takeEvents();
    // An update that comes late reports the duration, not beyond it.
    advanceTo(1250);
    EXPECT_EQ(takeEvents(), "update 100 0 1000; finish");
    EXPECT_FALSE(progress->isRunning());
    EXPECT_EQ(progress->getTimeElapsed(), 1000u);
    EXPECT_EQ(progress->getText(), "");
    advanceTo(5000);
    EXPECT_EQ(takeEvents(), "");
}

TEST_F(UIProgressRectWidget, ZeroDurationFinishesAtOnce)
{
    progress->setPercent(30);
    progress->setText("old");
    progress->start();
    EXPECT_EQ(takeEvents(), "update 100 0 0; finish");
    EXPECT_FALSE(progress->isRunning());
    EXPECT_EQ(progress->getPercent(), 100.0f);
    EXPECT_EQ(progress->getText(), "");
    EXPECT_EQ(progress->getTimeElapsed(), 0u);
}

// The time left as text: whole seconds from 10 s, tenths from 1 s, hundredths below, nothing at 0.
TEST_F(UIProgressRectWidget, RemainingTimeIsShownAsText)
{
    progress->setDuration(12345);
    progress->start();
    EXPECT_EQ(progress->getText(), "12s");
    const struct
    {
        int64_t at;
        const char* text;
    } cases[] = {{2345, "10s"}, {10845, "1.5s"}, {12095, "0.25s"}, {12345, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        advanceTo(c.at);
        EXPECT_EQ(progress->getText(), c.text);
    }

    // Switched off the text goes at once; switched on it shows the time left at the last update.
    progress->start();
    advanceTo(12345 + 2345);
    progress->showTime(false);
    EXPECT_EQ(progress->getText(), "");
    setMillis(12345 + 2400);
    progress->showTime(true);
    EXPECT_EQ(progress->getText(), "10s");
    // Without the time shown the updates leave the text alone.
    progress->showTime(false);
    progress->setText("mine");
    advanceTo(12345 + 2500);
    EXPECT_EQ(progress->getText(), "mine");
}

TEST_F(UIProgressRectWidget, StopKeepsTheSweepAndTheText)
{
    progress->setDuration(1000);
    progress->start();
    advanceTo(100);
    advanceTo(250);
    takeEvents();
    progress->stop();
    EXPECT_FALSE(progress->isRunning());
    EXPECT_EQ(progress->getPercent(), 25.0f);
    EXPECT_EQ(progress->getText(), "0.75s");
    setMillis(600);
    EXPECT_EQ(progress->getTimeElapsed(), 250u);
    advanceTo(2000);
    EXPECT_EQ(takeEvents(), "");
    EXPECT_EQ(progress->getPercent(), 25.0f);

    // A new start begins from 0 again.
    progress->start();
    EXPECT_EQ(takeEvents(), "update 0 1000 0");
    EXPECT_EQ(progress->getPercent(), 0.0f);
}

// A running progress holds its widget: dropped by everyone else it still finishes, then goes.
TEST_F(UIProgressRectWidget, DetachedRunningWidgetLivesUntilDone)
{
    auto widget = std::make_shared<UIProgressRect>();
    record(widget);
    widget->setDuration(300);
    widget->start();
    run("progress = nil collectgarbage()");
    const std::weak_ptr<UIProgressRect> alive = widget;
    widget.reset();
    advanceTo(100);
    advanceTo(200);
    EXPECT_FALSE(alive.expired());
    advanceTo(300);
    run("collectgarbage()");
    EXPECT_EQ(takeEvents(), "update 0 300 0; update 33.3333 200 100; update 66.6667 100 200; update 100 0 300; finish");
    EXPECT_TRUE(alive.expired());
}

// A restart from the update handler replaces the pending update: one chain of updates goes on, not two.
TEST_F(UIProgressRectWidget, RestartInsideTheHandlerLeavesOneChain)
{
    run(R"(
        restarted = false
        function progress:onProgressUpdate(percent, remaining, elapsed)
          table.insert(events, string.format('update %g %d %d', percent, remaining, elapsed))
          if elapsed == 200 and not restarted then restarted = true self:start() end
        end
    )");
    progress->setDuration(300);
    progress->start();
    advanceTo(100);
    advanceTo(200);
    EXPECT_EQ(takeEvents(), "update 0 300 0; update 33.3333 200 100; update 66.6667 100 200; update 0 300 0");
    for (int64_t t = 300; t <= 500; t += 100)
        advanceTo(t);
    EXPECT_EQ(takeEvents(), "update 33.3333 200 100; update 66.6667 100 200; update 100 0 300; finish");
    advanceTo(1000);
    EXPECT_EQ(takeEvents(), "");
}

TEST_F(GameWidgetTest, ProgressRectIsMadeFromItsClassWithItsStyleKeys)
{
    const UIWidgetPtr widget = g_ui.loadUIFromString(
        "UIProgressRect\n  id: cooldown\n  percent: 150\n  duration: 2500\n  show-progress: false\n  show-time: false\n",
        nullptr);
    ASSERT_NE(widget, nullptr);
    m_made.push_back(widget);
    const auto progress = std::dynamic_pointer_cast<UIProgressRect>(widget);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->getPercent(), 100.0f);
    EXPECT_EQ(progress->getDuration(), 2500u);
    progress->start();
    EXPECT_EQ(progress->getText(), "");
    progress->stop();
}
