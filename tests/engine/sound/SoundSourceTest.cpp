/*
 * Runs sound sources against OpenAL and checks the values their getters give as well as the state
 * OpenAL reports for their ids. The basic fixture opens the null driver, the derived one a
 * loopback device on which time passes only while a test calls render(). Input is either an
 * encoded tone or an endless byte pattern, and a hook in the OpenAL table copies what streams
 * upload, so chunk sizes and bytes can be compared. Fades run on a clock the tests set by hand:
 * first fadeSeconds() is moved, then update() applies the gain for that moment.
 */
#include "engine/sound/SoundSource.h"

#include "engine/sound/CombinedSoundSource.h"
#include "engine/sound/SoundBuffer.h"
#include "engine/sound/StreamSoundSource.h"
#include "tests/engine/sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using soundtest::fadeSeconds;
using soundtest::fixture;
using soundtest::PatternSoundFile;
using soundtest::uploads;

namespace {

class SoundSourceTest : public soundtest::SoundTest
{
protected:
    // The stream comes back with file and side set but not started, so a test can clear or count
    // uploads around its own play(). Side 0 takes the file as it is; 1 and 2 pick the first and
    // second channel of 16-bit stereo.
    static StreamSoundSourcePtr streamOf(const SoundFilePtr& file, int side)
    {
        auto stream = std::make_shared<StreamSoundSource>();
        stream->setFile(file);
        stream->setSide(side);
        return stream;
    }

    // Every other 16-bit sample of interleaved stereo, from sample `first`.
    static std::vector<uint8_t> side(const std::vector<uint8_t>& stereo, size_t frames, int first)
    {
        // A stereo frame is 4 bytes, two per channel, and both bytes of a sample are copied
        // together to keep it whole. For frame 2 and first = 1 these are bytes 10 and 11. The
        // input must hold at least 4 * frames bytes, as nothing checks its length.
        std::vector<uint8_t> out;
        for (size_t i = 0; i < frames; ++i) {
            out.push_back(stereo[4 * i + 2 * first]);
            out.push_back(stereo[4 * i + 2 * first + 1]);
        }
        return out;
    }
};

// The loopback device mixes only when the test renders, so a playing source stays playing.
class LoopbackSourceTest : public SoundSourceTest
{
protected:
    // Replaces the inherited set-up instead of extending it: open() also starts the file system
    // and g_sounds, so it may run just once per test.
    void SetUp() override { open(Device::Loopback); }

    // A started source over a second of silence.
    std::shared_ptr<SoundSource> playingSource()
    {
        auto buffer = std::make_shared<SoundBuffer>();
        // 22,050 samples of 2 bytes are the 44,100 bytes passed below, one second at 22,050 Hz.
        // The upload calls OpenAL directly and not through g_al, so it does not show up in
        // uploads().
        const std::vector<int16_t> silence(22050);
        alBufferData(buffer->getBufferId(), AL_FORMAT_MONO16, silence.data(), 44100, 22050);
        auto source = std::make_shared<SoundSource>();
        source->setBuffer(buffer);
        source->play();
        return source;
    }
};

} // namespace

TEST_F(SoundSourceTest, PlainSourceCountsAsPlayingUntilStoppedAndStopReleasesItsBuffer)
{
    auto source = std::make_shared<SoundSource>();
    EXPECT_EQ(sourceFloat(source->getSourceId(), AL_REFERENCE_DISTANCE), 128.0f);
    // Never started: its state is the initial one, not stopped.
    EXPECT_TRUE(source->isPlaying());

    auto buffer = std::make_shared<SoundBuffer>();
    source->setBuffer(buffer);
    EXPECT_EQ(sourceInt(source->getSourceId(), AL_BUFFER), static_cast<ALint>(buffer->getBufferId()));
    // One reference is the test's own, the other the source's. The source has to keep the buffer
    // alive while OpenAL still plays from it.
    EXPECT_EQ(buffer.use_count(), 2);
    source->play();
    source->stop();
    EXPECT_FALSE(source->isPlaying());
    // OpenAL refuses to delete a buffer that is attached to a source, so stop() has to detach it
    // in OpenAL as well as drop the shared pointer.
    EXPECT_EQ(sourceInt(source->getSourceId(), AL_BUFFER), 0);
    EXPECT_EQ(source->getBuffer(), nullptr);
    EXPECT_EQ(buffer.use_count(), 1);
}

