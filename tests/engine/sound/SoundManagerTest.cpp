/*
 * Checks the sound manager from play to removal, reading results from the audio library's own
 * source state, from the recorded buffer uploads and from the logged errors. A preloaded sound
 * plays from its buffer at once, while any other is opened by worker jobs whose results reach the
 * streams at a later poll. Tests therefore wait for the workers, advance the clock by one poll
 * interval and poll, in that order. Failures to open a device are partly tested in child
 * processes, which run this same binary under a changed environment.
 */
#include "engine/sound/SoundManager.h"

#include "engine/core/Exception.h"
#include "engine/core/WorkerPool.h"
#include "engine/script/LuaInterface.h"
#include "engine/sound/CombinedSoundSource.h"
#include "engine/sound/SoundBuffer.h"
#include "engine/sound/StreamSoundSource.h"
#include "tests/engine/sound/SoundTestSupport.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

using soundtest::uploads;

using testing_support::ScopedVariable;

namespace {

// Waiting for idle comes first in deliver because a poll only hands over jobs that are done;
// advancing the clock comes next because a poll inside the interval does nothing.
class SoundManagerTest : public soundtest::SoundTest
{
protected:
    // Lets every file-open job finish, then runs one full poll.
    void deliver()
    {
        g_asyncDispatcher.waitForIdle();
        advanceClock(SoundManager::pollIntervalMillis);
        g_sounds.poll();
    }

    // Gives an empty list for a plain source. A member that is not a stream becomes a null entry,
    // so the result still has one entry per member.
    static std::vector<StreamSoundSourcePtr> streamsOf(const SoundSourcePtr& source)
    {
        std::vector<StreamSoundSourcePtr> streams;
        const auto combined = std::dynamic_pointer_cast<CombinedSoundSource>(source);
        if (!combined)
            return streams;
        for (const auto& member : combined->getSources())
            streams.push_back(std::dynamic_pointer_cast<StreamSoundSource>(member));
        return streams;
    }
};

// Opens a loopback device in place of the base fixture's default, so the test itself pulls the
// mixed samples with render and can check what would be heard.
class LoopbackManagerTest : public SoundManagerTest
{
protected:
    void SetUp() override { open(Device::Loopback); }
};

} // namespace

