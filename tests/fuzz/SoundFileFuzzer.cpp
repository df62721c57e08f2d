// Feeds any bytes to the sound file loader as a file held in memory, as they are and with every
// page's checksum made right (mutations rarely keep a checksum valid, and the decoder drops a page
// whose checksum is wrong, so without the second pass a mutation could not reach what a page says).
// When the file opens, reads the whole decoded sound in the chunk sizes a stream asks for, rewinds
// and reads again. A refusal must be one of the project's own errors; every read must stay within
// what was asked, and the loader must never claim channels or a rate it cannot have.

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/resources/FileStream.h"
#include "engine/sound/SoundFile.h"
#include "tools/sound/SoundFixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

} // namespace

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
