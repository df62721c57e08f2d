#include "engine/sound/SoundFile.h"

#include "engine/core/Exception.h"
#include "engine/resources/FileStream.h"
#include "engine/sound/OggSoundFile.h"
#include "tests/engine/sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using soundtest::fixture;

namespace {

class SoundFileTest : public soundtest::SoundTest
{
protected:
    // Reads the whole file in chunks of `chunk` bytes; answers every count and the bytes.
    static std::vector<int> readChunks(SoundFile& file, int chunk, std::vector<uint8_t>& bytes)
    {
        std::vector<int> counts;
        std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
        for (;;) {
            const int got = file.read(buffer.data(), chunk);
            counts.push_back(got);
            if (got <= 0)
                return counts;
            bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
        }
    }
};

} // namespace

TEST_F(SoundFileTest, RefusesWhatIsNotOgg)
{
    for (const char* name : {"/sounds/short.ogg", "/sounds/empty.ogg", "/sounds/wave.ogg"}) {
        SCOPED_TRACE(name);
        try {
            SoundFile::loadSoundFile(name);
            ADD_FAILURE() << "no exception";
        } catch (const stdext::exception& e) {
            EXPECT_EQ(std::string(e.what()), std::string("unknown sound file format ") + name);
        }
    }
    // The name in the message is the one the caller gave, as given.
    try {
        SoundFile::loadSoundFile("sounds/wave.ogg");
        ADD_FAILURE() << "no exception";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "unknown sound file format sounds/wave.ogg");
    }
}

TEST_F(SoundFileTest, MissingFileRaisesTheResourceError)
{
    try {
        SoundFile::loadSoundFile("/sounds/none.ogg");
        ADD_FAILURE() << "no exception";
    } catch (const stdext::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("unable to open file '/sounds/none.ogg': ", 0), 0u) << e.what();
    }
}

TEST_F(SoundFileTest, OggWithoutVorbisIsLoggedAndGivesNothing)
{
    EXPECT_EQ(SoundFile::loadSoundFile("/sounds/novorbis.ogg"), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"ogg file not supported: /sounds/novorbis.ogg"});
}

TEST_F(SoundFileTest, ReportsChannelsBitsRateAndSize)
{
    struct Case
    {
        const char* name;
        int channels;
        int64_t size;
    };
    for (const Case& c : {Case{"/sounds/mono.ogg", 1, 100000}, Case{"/sounds/mono1.ogg", 1, 100002},
                          Case{"/sounds/stereo.ogg", 2, 240000}}) {
        SCOPED_TRACE(c.name);
        const SoundFilePtr file = SoundFile::loadSoundFile(c.name);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getChannels(), c.channels);
        EXPECT_EQ(file->getBitsPerSample(), 16);
        EXPECT_EQ(file->getSampleRate(), 22050);
        EXPECT_EQ(file->getSize(), c.size);
        EXPECT_EQ(file->getName(), c.name);
    }
}

TEST_F(SoundFileTest, ChunkedReadsEqualThePlainDecoderAndRepeatAfterReset)
{
    const std::vector<uint8_t> oracle = soundfixtures::decodeWhole(fixture("stereo"));
    ASSERT_EQ(oracle.size(), 240000u);
    const SoundFilePtr file = SoundFile::loadSoundFile("/sounds/stereo.ogg");
    ASSERT_NE(file, nullptr);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(readChunks(*file, 102400, bytes), (std::vector<int>{102400, 102400, 35200, 0}));
        EXPECT_TRUE(bytes == oracle);
        file->reset();
    }
    std::vector<uint8_t> buffer(16, 0xAB);
    EXPECT_EQ(file->read(buffer.data(), 0), 0);
    EXPECT_EQ(file->read(buffer.data(), -4), 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0xAB));
}

TEST_F(SoundFileTest, PlainSoundFileDecodesNothing)
{
    SoundFile file(nullptr);
    char buffer[4] = {};
    EXPECT_EQ(file.read(buffer, 4), -1);
    file.reset();
    EXPECT_EQ(file.getName(), "");
    EXPECT_EQ(file.getSize(), 0);
}