TEST_F(SoundManagerTest, APreloadedFilePlaysFromItsBufferAnyOtherAsTwoSideStreams)
{
    g_sounds.preload("/sounds/mono");
    // Preloaded without the extension and looked up with it: both spellings must lead to the same
    // cache entry.
    ASSERT_TRUE(g_sounds.isCached("/sounds/mono.ogg"));
    const SoundSourcePtr plain = g_sounds.play("/sounds/mono.ogg");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<CombinedSoundSource>(plain), nullptr);
    ASSERT_NE(plain->getBuffer(), nullptr);
    EXPECT_EQ(sourceInt(plain->getSourceId(), AL_BUFFER), static_cast<ALint>(plain->getBuffer()->getBufferId()));
    EXPECT_EQ(sourceInt(plain->getSourceId(), AL_SOURCE_RELATIVE), AL_TRUE);
    EXPECT_EQ(plain->getName(), "/sounds/mono.ogg");

    const SoundSourcePtr streamed = g_sounds.play("/sounds/stereo");
    EXPECT_EQ(streamed->getName(), "/sounds/stereo.ogg");
    const std::vector<StreamSoundSourcePtr> streams = streamsOf(streamed);
    ASSERT_EQ(streams.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(streams[i], nullptr);
        // The sides are numbered from 1: the first stream is side 1 at x = -128, left of the
        // listener, and the second is side 2 at x = 128. The position counts from the listener
        // because the source is relative.
        EXPECT_EQ(streams[i]->getSide(), i + 1);
        EXPECT_EQ(sourceInt(streams[i]->getSourceId(), AL_SOURCE_RELATIVE), AL_TRUE);
        ALfloat x = 0, y = 1, z = 1;
        alGetSource3f(streams[i]->getSourceId(), AL_POSITION, &x, &y, &z);
        EXPECT_EQ(x, i == 0 ? -128.0f : 128.0f);
        EXPECT_EQ(y, 0.0f);
        EXPECT_EQ(z, 0.0f);
        EXPECT_TRUE(streams[i]->isWaitingFile());
    }
    // One job per side stream. The jobs stay pending until a poll takes their results, even if the
    // workers have already finished.
    EXPECT_EQ(g_sounds.pendingStreamFileCount(), 2u);
    EXPECT_EQ(g_sounds.getActiveSources().size(), 2u);

    deliver();
    EXPECT_EQ(g_sounds.pendingStreamFileCount(), 0u);
    for (const auto& stream : streams) {
        EXPECT_FALSE(stream->isWaitingFile());
        EXPECT_EQ(stream->getFile()->getName(), "/sounds/stereo.ogg");
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(SoundManagerTest, OnlyFilesUpTo100000DecodedBytesArePreloaded)
{
    g_sounds.preload("/sounds/mono");
    // This file decodes to 100002 bytes, one 16-bit mono sample over the limit, while mono.ogg
    // meets it exactly with 100000.
    g_sounds.preload("/sounds/mono1");
    EXPECT_TRUE(g_sounds.isCached("/sounds/mono"));
    EXPECT_FALSE(g_sounds.isCached("/sounds/mono1"));
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0].bytes.size(), 100000u);
    EXPECT_EQ(uploads()[0].format, AL_FORMAT_MONO16);
    // A second preload of a cached file does nothing.
    g_sounds.preload("/sounds/mono.ogg");
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(SoundManagerTest, PreloadFailuresAreLoggedAndCacheNothing)
{
    g_sounds.preload("/sounds/surround");
    EXPECT_FALSE(g_sounds.isCached("/sounds/surround"));
    // errors() hands over the lines logged since its last call, so the next check sees only the
    // failure that follows.
    EXPECT_EQ(errors(), std::vector<std::string>{"unable to determine sample format for '/sounds/surround.ogg'"});

    // An upload that the library refuses, seen through the table.
    g_al.alBufferData = [](ALuint buffer, ALenum, const ALvoid* data, ALsizei size, ALsizei rate) {
        ::alBufferData(buffer, 0, data, size, rate);
    };
    g_sounds.preload("/sounds/mono");
    EXPECT_FALSE(g_sounds.isCached("/sounds/mono"));
    // The replaced call passes format 0, which the library rejects with AL_INVALID_ENUM; the log
    // line carries that error's text.
    EXPECT_EQ(errors(), std::vector<std::string>{"unable to fill audio buffer data: Invalid Enum"});

    // The loader's own errors reach the caller.
    EXPECT_THROW(g_sounds.preload("/sounds/wave"), stdext::exception);
}

TEST_F(SoundManagerTest, GainAndPitchOfZeroMeanOneAndAFadeStartsAtZero)
{
    g_sounds.preload("/sounds/mono");
    // The arguments after the name are fade time, gain and pitch. A zero gain or pitch counts as
    // "not given" and becomes 1 instead of silencing or halting the sound.
    const SoundSourcePtr plain = g_sounds.play("/sounds/mono", 0, 0, 0);
    EXPECT_FLOAT_EQ(sourceFloat(plain->getSourceId(), AL_GAIN), 1.0f);
    EXPECT_FLOAT_EQ(sourceFloat(plain->getSourceId(), AL_PITCH), 1.0f);
    EXPECT_EQ(plain->getFadeState(), SoundSource::NoFading);

    const SoundSourcePtr faded = g_sounds.play("/sounds/mono", 2, 0.5f, 1.5f);
    EXPECT_EQ(faded->getFadeState(), SoundSource::FadingOn);
    // The gain asked for is kept as the fade's target, while the source itself starts at 0.
    EXPECT_FLOAT_EQ(faded->getFadeGain(), 0.5f);
    EXPECT_FLOAT_EQ(sourceFloat(faded->getSourceId(), AL_GAIN), 0.0f);
    EXPECT_FLOAT_EQ(sourceFloat(faded->getSourceId(), AL_PITCH), 1.5f);

    // A negative fade time counts as no fade, so the gain of 0.5 applies at once.
    const SoundSourcePtr negative = g_sounds.play("/sounds/mono", -1, 0.5f);
    EXPECT_EQ(negative->getFadeState(), SoundSource::NoFading);
    EXPECT_FLOAT_EQ(sourceFloat(negative->getSourceId(), AL_GAIN), 0.5f);
}

