// Feeds any bytes to the sound file loader as a file held in memory, as they are and with every
// page's checksum made right (mutations rarely keep a checksum valid, and the decoder drops a page
// whose checksum is wrong, so without the second pass a mutation could not reach what a page says).
// When the file opens, reads the whole decoded sound in the chunk sizes a stream asks for, rewinds
// and reads again. A refusal must be one of the project's own errors; every read must stay within
// what was asked, and the loader must never claim channels or a rate it cannot have.
// Its own mutator knows the page layout: besides the byte mutations it sets page header fields,
// above all the granule position (the last page's is the length the file claims), to the extreme
// values byte mutations almost never make, and makes every checksum right after each mutation.

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/resources/FileStream.h"
#include "engine/sound/SoundFile.h"
#include "tools/sound/SoundFixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Decoding stops after this many bytes per pass, so that a file claiming hours of sound stays
// within the time an input may take.
constexpr int64_t readLimit = 8 << 20;

void readPass(SoundFile& file, std::vector<uint8_t>& buffer, int chunk)
{
    int64_t total = 0;
    while (total < readLimit) {
        const int got = file.read(buffer.data(), chunk);
        if (got < 0 || got > chunk)
            fail("a read answered more than it was asked or a negative count");
        if (got == 0)
            return;
        total += got;
    }
}


void check(const uint8_t* data, size_t size)
{
    SoundFilePtr file;
    try {
        file = SoundFile::loadFromStream(FileStream::fromMemory("/fuzz.ogg", std::vector<uint8_t>(data, data + size)),
                                         "/fuzz.ogg");
    } catch (const stdext::exception&) {
        return;
    }
    if (!file)
        return;
    if (file->getChannels() < 1 || file->getChannels() > 255 || file->getSampleRate() <= 0 ||
        file->getBitsPerSample() != 16)
        fail("an opened file reports an impossible format");

    static std::vector<uint8_t> buffer(204800);
    readPass(*file, buffer, 102400);
    file->reset();
    readPass(*file, buffer, 4098);
    std::vector<uint8_t> tiny(3);
    if (file->read(tiny.data(), 3) > 3 || file->read(tiny.data(), 0) != 0 || file->read(tiny.data(), -1) != 0)
        fail("a small read went wrong");
}

// A granule position a file may claim: a power of two (up to the sign bit) give or take a little,
// the extremes, or any 64 bits.
int64_t extremeGranule(std::minstd_rand& random)
{
    const auto power = static_cast<uint64_t>(1) << (random() % 64);
    switch (random() % 5) {
    case 0:
        return static_cast<int64_t>(power);
    case 1:
        return static_cast<int64_t>(power - 1 - random() % 16);
    case 2:
        return static_cast<int64_t>(power + random() % 16);
    case 3:
        return random() % 2 ? std::numeric_limits<int64_t>::max() : -1;
    default:
        return static_cast<int64_t>(static_cast<uint64_t>(random()) << 33 ^ static_cast<uint64_t>(random()));
    }
}

void setLittleEndian(uint8_t* at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Changes one header field of one page: the last page half the time, since its granule position
// gives the length of the sound.
void mutatePageHeader(uint8_t* data, const std::vector<soundfixtures::PageSpan>& pages, std::minstd_rand& random)
{
    const size_t index = random() % 2 ? pages.size() - 1 : random() % pages.size();
    uint8_t* header = data + pages[index].offset;
    switch (random() % 6) {
    case 0:
    case 1:
    case 2:
        setLittleEndian(header + 6, static_cast<uint64_t>(extremeGranule(random)), 8);
        break;
    case 3:
        // Continued packet, first page and last page of a logical stream.
        header[5] = static_cast<uint8_t>(random() % 8);
        break;
    case 4:
        // Another page's serial number (a chain or an interleaved stream), or any.
        if (random() % 2)
            std::copy_n(data + pages[random() % pages.size()].offset + 14, 4, header + 14);
        else
            setLittleEndian(header + 14, random(), 4);
        break;
    default:
        // A page sequence number moved a little (a gap or a repeat) or set to any value.
        if (random() % 2)
            setLittleEndian(header + 18, uint32_t{header[18]} + 1 + random() % 3, 1);
        else
            setLittleEndian(header + 18, random(), 4);
        break;
    }
}

} // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    const auto pages = soundfixtures::wholePages(data, size);
    if (pages.empty() || random() % 2)
        size = LLVMFuzzerMutate(data, size, maxSize);
    else
        mutatePageHeader(data, pages, random);
    soundfixtures::repairPageChecksums(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check(data, size);
    std::vector<uint8_t> repaired(data, data + size);
    soundfixtures::repairPageChecksums(repaired.data(), repaired.size());
    if (!std::equal(repaired.begin(), repaired.end(), data))
        check(repaired.data(), repaired.size());
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The loader logs files it refuses; the fuzzer's own output is enough.
    g_logger.setLevel(Fw::LogLevel::Fatal);
    return 0;
}