TEST_F(SoundFileTest, SeekCallbackRefusesUnknownOriginsAndTargetsOutsideTheFile)
{
    const FileStreamPtr stream = FileStream::fromMemory("/mem", std::vector<uint8_t>(100, 1));
    void* source = stream.get();
    ASSERT_EQ(OggSoundFile::cb_seek(source, 40, SEEK_SET), 0);
    EXPECT_EQ(OggSoundFile::cb_tell(source), 40);
    EXPECT_EQ(OggSoundFile::cb_seek(source, 10, SEEK_CUR), 0);
    EXPECT_EQ(OggSoundFile::cb_tell(source), 50);
    EXPECT_EQ(OggSoundFile::cb_seek(source, -20, SEEK_END), 0);
    EXPECT_EQ(OggSoundFile::cb_tell(source), 80);

    struct Case
    {
        int64_t offset;
        int whence;
    };
    // Whence 3; one byte past the end; before the start; a 64-bit target that would wrap to a
    // small 32-bit position.
    for (const Case& c : {Case{0, 3}, Case{101, SEEK_SET}, Case{1, SEEK_END}, Case{-81, SEEK_CUR},
                          Case{(int64_t{1} << 32) + 10, SEEK_SET}}) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.whence);
        EXPECT_EQ(OggSoundFile::cb_seek(source, c.offset, c.whence), -1);
        EXPECT_EQ(OggSoundFile::cb_tell(source), 80);
    }
    char byte = 0;
    EXPECT_EQ(OggSoundFile::cb_read(&byte, 1, 1, source), 1u);
    EXPECT_EQ(OggSoundFile::cb_close(source), 0);
    EXPECT_EQ(stream->size(), 0u);
}

// A gap in the page numbers is a hole for the decoder: reading skips it and goes on to the end
// instead of stopping there, cutting a read short or looping on it.
TEST_F(SoundFileTest, ReadSkipsAHoleAndEndsAtTheEndOfTheFile)
{
    const std::string damaged = soundfixtures::withPageGap(fixture("stereo"));
    const FileStreamPtr stream =
        FileStream::fromMemory("/damaged.ogg", std::vector<uint8_t>(damaged.begin(), damaged.end()));
    const SoundFilePtr file = SoundFile::loadFromStream(stream, "/damaged.ogg");
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> bytes;
    const std::vector<int> counts = readChunks(*file, 102400, bytes);
    // Full chunks until the one that meets the end: the hole does not cut a read short.
    ASSERT_GE(counts.size(), 3u);
    for (size_t i = 0; i + 2 < counts.size(); ++i)
        EXPECT_EQ(counts[i], 102400) << i;
    EXPECT_EQ(counts.back(), 0);
    EXPECT_GT(bytes.size(), 200000u);
    EXPECT_TRUE(errors().empty());
}

// A last granule of 2^62 samples made 2 x channels x samples wrap past 64 bits into a small size.
TEST_F(SoundFileTest, AClaimedLengthPast64BitsIsUnmeasurable)
{
    const std::string crafted =
        soundfixtures::withLastGranule(fixture("stereo"), (int64_t{1} << 62) + 10000);
    m_dir.write("sounds/crafted.ogg", crafted);
    const SoundFilePtr file = SoundFile::loadSoundFile("/sounds/crafted.ogg");
    ASSERT_NE(file, nullptr);
    EXPECT_LT(file->getSize(), 0);
    // Such a file streams: preloading keeps nothing.
    g_sounds.preload("/sounds/crafted.ogg");
    EXPECT_FALSE(g_sounds.isCached("/sounds/crafted.ogg"));
}

