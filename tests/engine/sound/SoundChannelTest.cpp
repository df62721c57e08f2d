/*
 * Exercises the numbered channels that g_sounds hands out, driving them through play, enqueue,
 * stop and the manager's poll. SetUp preloads three sounds and fixes the shuffle seed, so a test
 * can queue names, step time with poll() and read the current sound with playing(). next() ends
 * that sound and polls once, which is how a queue is walked entry by entry. Fades are stepped by
 * assigning fadeSeconds(), and source state and gain are read back from OpenAL.
 */
#include "engine/sound/SoundChannel.h"

#include "engine/core/WorkerPool.h"
#include "engine/sound/SoundSource.h"
#include "tests/engine/sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using soundtest::fadeSeconds;
using soundtest::fixture;

namespace {

// Returns the same number at each call, so equal queues shuffle alike; the twin channel comparison
// rests on this.
uint32_t fixedSeed()
{
    return 20240611u;
}

class SoundChannelTest : public soundtest::SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        SoundChannel::setSeedSource(&fixedSeed);
        // The three files share one fixture, so the tests tell sounds apart by name. Files are
        // preloaded without their extension, while a source reports its name with it: "/sounds/a"
        // plays as "/sounds/a.ogg".
        for (const char* name : {"a", "b", "c"}) {
            m_dir.write(std::string("sounds/") + name + ".ogg", fixture("mono"));
            g_sounds.preload(std::string("/sounds/") + name);
        }
    }

    void TearDown() override
    {
        // The seed source is set on the class, not on a channel, so it is taken out here to keep
        // it from reaching later tests.
        SoundChannel::setSeedSource(nullptr);
        SoundTest::TearDown();
    }

    static void poll()
    {
        // The clock first moves by a full poll interval, so that the poll after it is due.
        advanceClock(SoundManager::pollIntervalMillis);
        g_sounds.poll();
    }

    // The name the channel's current sound plays, "" when it is idle.
    static std::string playing(const SoundChannelPtr& channel)
    {
        return channel->getCurrentSource() ? channel->getCurrentSource()->getName() : "";
    }

    // Ends the current sound and lets the next poll start the next entry.
    static std::string next(const SoundChannelPtr& channel)
    {
        // Needs a current sound, since an idle channel has a null source here; callers poll or
        // play first.
        channel->getCurrentSource()->stop();
        poll();
        return playing(channel);
    }
};

} // namespace

TEST_F(SoundChannelTest, ChannelsAreOnePerNumberNegativesToo)
{
    const SoundChannelPtr three = g_sounds.getChannel(3);
    EXPECT_EQ(three, g_sounds.getChannel(3));
    EXPECT_EQ(three->getId(), 3);
    EXPECT_EQ(g_sounds.getChannel(-2)->getId(), -2);
    EXPECT_NE(g_sounds.getChannel(-2), three);
    EXPECT_TRUE(three->isEnabled());
    EXPECT_FLOAT_EQ(three->getGain(), 1.0f);
}

TEST_F(SoundChannelTest, EnqueueStartsNothingAndTheNextUpdateStartsTheFront)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    channel->enqueue("/sounds/a");
    EXPECT_EQ(playing(channel), "");
    poll();
    EXPECT_EQ(playing(channel), "/sounds/a.ogg");
    // A queue of one plays its entry again and again.
    EXPECT_EQ(next(channel), "/sounds/a.ogg");
    EXPECT_EQ(next(channel), "/sounds/a.ogg");
    // Playing does not use an entry up: after three starts the queue still holds it.
    EXPECT_EQ(channel->getQueue().size(), 1u);
}

