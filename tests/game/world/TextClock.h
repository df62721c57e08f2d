#pragma once

#include "engine/app/GraphicalApplication.h"
#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "game/map/Map.h"
#include "game/world/FrameRateEconomy.h"

#include <gtest/gtest.h>

#include <cstdint>

// Texts on a driven clock: the logic and text dispatchers are polled by the test, the frame rate
// is fixed (60 frames per second by default, above the economy rule's limit) and the map's text
// lists are emptied after each test, once every pending event has run.
template<typename Base = testing::Test> class TextClockBase : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        if (g_textDispatcher.bufferCount() == 0)
            g_textDispatcher.init();
        at(0);
        FrameRateEconomy::setFpsOverride(60);
        g_app.setMaxFps(60);
        g_app.optimize(true);
        g_app.setDrawTexts(true);
        // Bubbles stand only at aware positions: the map looks at Centre with the viewport's range.
        m_awareRange = g_map.getAwareRange();
        g_map.setCentralPosition(Centre);
        g_map.resetAwareRange();
    }

    void TearDown() override
    {
        // Runs what is still scheduled, so that nothing of this test fires in the next one.
        at(100'000'000);
        pump();
        g_map.cleanTexts();
        g_map.setCentralPosition(Position());
        g_map.setAwareRange(m_awareRange);
        pump();
        FrameRateEconomy::setFpsOverride(std::nullopt);
        g_app.setMaxFps(0);
        g_app.setStaticTextScale(1.0f);
        Base::TearDown();
    }

    static inline const Position Centre{100, 100, 7};

    static void at(int64_t millis) { g_clock.setMicros(millis * 1000); }
    // One logic-loop turn: the logic dispatcher, then the text dispatcher, as the logic thread polls.
    static void pump()
    {
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }
    static void pumpAt(int64_t millis)
    {
        at(millis);
        pump();
    }

private:
    AwareRange m_awareRange;
};

using TextClock = TextClockBase<>;