// A chained file is played up to the first link that changes channels or rate, so that the size
// and every pass of reads agree; a change is logged once, at the load.
TEST_F(SoundFileTest, AChainedFileEndsBeforeALinkOfAnotherFormat)
{
    struct Case
    {
        const char* label;
        std::string bytes;
        int64_t size;
        std::string warning;
    };
    const std::string first = soundfixtures::encodeTone(1, 22050, 3000, 1);
    const Case cases[] = {
        {"channels change", first + soundfixtures::encodeTone(2, 22050, 5000, 2), 6000,
         "WARNING: '/sounds/chained.ogg' changes its channels or sample rate at link 1: the sound ends before it"},
        {"rate changes", first + soundfixtures::encodeTone(1, 11025, 5000, 2), 6000,
         "WARNING: '/sounds/chained.ogg' changes its channels or sample rate at link 1: the sound ends before it"},
        {"same format", first + soundfixtures::encodeTone(1, 22050, 5000, 2), 16000, ""},
        {"change at the third link",
         first + soundfixtures::encodeTone(1, 22050, 5000, 2) + soundfixtures::encodeTone(2, 22050, 700, 3), 16000,
         "WARNING: '/sounds/chained.ogg' changes its channels or sample rate at link 2: the sound ends before it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_dir.write("sounds/chained.ogg", c.bytes);
        const size_t before = testing_support::loggedLines(g_logger).size();
        const SoundFilePtr file = SoundFile::loadSoundFile("/sounds/chained.ogg");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getChannels(), 1);
        EXPECT_EQ(file->getSampleRate(), 22050);
        EXPECT_EQ(file->getSize(), c.size);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            std::vector<uint8_t> bytes;
            readChunks(*file, 4096, bytes);
            EXPECT_EQ(static_cast<int64_t>(bytes.size()), c.size);
            file->reset();
        }
        std::vector<std::string> warnings;
        const auto lines = testing_support::loggedLines(g_logger);
        for (size_t i = before; i < lines.size(); ++i)
            if (lines[i].level == Fw::LogLevel::Warning)
                warnings.push_back(lines[i].line);
        EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    }
}

// libvorbis opens a file whose codebook lengths overfill or underfill the code tree, fails to build
// the book at the first audio packet and divides by zero at the next: the loader refuses such a
// file, in any link, as a damaged one. Books that build, a one-entry book of one bit among them,
// still load and decode as the plain decoder does.
TEST_F(SoundFileTest, ACodebookWhoseCodeTreeDoesNotBuildIsRefusedBeforeDecoding)
{
    struct Case
    {
        const char* label;
        std::string bytes;
        bool refused;
    };
    const std::string tone = soundfixtures::encodeTone(1, 8000, 1000, 2);
    const Case cases[] = {
        {"three codewords of one bit", soundfixtures::handWrittenVorbis({1, 1, 1}, 1), true},
        {"a leaf left free", soundfixtures::handWrittenVorbis({1, 2}, 1), true},
        {"overfilled deep down", soundfixtures::handWrittenVorbis({1, 2, 3, 3, 3}, 2), true},
        {"a single entry of three bits", soundfixtures::handWrittenVorbis({3}, 1), true},
        {"in the second link", tone + soundfixtures::handWrittenVorbis({1, 2}, 1), true},
        {"two codewords of one bit", soundfixtures::handWrittenVorbis({1, 1}, 1), false},
        {"lengths of every size", soundfixtures::handWrittenVorbis({2, 1, 3, 4, 4}, 2), false},
        {"a single entry of one bit", soundfixtures::handWrittenVorbis({1}, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(soundfixtures::decoderOpens(c.bytes));
        errors();
        const SoundFilePtr file = SoundFile::loadFromStream(
            FileStream::fromMemory("/crafted.ogg", std::vector<uint8_t>(c.bytes.begin(), c.bytes.end())),
            "/crafted.ogg");
        const std::vector<std::string> logged = errors();
        if (c.refused) {
            ASSERT_EQ(file, nullptr);
            EXPECT_EQ(logged, std::vector<std::string>{"ogg file not supported: /crafted.ogg"});
            continue;
        }
        ASSERT_NE(file, nullptr);
        const std::vector<uint8_t> oracle = soundfixtures::decodeWhole(c.bytes);
        EXPECT_EQ(file->getSize(), static_cast<int64_t>(oracle.size()));
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<uint8_t> bytes;
            readChunks(*file, 100, bytes);
            EXPECT_TRUE(bytes == oracle) << pass;
            file->reset();
        }
        EXPECT_TRUE(logged.empty());
    }
}

// The identification header's rate is unsigned 32-bit and the decoder takes any value from 1; one
// that does not fit the file's signed rate is refused rather than read as a negative rate.
TEST_F(SoundFileTest, ARateBeyondTheSignedRangeIsRefused)
{
    for (const uint32_t rate : {2147483647u, 2147483648u, 4294967295u}) {
        SCOPED_TRACE(rate);
        const std::string bytes = soundfixtures::handWrittenVorbis({1, 1}, 1, 4, rate);
        ASSERT_TRUE(soundfixtures::decoderOpens(bytes));
        errors();
        const SoundFilePtr file = SoundFile::loadFromStream(
            FileStream::fromMemory("/rate.ogg", std::vector<uint8_t>(bytes.begin(), bytes.end())), "/rate.ogg");
        if (rate == 2147483647u) {
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->getSampleRate(), 2147483647);
            EXPECT_TRUE(errors().empty());
        } else {
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(errors(), std::vector<std::string>{"ogg file not supported: /rate.ogg"});
        }
    }
}