TEST_F(SoundManagerTest, WithAudioOffPlayGivesNothingSilently)
{
    g_sounds.preload("/sounds/mono");
    const SoundSourcePtr playing = g_sounds.play("/sounds/mono");
    g_sounds.disableAudio();
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    // Switching audio off also stops what is already playing; it does not merely refuse new
    // sounds.
    EXPECT_EQ(sourceInt(playing->getSourceId(), AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(g_sounds.play("/sounds/mono"), nullptr);
    EXPECT_EQ(g_sounds.play("/sounds/stereo"), nullptr);
    // The refusal comes before any file-open job is queued, which is why nothing is pending or
    // logged.
    EXPECT_EQ(g_sounds.pendingStreamFileCount(), 0u);
    EXPECT_TRUE(errors().empty());
    g_sounds.enableAudio();
    EXPECT_NE(g_sounds.play("/sounds/mono"), nullptr);
}

TEST_F(SoundManagerTest, AMissingFileGivesASourceThatLeavesAfterBothJobsFailed)
{
    const SoundSourcePtr source = g_sounds.play("/sounds/none");
    // play cannot know yet that the file is missing, because the opening happens on a worker, so
    // the caller still gets a source.
    ASSERT_NE(source, nullptr);
    g_asyncDispatcher.waitForIdle();
    const std::vector<std::string> logged = errors();
    // Each of the two side streams opens the file for itself, so the failure is logged twice.
    ASSERT_EQ(logged.size(), 2u);
    for (const std::string& line : logged)
        EXPECT_EQ(line.rfind("unable to open file '/sounds/none.ogg': ", 0), 0u) << line;

    advanceClock(SoundManager::pollIntervalMillis);
    // This poll collects both failed jobs, and with no stream left to wait for, the source is
    // dropped from the list.
    g_sounds.poll();
    EXPECT_EQ(g_sounds.pendingStreamFileCount(), 0u);
    EXPECT_TRUE(g_sounds.getActiveSources().empty());
    EXPECT_FALSE(source->isPlaying());
    EXPECT_TRUE(uploads().empty());
}

// A stream stopped while its file is still opening must not start when the file arrives.
TEST_F(SoundManagerTest, StoppingBeforeTheFileArrivesKeepsTheStreamSilent)
{
    // Three ways to stop, through the source, the whole manager and the audio switch, which must
    // all cancel the pending start.
    const std::function<void(const SoundSourcePtr&)> stops[] = {
        [](const SoundSourcePtr& source) { source->stop(); },
        [](const SoundSourcePtr&) { g_sounds.stopAll(); },
        [](const SoundSourcePtr&) { g_sounds.disableAudio(); },
    };
    for (size_t i = 0; i < std::size(stops); ++i) {
        SCOPED_TRACE(i);
        // Gives each case a manager with audio on, whatever the case before it did to the switch.
        g_sounds.enableAudio();
        uploads().clear();
        const SoundSourcePtr source = g_sounds.play("/sounds/stereo");
        stops[i](source);
        deliver();
        EXPECT_TRUE(uploads().empty());
        for (const auto& stream : streamsOf(source)) {
            // The file still arrives at the stopped stream; only the start is withheld. The state
            // is compared with AL_PLAYING and not with AL_STOPPED because a source that never
            // played is still in AL_INITIAL.
            EXPECT_NE(stream->getFile(), nullptr);
            EXPECT_NE(sourceInt(stream->getSourceId(), AL_SOURCE_STATE), AL_PLAYING);
        }
        EXPECT_TRUE(g_sounds.getActiveSources().empty());
    }
}

TEST_F(SoundManagerTest, PollRunsOncePer100MillisecondsAndCollectsGarbageAfter26Removals)
{
    g_lua.init();
    // Lua's own collector is stopped, so only a collection asked for by the manager can run the
    // finalizer. The proxy is unreachable once `p` is nil, and its __gc sets the flag that
    // `collected` reads.
    g_lua.loadBuffer("collectgarbage('stop') collected = false "
                     "local p = newproxy(true) getmetatable(p).__gc = function() collected = true end p = nil",
                     "@/gc.lua");
    g_lua.safeCall(0, 0);
    const auto collected = [] {
        g_lua.evaluateExpression("tostring(collected)", "@/test.lua");
        return g_lua.popString();
    };
    g_sounds.preload("/sounds/mono");
    // A first poll fixes the moment from which the next interval is counted.
    advanceClock(SoundManager::pollIntervalMillis);
    g_sounds.poll();

    for (int i = 0; i < 25; ++i)
        g_sounds.play("/sounds/mono");
    g_sounds.stopAll();
    // With 99 of the 100 milliseconds gone the poll must do nothing, so all 25 stopped sources
    // stay in the list. One millisecond more lets the next poll remove them together.
    advanceClock(SoundManager::pollIntervalMillis - 1);
    g_sounds.poll();
    EXPECT_EQ(g_sounds.getActiveSources().size(), 25u);
    advanceClock(1);
    g_sounds.poll();
    EXPECT_TRUE(g_sounds.getActiveSources().empty());
    EXPECT_EQ(collected(), "false");

    // The 26th removal since the start. The count carries over between polls: 25 left the flag
    // false, and this one brings on the collection.
    g_sounds.play("/sounds/mono")->stop();
    advanceClock(SoundManager::pollIntervalMillis);
    g_sounds.poll();
    EXPECT_EQ(collected(), "true");
    // This fixture does not manage the Lua state, so the test closes the one it opened.
    g_lua.closeState();
}

TEST_F(SoundManagerTest, TerminateWaitsForARunningJobThenPlayGivesNothing)
{
    // Every worker is held, so the two file-open jobs wait in the queue behind them.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::vector<PoolResult<void>> holders;
    // One blocking job per worker leaves no thread free. The shared future is copied into each
    // job, so a single set_value lets all of them go.
    for (unsigned i = 0; i < g_asyncDispatcher.threadCount(); ++i)
        holders.push_back(g_asyncDispatcher.submit([released] { released.wait(); }));
    g_sounds.play("/sounds/none");
    EXPECT_EQ(g_sounds.pendingStreamFileCount(), 2u);

    // The workers are let go only once terminate waits on a job (or has returned, which a terminate
    // that does not wait does at once, with both jobs still queued).
    std::atomic<bool> returned{false};
    std::atomic<bool> releasedWhileWaiting{false};
    std::thread releaser([&] {
        // Spins until some thread waits on a pool result, which here is terminate on the main
        // thread. The second condition ends the loop if terminate returns without waiting;
        // otherwise the workers would stay blocked and the test would hang.
        while (poolResultWaiters() == 0 && !returned.load())
            std::this_thread::yield();
        releasedWhileWaiting = !returned.load();
        release.set_value();
    });
    g_sounds.terminate();
    // Counted before waitForIdle, so that errors from jobs finishing after terminate's return
    // cannot make up the expected two.
    const size_t errorsAtReturn = errors().size();
    returned = true;
    // The thread uses `release` and both flags by reference, so it has to end before they go out
    // of scope.
    releaser.join();
    g_asyncDispatcher.waitForIdle();
    EXPECT_TRUE(releasedWhileWaiting) << "terminate returned without waiting on its jobs";
    // Both jobs ran to their end before terminate returned.
    EXPECT_EQ(errorsAtReturn, 2u);
    EXPECT_EQ(g_sounds.pendingStreamFileCount(), 0u);
    EXPECT_EQ(g_sounds.getDevice(), nullptr);
    EXPECT_EQ(g_sounds.getContext(), nullptr);
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    EXPECT_EQ(g_sounds.play("/sounds/mono"), nullptr);
}

TEST_F(LoopbackManagerTest, APreloadedSoundIsHeardUntilStopped)
{
    g_sounds.preload("/sounds/mono");
    const SoundSourcePtr source = g_sounds.play("/sounds/mono");
    // Shows that the sound is audible first; without this the silence checked after stop would
    // prove nothing.
    EXPECT_GT(peak(render(4000)), 1000);
    source->stop();
    // The mixer fades a stopped source out over its next few samples.
    render(1000);
    EXPECT_TRUE(silent(render(4000)));
}

TEST_F(LoopbackManagerTest, AStreamedSoundPlaysBothSidesToItsEndAndLeavesTheList)
{
    const SoundSourcePtr source = g_sounds.play("/sounds/stereo");
    deliver();
    // The poll that delivers the files also fills the first buffers, so the uploads are there
    // before anything is rendered: four in all for the two streams.
    ASSERT_EQ(uploads().size(), 4u);
    // The file has 240000 bytes / (2 channels x 2 bytes) = 60000 frames, so 30000 stops halfway,
    // with the source still in the list.
    const std::vector<int16_t> mixed = render(30000);
    EXPECT_FALSE(silent(mixed));
    // The left stream sits left of the listener, the right one right: both sides of the mix sound.
    std::vector<int16_t> left, right;
    // The mix is interleaved, left sample first.
    for (size_t i = 0; i < mixed.size(); i += 2) {
        left.push_back(mixed[i]);
        right.push_back(mixed[i + 1]);
    }
    EXPECT_GT(peak(left), 1000);
    EXPECT_GT(peak(right), 1000);
    EXPECT_EQ(g_sounds.getActiveSources().size(), 1u);

    // 30000 + 31000 = 61000 frames, which is 1000 past the end of the file. The source then leaves
    // the list at the next poll, not at the moment it ends.
    render(31000);
    advanceClock(SoundManager::pollIntervalMillis);
    g_sounds.poll();
    EXPECT_FALSE(source->isPlaying());
    EXPECT_TRUE(g_sounds.getActiveSources().empty());
    EXPECT_TRUE(errors().empty());
}

// Run by the test below in a process of its own: the library reads its driver list once per
// process, at its first call.
TEST(SoundManagerDevice, DISABLED_OpensTheDeviceOfTheGivenDriver)
{
    SoundManager manager;
    manager.init();
    // This line on standard output is how the parent process learns the result.
    std::printf("enabled=%d\n", manager.isAudioEnabled() ? 1 : 0);
    manager.terminate();
}

TEST(SoundManagerDevice, AnUnknownDriverLeavesAudioOff)
{
    // Set before the child is spawned, so that the child inherits it and its library sees it at
    // the first call.
    const ScopedVariable drivers("ALSOFT_DRIVERS", "nosuchdriver");
    // /proc/self/exe is this same test binary. The filter picks the one test, and the extra flag
    // is needed because gtest skips names starting with DISABLED_.
    testing_support::SpawnedProcess child("/proc/self/exe",
                                          {"--gtest_also_run_disabled_tests",
                                           "--gtest_filter=SoundManagerDevice.DISABLED_OpensTheDeviceOfTheGivenDriver"},
                                          std::filesystem::current_path());
    // Exit code 0 shows that a device which cannot be opened is an error to log and not a reason
    // to fail: init returns with audio off.
    EXPECT_EQ(child.waitForExit(), 0) << child.output();
    EXPECT_NE(child.output().find("ERROR: unable to open audio device\n"), std::string::npos) << child.output();
    EXPECT_NE(child.output().find("enabled=0"), std::string::npos) << child.output();
}

// A device that fails to open (ALSA without any configuration) logs the program's own error line
// and not the library's. The program's line alone remains, unless the user asked the library
// for its log.
TEST(SoundManagerDevice, AFailedOpenLogsTheProgramsLineAndNotTheLibrarysUnlessAsked)
{
    testing_support::TempDir dir;
    // With ALSA_CONFIG_PATH pointing at an empty file, ALSA knows no device and the open fails on
    // any machine.
    dir.write("empty.conf", "");
    struct Case
    {
        const char* logLevel; // nullptr: not set
        bool libraryLine;
    };
    for (const Case& test : {Case{nullptr, false}, Case{"1", true}}) {
        SCOPED_TRACE(test.logLevel ? test.logLevel : "unset");
        // Declared outside the block so that the child outlives the scoped variables: they are
        // needed only while it is spawned, and its output is read after they are restored.
        std::optional<testing_support::SpawnedProcess> child;
        {
            const ScopedVariable drivers("ALSOFT_DRIVERS", "alsa");
            const ScopedVariable config("ALSA_CONFIG_PATH", (dir.path() / "empty.conf").c_str());
            const ScopedVariable level("ALSOFT_LOGLEVEL",
                                       test.logLevel ? std::optional<std::string>(test.logLevel) : std::nullopt);
            child.emplace(
                "/proc/self/exe",
                std::vector<std::string>{"--gtest_also_run_disabled_tests",
                                         "--gtest_filter=SoundManagerDevice.DISABLED_OpensTheDeviceOfTheGivenDriver"},
                std::filesystem::current_path());
        }
        EXPECT_EQ(child->waitForExit(), 0) << child->output();
        EXPECT_NE(child->output().find("ERROR: unable to open audio device\n"), std::string::npos) << child->output();
        EXPECT_NE(child->output().find("enabled=0"), std::string::npos) << child->output();
        // Comparing two booleans checks both directions: the library's line must be there when the
        // log level is "1" and absent when it is unset.
        EXPECT_EQ(child->output().find("AL lib: (EE)") != std::string::npos, test.libraryLine) << child->output();
    }
}

// Without a device there is no context, and the library gives no text for its errors: the refill's
// reason names the error and says why instead of being empty.
TEST_F(SoundManagerTest, WithoutAnAudioDeviceARefillSaysWhyItFailed)
{
    // The manager is shut down first so that the init below opens its device again, this time
    // through the replaced call, which yields none.
    g_sounds.terminate();
    g_al.alcOpenDevice = [](const ALCchar*) -> ALCdevice* { return nullptr; };
    g_sounds.init();
    // A failed init leaves audio off, and play would then return null before reaching the refill.
    // Switching it on by hand lets the stream get that far.
    g_sounds.setAudioEnabled(true);
    EXPECT_EQ(errors(), std::vector<std::string>{"unable to open audio device"});

    ASSERT_NE(g_sounds.play("/sounds/stereo"), nullptr);
    deliver();
    const std::vector<std::string> logged = errors();
    ASSERT_FALSE(logged.empty());
    // Only the first line is compared, since the other side stream may log a failure of its own.
    // 0xA004 is the value of AL_INVALID_OPERATION.
    EXPECT_EQ(logged[0], "unable to refill audio buffer for '/sounds/stereo.ogg': Invalid Operation (0xA004): no "
                         "current audio context");
}