TEST_F(LoopbackSourceTest, FadesFollowTheFadeClock)
{
    auto source = playingSource();
    const ALuint id = source->getSourceId();
    source->setGain(0.8f);

    // A fade-in drops to 0 at once, climbs by updates and ends on its gain.
    fadeSeconds() = 100;
    source->setFading(SoundSource::FadingOn, 2);
    EXPECT_EQ(sourceFloat(id, AL_GAIN), 0.0f);
    // One of two seconds has passed, so the gain is half of 0.8. The clock alone changes nothing;
    // the gain moves in update().
    fadeSeconds() = 101;
    source->update();
    EXPECT_FLOAT_EQ(source->getGain(), 0.4f);
    fadeSeconds() = 102;
    source->update();
    EXPECT_FLOAT_EQ(source->getGain(), 0.8f);
    EXPECT_FLOAT_EQ(sourceFloat(id, AL_GAIN), 0.8f);
    EXPECT_EQ(source->getFadeState(), SoundSource::NoFading);

    // A fade-out falls by updates, then restores the gain and stops the source.
    source->setGain(0.5f);
    fadeSeconds() = 200;
    source->setFading(SoundSource::FadingOff, 1);
    EXPECT_FLOAT_EQ(source->getGain(), 0.5f);
    // Half of the one-second fade leaves half of the gain, 0.25, and the source must still be
    // playing.
    fadeSeconds() = 200.5f;
    source->update();
    EXPECT_FLOAT_EQ(source->getGain(), 0.25f);
    EXPECT_EQ(sourceInt(id, AL_SOURCE_STATE), AL_PLAYING);
    // At the end the gain goes back to 0.5, so a later play() is not silent. That the fade is over
    // therefore shows in the source state, not in the gain.
    fadeSeconds() = 201;
    source->update();
    EXPECT_FLOAT_EQ(source->getGain(), 0.5f);
    EXPECT_EQ(sourceInt(id, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(source->getFadeState(), SoundSource::NoFading);
}

TEST_F(SoundSourceTest, AFadeThatInterruptsAnotherCountsFromItsProgress)
{
    auto source = std::make_shared<SoundSource>();
    source->setGain(0.8f);
    fadeSeconds() = 10;
    source->setFading(SoundSource::FadingOn, 10);
    // Three of ten seconds give 0.8 * 0.3 = 0.24.
    fadeSeconds() = 13;
    source->update();
    EXPECT_FLOAT_EQ(source->getGain(), 0.24f);

    // A fade-out at 30 % of the fade-in starts 0.7 of its own length back, from the gain reached.
    source->setFading(SoundSource::FadingOff, 2);
    // The start lies before the present: 13 - 1.4 = 11.6. The two-second fade-out thus ends at
    // 13.6, after 0.6 seconds instead of two.
    EXPECT_FLOAT_EQ(source->getFadeStartTime(), 13 - 0.7f * 2);
    EXPECT_FLOAT_EQ(source->getFadeGain(), 0.24f);

    // A second fade-in keeps heading for the first one's gain, not the partial one.
    auto again = std::make_shared<SoundSource>();
    again->setGain(0.8f);
    fadeSeconds() = 20;
    again->setFading(SoundSource::FadingOn, 2);
    fadeSeconds() = 21;
    // Halfway through, the gain is 0.4. Had the next fade-in taken that as its goal, repeated
    // fade-ins would make the source quieter and quieter.
    again->update();
    again->setFading(SoundSource::FadingOn, 2);
    EXPECT_FLOAT_EQ(again->getFadeGain(), 0.8f);
    // Far past the two-second length, so this also shows that the gain stops at its goal and does
    // not climb on.
    fadeSeconds() = 30;
    again->update();
    EXPECT_FLOAT_EQ(again->getGain(), 0.8f);
}

TEST_F(LoopbackSourceTest, AFadeOfNoLengthEndsAtOnce)
{
    // Neither update() nor the clock is touched in this loop, so setFading() itself has to finish
    // the fade. Elapsed time divided by length would give no usable progress for these values.
    for (const float length : {0.0f, -1.0f}) {
        SCOPED_TRACE(length);
        auto source = playingSource();
        source->setGain(0.6f);
        source->setFading(SoundSource::FadingOn, length);
        EXPECT_EQ(source->getFadeState(), SoundSource::NoFading);
        EXPECT_FLOAT_EQ(sourceFloat(source->getSourceId(), AL_GAIN), 0.6f);

        // The source is still playing after the finished fade-in. That matters for the last check,
        // since a source that never started would report the initial state and not AL_STOPPED.
        source->setFading(SoundSource::FadingOff, length);
        EXPECT_EQ(source->getFadeState(), SoundSource::NoFading);
        EXPECT_FLOAT_EQ(source->getGain(), 0.6f);
        EXPECT_EQ(sourceInt(source->getSourceId(), AL_SOURCE_STATE), AL_STOPPED);
    }
}

TEST_F(SoundSourceTest, CombinedSourceForwardsToEveryMember)
{
    auto combined = std::make_shared<CombinedSoundSource>();
    auto first = std::make_shared<SoundSource>();
    auto second = std::make_shared<SoundSource>();
    combined->addSource(first);
    combined->addSource(second);
    // The group has no OpenAL source of its own, which is why the checks below ask the members.
    EXPECT_EQ(combined->getSourceId(), 0u);

    combined->setPosition(Point(30, -40));
    combined->setGain(0.25f);
    for (const auto& member : {first, second}) {
        // z starts at 1 so that reading 0 proves OpenAL wrote it.
        ALfloat x = 0, y = 0, z = 1;
        alGetSource3f(member->getSourceId(), AL_POSITION, &x, &y, &z);
        EXPECT_EQ(x, 30.0f);
        EXPECT_EQ(y, -40.0f);
        EXPECT_EQ(z, 0.0f);
        EXPECT_FLOAT_EQ(member->getGain(), 0.25f);
    }
    // The gain is passed on but not kept: the group's own value stays at its default.
    EXPECT_FLOAT_EQ(combined->getGain(), 1.0f);

    // Never started, both count as playing; a member with no buffer stops as soon as it plays.
    EXPECT_TRUE(combined->isPlaying());
    first->play();
    // The first member has stopped, but the second is still in its initial state, and one member
    // that counts as playing is enough for the group.
    EXPECT_TRUE(combined->isPlaying());
    second->play();
    EXPECT_FALSE(combined->isPlaying());
}

TEST_F(SoundSourceTest, SideStreamsQueueOneChannelOfStereoAsMono)
{
    const std::vector<uint8_t> stereo = soundfixtures::decodeWhole(fixture("stereo"));
    for (const int which : {1, 2}) {
        SCOPED_TRACE(which);
        // The list is shared by the whole process and open() clears it once per test, so the
        // second side would otherwise find the uploads of the first.
        uploads().clear();
        auto stream = streamOf(SoundFile::loadSoundFile("/sounds/stereo.ogg"), which);
        stream->play();
        // 60,000 frames: one full chunk of 51,200 frames, then the 8,800 left at the end.
        ASSERT_EQ(uploads().size(), 2u);
        const std::vector<uint8_t> expected = side(stereo, 60000, which - 1);
        EXPECT_EQ(uploads()[0].format, AL_FORMAT_MONO16);
        // One channel of 51,200 frames at 2 bytes each; the remaining 8,800 frames give the 17,600
        // bytes below.
        EXPECT_EQ(uploads()[0].bytes.size(), 102400u);
        EXPECT_EQ(uploads()[1].bytes.size(), 17600u);
        // Joining both chunks before comparing also covers the seam, where a lost or repeated
        // sample would shift the rest.
        std::vector<uint8_t> queued = uploads()[0].bytes;
        queued.insert(queued.end(), uploads()[1].bytes.begin(), uploads()[1].bytes.end());
        EXPECT_TRUE(queued == expected);
        EXPECT_EQ(uploads()[0].rate, 22050);
        EXPECT_EQ(sourceInt(stream->getSourceId(), AL_BUFFERS_QUEUED), 2);
        EXPECT_TRUE(stream->isEndOfFile());
    }
}

TEST_F(SoundSourceTest, ChunkSizesFollowTheSideAndTheFormat)
{
    // The chunk size depends on the side alone: 102,400 bytes for side 0, and twice that for a
    // side, because splitting stereo halves the data. Only 16-bit stereo is split, so mono with
    // side 1 and 8-bit stereo with side 2 upload the full 204,800 bytes in the file's own format.
    struct Case
    {
        const char* label;
        int channels;
        int bits;
        int side;
        ALenum format;
        size_t chunk;
    };
    for (const Case& c : {Case{"mono, side 0", 1, 16, 0, AL_FORMAT_MONO16, 102400},
                          Case{"mono, side 1", 1, 16, 1, AL_FORMAT_MONO16, 204800},
                          Case{"8-bit stereo, side 2", 2, 8, 2, AL_FORMAT_STEREO8, 204800},
                          Case{"8-bit mono, side 0", 1, 8, 0, AL_FORMAT_MONO8, 102400}}) {
        SCOPED_TRACE(c.label);
        uploads().clear();
        // A total of -1 makes the pattern endless, so all four of the stream's buffers are filled.
        auto stream = streamOf(std::make_shared<PatternSoundFile>(c.channels, c.bits, -1), c.side);
        stream->play();
        ASSERT_EQ(uploads().size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(uploads()[i].format, c.format);
            ASSERT_EQ(uploads()[i].bytes.size(), c.chunk);
            // Unsplit: the file's own bytes, in order.
            EXPECT_EQ(uploads()[i].bytes[1], static_cast<uint8_t>(i * c.chunk + 1));
        }
        EXPECT_EQ(sourceInt(stream->getSourceId(), AL_BUFFERS_QUEUED), 4);
        EXPECT_EQ(sourceInt(stream->getSourceId(), AL_SOURCE_STATE), AL_PLAYING);
    }
}

TEST_F(SoundSourceTest, AFormatOutsideMonoAndStereoIsLoggedAtTheRefill)
{
    auto stream = streamOf(std::make_shared<PatternSoundFile>(3, 16, -1), 0);
    stream->play();
    // errors() moves its mark forward, and a second call would not return these lines again, so
    // they are kept here.
    const std::vector<std::string> logged = errors();
    ASSERT_GE(logged.size(), 1u);
    EXPECT_EQ(logged[0], "unable to refill audio buffer for '': Invalid Enum");
}

TEST_F(SoundSourceTest, StopBeforeTheFileArrivedCancelsThePendingStart)
{
    auto stream = std::make_shared<StreamSoundSource>();
    // Without a file play() can only note the wish to start. The stream already counts as playing,
    // so an owner that drops finished sources would keep it.
    stream->play();
    EXPECT_TRUE(stream->isWaitingFile());
    EXPECT_TRUE(stream->isPlaying());
    stream->stop();
    EXPECT_FALSE(stream->isPlaying());
    EXPECT_FALSE(stream->isWaitingFile());
    EXPECT_TRUE(uploads().empty());
}

TEST_F(LoopbackSourceTest, AStreamThatEndsInsideAChunkStopsWhenPlayed)
{
    auto stream = streamOf(SoundFile::loadSoundFile("/sounds/mono.ogg"), 0);
    stream->play();
    ASSERT_EQ(uploads().size(), 1u);
    // 50,000 frames of 2 bytes fall short of the 102,400-byte chunk, so the one buffer holds the
    // whole file.
    EXPECT_EQ(uploads()[0].bytes.size(), 100000u);
    // Nothing has been mixed yet. The file is at its end, but the queued sound is unheard, so
    // update() must not stop the stream.
    stream->update();
    EXPECT_TRUE(stream->isPlaying());

    EXPECT_FALSE(silent(render(50000)));
    // The device runs at the file's rate, so 50,000 frames use up the sound; these extra ones
    // carry the source past its end.
    render(1000);
    stream->update();
    EXPECT_FALSE(stream->isPlaying());
    EXPECT_EQ(sourceInt(stream->getSourceId(), AL_BUFFERS_QUEUED), 0);
    // Running out of data at the end of the file is a normal finish and must not be logged as an
    // underrun.
    EXPECT_TRUE(errors().empty());

    // Played again after the end, it starts from the beginning.
    stream->play();
    ASSERT_EQ(uploads().size(), 2u);
    EXPECT_TRUE(uploads()[1].bytes == uploads()[0].bytes);
}

// A source that ran dry reports all its queued buffers as processed, even those just refilled:
// waiting for an update that finds none processed would read the whole file on unheard.
TEST_F(LoopbackSourceTest, AnUnderrunIsLoggedAndTheStreamRestarts)
{
    // The file never ends, so a source that runs dry here can only mean that refills came too
    // late.
    auto stream = streamOf(std::make_shared<PatternSoundFile>(1, 16, -1), 0);
    stream->play();
    // No buffer has been played, so this update must not upload anything.
    stream->update();
    EXPECT_EQ(uploads().size(), 4u);
    // Four chunks of 51,200 frames, all played: the source runs dry.
    render(4 * 51200 + 100);
    ASSERT_EQ(sourceInt(stream->getSourceId(), AL_SOURCE_STATE), AL_STOPPED);

    stream->update();
    const std::vector<std::string> logged = errors();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("audio buffer underrun", 0), 0u) << logged[0];
    EXPECT_EQ(sourceInt(stream->getSourceId(), AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(sourceInt(stream->getSourceId(), AL_BUFFERS_QUEUED), 4);
    // All four buffers were played and are filled again in the one update, giving 4 + 4 uploads.
    EXPECT_EQ(uploads().size(), 8u);
    EXPECT_TRUE(stream->isPlaying());

    // Playing on, it is heard again and no further underrun is logged.
    EXPECT_FALSE(silent(render(1000)));
    // Only 1,000 of the first buffer's 51,200 frames have been played, so there is nothing to
    // refill and the count stays at 8.
    stream->update();
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(uploads().size(), 8u);
}