// The loader reads each link's headers before the decoder opens the file (whose failed opens leak);
// it refuses what the decoder refuses and nothing more.
TEST_F(SoundFileTest, LinksAreRefusedWhereTheDecoderRefusesThem)
{
    const std::string tone = soundfixtures::encodeTone(1, 8000, 3000, 1);
    const std::string next = soundfixtures::encodeTone(1, 8000, 3000, 2);
    // The first `count` pages of `file`.
    const auto firstPages = [](const std::string& file, size_t count) {
        const auto pages = soundfixtures::wholePages(reinterpret_cast<const uint8_t*>(file.data()), file.size());
        return file.substr(0, pages.at(count - 1).offset + pages.at(count - 1).length);
    };
    // `file` with page `index` moved to stream `serial`.
    const auto withSerial = [](std::string file, size_t index, uint32_t serial) {
        auto* bytes = reinterpret_cast<uint8_t*>(file.data());
        const size_t at = soundfixtures::wholePages(bytes, file.size()).at(index).offset;
        for (int i = 0; i < 4; ++i)
            bytes[at + 14 + i] = static_cast<uint8_t>(serial >> (8 * i));
        soundfixtures::repairPageChecksums(bytes, file.size());
        return file;
    };
    const std::string longTone = soundfixtures::encodeTone(1, 8000, 300000, 1);
    const size_t longTonePages =
        soundfixtures::wholePages(reinterpret_cast<const uint8_t*>(longTone.data()), longTone.size()).size();
    ASSERT_GT(longTonePages, 5u);
    struct Case
    {
        const char* label;
        std::string bytes;
        bool loads;
    };
    const Case cases[] = {
        {"two links", tone + next, true},
        {"another stream first in the link", soundfixtures::oggPageWithoutVorbis() + tone, true},
        {"a last link of headers only", tone + firstPages(next, 2), true},
        {"bytes after the last page", tone + std::string(100, 'x'), true},
        {"a last link without Vorbis", tone + soundfixtures::oggPageWithoutVorbis(), false},
        {"a last link ending after its first header", tone + firstPages(next, 1), false},
        {"only a first header", firstPages(tone, 1), false},
        {"a stream starting twice in one link", firstPages(tone, 1) + tone, false},
        {"a page of another stream amid the sound", withSerial(longTone, 4, 9), true},
        {"a last page of another stream", withSerial(longTone, longTonePages - 1, 9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(soundfixtures::decoderOpens(c.bytes), c.loads);
        errors();
        const SoundFilePtr file = SoundFile::loadFromStream(
            FileStream::fromMemory("/links.ogg", std::vector<uint8_t>(c.bytes.begin(), c.bytes.end())), "/links.ogg");
        EXPECT_EQ(file != nullptr, c.loads);
        EXPECT_EQ(errors(), c.loads ? std::vector<std::string>{}
                                    : std::vector<std::string>{"ogg file not supported: /links.ogg"});
    }
}