TEST_F(SoundChannelTest, ThreeEntriesCycleInOneShuffledOrderUntilTheNextEnqueue)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    for (const char* name : {"/sounds/a", "/sounds/b", "/sounds/c"})
        channel->enqueue(name);
    poll();
    std::vector<std::string> order{playing(channel)};
    for (int i = 1; i < 9; ++i)
        order.push_back(next(channel));
    // The set drops duplicates, so a size of 3 proves that the first round played each entry once,
    // in whatever order.
    EXPECT_EQ(std::set<std::string>(order.begin(), order.begin() + 3).size(), 3u);
    // Rounds two and three must repeat the first: order[7] equals order[4], which equals order[1].
    for (size_t i = 3; i < order.size(); ++i)
        EXPECT_EQ(order[i], order[i - 3]) << i;

    // The same seed shuffles the same way: a second channel fed alike plays the same order.
    const SoundChannelPtr twin = g_sounds.getChannel(2);
    for (const char* name : {"/sounds/a", "/sounds/b", "/sounds/c"})
        twin->enqueue(name);
    poll();
    std::vector<std::string> twinOrder{playing(twin)};
    for (int i = 1; i < 3; ++i)
        twinOrder.push_back(next(twin));
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3), twinOrder);
}

TEST_F(SoundChannelTest, PlayReplacesTheCurrentSoundAtOnce)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    const SoundSourcePtr first = channel->play("/sounds/a");
    // The 1 is a fade-in time, so the new sound reports FadingOn while the replaced one is cut
    // without a fade.
    const SoundSourcePtr second = channel->play("/sounds/b", 1);
    EXPECT_EQ(sourceInt(first->getSourceId(), AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(first->getFadeState(), SoundSource::NoFading);
    EXPECT_EQ(channel->getCurrentSource(), second);
    EXPECT_EQ(second->getFadeState(), SoundSource::FadingOn);
}

TEST_F(SoundChannelTest, DisabledChannelOrAudioOffPlaysNothingAndKeepsTheCurrentSound)
{
    const SoundChannelPtr disabled = g_sounds.getChannel(2);
    disabled->disable();
    EXPECT_EQ(disabled->play("/sounds/b"), nullptr);
    // A refused play must not leave a source behind in the manager's active list.
    EXPECT_TRUE(g_sounds.getActiveSources().empty());

    const SoundChannelPtr channel = g_sounds.getChannel(1);
    const SoundSourcePtr current = channel->play("/sounds/a");
    g_sounds.disableAudio();
    EXPECT_EQ(channel->play("/sounds/b"), nullptr);
    EXPECT_EQ(channel->getCurrentSource(), current);
    // With audio off the queue does not move either.
    channel->enqueue("/sounds/c");
    // The poll drops the ended sound, yet the queued entry waits until the poll after enableAudio.
    current->stop();
    poll();
    EXPECT_EQ(channel->getCurrentSource(), nullptr);
    g_sounds.enableAudio();
    poll();
    EXPECT_NE(channel->getCurrentSource(), nullptr);
}

TEST_F(SoundChannelTest, TheEntryGainTimesTheChannelGainPassesOnAsItIs)
{
    // An entry gain of 0 counts as left out, so 0.5 with 0 gives 0.5, while 0.5 with 0.4 gives
    // 0.2.
    struct Case
    {
        const char* label;
        float channelGain;
        float entryGain;
        float expected;
    };
    for (const Case& c : {Case{"gain left out plays at the channel gain", 0.5f, 0, 0.5f},
                          Case{"gains multiply", 0.5f, 0.4f, 0.2f}, Case{"a silent channel stays silent", 0, 0.7f, 0},
                          Case{"a silent channel with the gain left out", 0, 0, 0}}) {
        SCOPED_TRACE(c.label);
        const SoundChannelPtr played = g_sounds.getChannel(10);
        played->setGain(c.channelGain);
        const SoundSourcePtr source = played->play("/sounds/a", 0, c.entryGain);
        EXPECT_FLOAT_EQ(sourceFloat(source->getSourceId(), AL_GAIN), c.expected);

        const SoundChannelPtr queued = g_sounds.getChannel(11);
        // Channel 11 is reused by the cases. Stopping it empties its queue and ends its sound, so
        // the poll starts this case's entry.
        queued->stop(0);
        queued->setGain(c.channelGain);
        queued->enqueue("/sounds/b", 0, c.entryGain);
        poll();
        ASSERT_NE(queued->getCurrentSource(), nullptr);
        EXPECT_FLOAT_EQ(sourceFloat(queued->getCurrentSource()->getSourceId(), AL_GAIN), c.expected);
    }
    // A new channel gain reaches the playing sound as it is, the entry's own gain not applied again.
    const SoundChannelPtr channel = g_sounds.getChannel(10);
    // The last case left this channel at gain 0, so the 0.3 read below has to come from setGain.
    channel->play("/sounds/a", 0, 0.4f);
    channel->setGain(0.3f);
    // Applying the entry gain again would give 0.3 * 0.4 = 0.12.
    EXPECT_FLOAT_EQ(sourceFloat(channel->getCurrentSource()->getSourceId(), AL_GAIN), 0.3f);
}

TEST_F(SoundChannelTest, StopFadesOrSilencesAndStartsNothingAfter)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    channel->enqueue("/sounds/a");
    channel->enqueue("/sounds/b");
    poll();
    const SoundSourcePtr fading = channel->getCurrentSource();
    // Marks the start of the two-second fade; at 502 it is over, and the next poll clears the
    // channel.
    fadeSeconds() = 500;
    channel->stop(2);
    EXPECT_TRUE(channel->getQueue().empty());
    EXPECT_EQ(fading->getFadeState(), SoundSource::FadingOff);
    EXPECT_EQ(channel->getCurrentSource(), fading);
    fadeSeconds() = 502;
    poll();
    EXPECT_EQ(sourceInt(fading->getSourceId(), AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(channel->getCurrentSource(), nullptr);
    // A second poll would reveal a leftover queue entry starting late.
    poll();
    EXPECT_EQ(channel->getCurrentSource(), nullptr);

    const SoundSourcePtr silenced = channel->play("/sounds/c");
    channel->stop(0);
    EXPECT_EQ(sourceInt(silenced->getSourceId(), AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(channel->getCurrentSource(), nullptr);
}

TEST_F(SoundChannelTest, DisableKeepsTheQueueAndEnableResumesAtOnce)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    channel->enqueue("/sounds/a");
    channel->enqueue("/sounds/b");
    poll();
    const SoundSourcePtr first = channel->getCurrentSource();
    channel->setEnabled(false);
    EXPECT_FALSE(channel->isEnabled());
    EXPECT_EQ(sourceInt(first->getSourceId(), AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(channel->getCurrentSource(), nullptr);
    EXPECT_EQ(channel->getQueue().size(), 2u);
    poll();
    EXPECT_EQ(channel->getCurrentSource(), nullptr);
    // No poll follows before the check, so enabling itself has to start the next entry.
    channel->setEnabled(true);
    EXPECT_NE(channel->getCurrentSource(), nullptr);

    // stopAll empties every channel's queue and silences it.
    g_sounds.stopAll();
    EXPECT_TRUE(channel->getQueue().empty());
    EXPECT_EQ(channel->getCurrentSource(), nullptr);
}

TEST_F(SoundChannelTest, ALoneMissingFileIsTriedAgainAtEachPoll)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    channel->enqueue("/sounds/none");
    poll();
    SoundSourcePtr tried = channel->getCurrentSource();
    ASSERT_NE(tried, nullptr);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // Loading fails on the dispatcher, so its error lines can be counted once it is idle. Both
        // rounds expect 2, not 2 and then 4.
        g_asyncDispatcher.waitForIdle();
        EXPECT_EQ(errors().size(), 2u);
        poll();
        ASSERT_NE(channel->getCurrentSource(), nullptr);
        // The pointer kept in tried holds the old source alive, so its address cannot be reused
        // and a different pointer means a new source.
        EXPECT_NE(channel->getCurrentSource(), tried);
        tried = channel->getCurrentSource();
    }
}
