// Decoding speed of OggSoundFile::read in the 102,400-byte chunks a stream refill asks for, beside
// a plain ov_read loop over the same file held in memory. Both open the file in each iteration.

#include "engine/resources/FileStream.h"
#include "engine/sound/SoundFile.h"
#include "tools/sound/SoundFixtures.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int chunk = 102400;

// Ten seconds of 44.1 kHz stereo.
const std::string& input()
{
    // Encoded once, on the first call, and then shared by both benchmarks. Each calls this before
    // its timing loop, so the encoding is never timed.
    static const std::string file = soundfixtures::encodeTone(2, 44100, 441000);
    return file;
}

// Read cursor over bytes it does not own. The callbacks keep position between 0 and the size,
// which keeps the subtraction in memoryRead from wrapping.
struct Memory
{
    const std::string* bytes;
    size_t position;
};

size_t memoryRead(void* ptr, size_t size, size_t count, void* source)
{
    auto* memory = static_cast<Memory*>(source);
    // Clamped to what is left, so a read at the end copies nothing and returns 0, which vorbisfile
    // takes as end of file.
    const size_t got = std::min(size * count, memory->bytes->size() - memory->position);
    std::memcpy(ptr, memory->bytes->data() + memory->position, got);
    memory->position += got;
    return size ? got / size : 0;
}

int memorySeek(void* source, ogg_int64_t offset, int whence)
{
    auto* memory = static_cast<Memory*>(source);
    const auto size = static_cast<ogg_int64_t>(memory->bytes->size());
    const ogg_int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<ogg_int64_t>(memory->position)
                                                  : size;
    // Landing exactly on the size is allowed, since vorbisfile seeks to the end to learn the
    // length. A refused seek leaves position unchanged.
    if (base + offset < 0 || base + offset > size)
        return -1;
    memory->position = static_cast<size_t>(base + offset);
    return 0;
}

long memoryTell(void* source)
{
    return static_cast<long>(static_cast<Memory*>(source)->position);
}

void BM_OggSoundFileRead(benchmark::State& state)
{
    const std::string& file = input();
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    std::vector<char> buffer(chunk);
    int64_t total = 0;
    for (auto _ : state) {
        const SoundFilePtr sound = SoundFile::loadFromStream(FileStream::fromMemory("/bench.ogg", bytes), "/bench.ogg");
        int got = 0;
        while ((got = sound->read(buffer.data(), chunk)) > 0)
            total += got;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(total);
}
BENCHMARK(BM_OggSoundFileRead)->Unit(benchmark::kMillisecond);

void BM_PlainOvReadLoop(benchmark::State& state)
{
    const std::string& file = input();
    std::vector<char> buffer(chunk);
    int64_t total = 0;
    for (auto _ : state) {
        Memory memory{&file, 0};
        OggVorbis_File decoder;
        // No close callback: the Memory is a local and the string belongs to input(), so ov_clear
        // has nothing to close.
        const ov_callbacks callbacks{&memoryRead, &memorySeek, nullptr, &memoryTell};
        if (ov_open_callbacks(&memory, &decoder, nullptr, 0, callbacks) != 0) {
            state.SkipWithError("ov_open_callbacks failed");
            return;
        }
        for (;;) {
            int written = 0;
            // ov_read may return far less than asked, so it is repeated until the chunk is full.
            // Ten seconds of 16-bit stereo is 1,764,000 bytes: 17 full chunks, then one of 23,200.
            while (written < chunk) {
                int section = 0;
                const long got = ov_read(&decoder, buffer.data() + written, chunk - written, 0, 2, 1, &section);
                // Zero is the end of the stream and a negative value an error. Either way the
                // bytes already gathered are still counted below, and only a round that gathers
                // none ends the decode.
                if (got <= 0)
                    break;
                written += static_cast<int>(got);
            }
            if (written == 0)
                break;
            total += written;
        }
        ov_clear(&decoder);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(total);
}
BENCHMARK(BM_PlainOvReadLoop)->Unit(benchmark::kMillisecond);

} // namespace
