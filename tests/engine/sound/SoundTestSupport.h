#pragma once

#include "engine/core/Clock.h"
#include "engine/core/Logger.h"
#include "engine/resources/ResourceManager.h"
#include "engine/sound/OpenAlTable.h"
#include "engine/sound/SoundFile.h"
#include "engine/sound/SoundManager.h"
#include "engine/sound/SoundSource.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tools/sound/SoundFixtures.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>
#include <physfs.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace soundtest {

// Encoded once per process: the encoder is the slow part of every fixture.
inline const std::string& fixture(const std::string& name)
{
    static std::map<std::string, std::string> files;
    if (auto found = files.find(name); found != files.end())
        return found->second;
    std::string bytes;
    if (name == "mono")
        bytes = soundfixtures::encodeTone(1, 22050, 50000);
    else if (name == "mono1")
        bytes = soundfixtures::encodeTone(1, 22050, 50001);
    else if (name == "longmono")
        bytes = soundfixtures::encodeTone(1, 22050, 300000);
    else if (name == "stereo")
        bytes = soundfixtures::encodeTone(2, 22050, 60000);
    else if (name == "surround")
        bytes = soundfixtures::encodeTone(3, 22050, 1000);
    else if (name == "novorbis")
        bytes = soundfixtures::oggPageWithoutVorbis();
    else if (name == "wave")
        bytes = soundfixtures::waveFile();
    else if (name == "short")
        bytes = "Ogg";
    return files.emplace(name, std::move(bytes)).first->second;
}

// One upload seen through the OpenAL table, with a copy of its bytes.
struct Upload
{
    ALuint buffer;
    ALenum format;
    std::vector<uint8_t> bytes;
    ALsizei rate;
};

inline std::vector<Upload>& uploads()
{
    static std::vector<Upload> list;
    return list;
}

inline void recordBufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei rate)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    uploads().push_back({buffer, format, std::vector<uint8_t>(bytes, bytes + (size > 0 ? size : 0)), rate});
    ::alBufferData(buffer, format, data, size, rate);
}

// The fade clock of the sources, driven by the tests.
inline float& fadeSeconds()
{
    static float seconds = 1000.0f;
    return seconds;
}

inline float drivenFadeTime()
{
    return fadeSeconds();
}

// A started file system with a temporary directory mounted at the root (fixtures under
// "/sounds/"), a fresh OpenAL table with the upload recorder in front, the driven fade clock,
// and g_sounds opened on the null driver, or on a loopback device whose mixing the test runs.
class SoundTest : public testing::Test
{
protected:
    enum class Device
    {
        Null,
        Loopback
    };

    static constexpr int renderRate = 22050;

    void SetUp() override { open(Device::Null); }

    void open(Device device)
    {
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string(), false));
        for (const char* name : {"mono", "mono1", "stereo", "surround", "novorbis", "wave", "short"})
            m_dir.write(std::string("sounds/") + name + ".ogg", fixture(name));
        m_dir.write("sounds/empty.ogg", "");
        g_al = OpenAlTable{};
        g_al.alBufferData = &recordBufferData;
        uploads().clear();
        SoundSource::setTimeSource(&drivenFadeTime);
        if (device == Device::Loopback) {
            g_al.alcOpenDevice = [](const ALCchar*) { return loopbackOpen()(nullptr); };
            g_al.alcCreateContext = [](ALCdevice* opened, const ALCint*) {
                const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                             ALC_STEREO_SOFT,
                                             ALC_FORMAT_TYPE_SOFT,
                                             ALC_SHORT_SOFT,
                                             ALC_FREQUENCY,
                                             renderRate,
                                             0};
                return ::alcCreateContext(opened, attributes);
            };
        }
        g_sounds.init();
        g_sounds.setAudioEnabled(true);
        ASSERT_TRUE(g_sounds.isAudioEnabled());
        m_logMark = testing_support::loggedLines(g_logger).size();
    }

    void TearDown() override
    {
        g_sounds.terminate();
        g_al = OpenAlTable{};
        SoundSource::setTimeSource(nullptr);
        g_resources.removeSearchPath(m_dir.path().string());
        PHYSFS_deinit();
    }

    // Error lines logged since the test began (or since the last call), without their prefix.
    std::vector<std::string> errors()
    {
        const auto lines = testing_support::loggedLines(g_logger);
        std::vector<std::string> found;
        for (size_t i = m_logMark; i < lines.size(); ++i)
            if (lines[i].level == Fw::LogLevel::Error)
                found.push_back(lines[i].line.substr(std::string_view("ERROR: ").size()));
        m_logMark = lines.size();
        return found;
    }

    // Moves g_clock forward; it never goes back, so polls of earlier tests in the same process
    // cannot throttle this one.
    static void advanceClock(int64_t millis)
    {
        static int64_t now = 1000000;
        now += millis;
        g_clock.setMicros(now * 1000);
    }

    // Mixes `frames` stereo frames on the loopback device and answers them.
    std::vector<int16_t> render(int frames)
    {
        static const auto renderSamples =
            reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
        renderSamples(g_sounds.getDevice(), samples.data(), frames);
        return samples;
    }

    // The mixer dithers its 16-bit output, so silence comes out as noise of a sample step or
    // two; anything heard is far above that.
    static bool silent(const std::vector<int16_t>& samples) { return peak(samples) <= 4; }

    static int peak(const std::vector<int16_t>& samples)
    {
        int found = 0;
        for (const int16_t sample : samples)
            found = std::max(found, std::abs(static_cast<int>(sample)));
        return found;
    }

    static ALint sourceInt(ALuint source, ALenum parameter)
    {
        ALint value = 0;
        alGetSourcei(source, parameter, &value);
        return value;
    }

    static float sourceFloat(ALuint source, ALenum parameter)
    {
        ALfloat value = 0;
        alGetSourcef(source, parameter, &value);
        return value;
    }

    testing_support::TempDir m_dir;

private:
    static LPALCLOOPBACKOPENDEVICESOFT loopbackOpen()
    {
        return reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    }

    size_t m_logMark = 0;
};

// A sound file that decodes nothing: it hands out a byte pattern (the low byte of the position)
// with the format a test chooses, for as many bytes as `total` says (without end when negative).
class PatternSoundFile : public SoundFile
{
public:
    PatternSoundFile(int channels, int bits, int64_t total) : SoundFile(nullptr), m_total(total)
    {
        m_channels = channels;
        m_bitsPerSample = bits;
        m_sampleRate = 22050;
        m_size = total;
    }

    int read(void* buffer, int bytes) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        int written = 0;
        while (written < bytes && (m_total < 0 || m_position < m_total))
            out[written++] = static_cast<uint8_t>(m_position++);
        return written;
    }

    void reset() override { m_position = 0; }

private:
    int64_t m_total;
    int64_t m_position = 0;
};

} // namespace soundtest
