// Unpacking received game frames (length, then the rest: copied into the message, checksum, XTEA,
// inflate) for 1, 8 and 64 KiB payloads, beside zlib's adler32 and raw inflate over the same
// bytes as the floor. The "64 KiB" payload is 65,000 bytes, the largest round size whose frame
// fits the 65,536-byte message buffer.

#include "engine/net/InputMessage.h"
#include "engine/net/OutputMessage.h"
#include "engine/net/PacketFrame.h"
#include "engine/net/ProtocolVersion.h"
#include "engine/net/Xtea.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t Key[4] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};

size_t payloadSize(int64_t kibibytes)
{
    return kibibytes == 64 ? 65000 : static_cast<size_t>(kibibytes) * 1024;
}

// Bytes shaped like a map description: small records of ids, counts and short names.
Bytes gameLikePayload(size_t size)
{
    static const char* names[] = {"grass", "stone wall", "wooden door", "torch", "a rat", "gold coin"};
    std::mt19937 engine(1405);
    Bytes bytes;
    while (bytes.size() < size) {
        const uint16_t id = 100 + engine() % 40;
        bytes.push_back(id & 0xFF);
        bytes.push_back(id >> 8);
        bytes.push_back(static_cast<uint8_t>(engine() % 4));
        const std::string name = names[engine() % 6];
        bytes.push_back(static_cast<uint8_t>(name.size()));
        bytes.push_back(0);
        bytes.insert(bytes.end(), name.begin(), name.end());
    }
    bytes.resize(size);
    return bytes;
}

Bytes rawDeflate(const Bytes& bytes)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, bytes.size()));
    stream.next_in = const_cast<uint8_t*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        std::abort();
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct Switches
{
    bool checksum;
    bool sequenced;
    bool xtea;
};

void configure(PacketFrame& frame, const Switches& switches)
{
    if (switches.checksum)
        frame.enableChecksum();
    if (switches.sequenced)
        frame.enableSequencedPackets();
    if (switches.xtea)
        frame.enableXteaEncryption();
    frame.setXteaKey(Key[0], Key[1], Key[2], Key[3]);
}

// A server frame below 1405: a client frame of the same switches has the same bytes; a
// compressed one carries the deflated payload and bit 31 in its sequence word.
Bytes serverFrame(const Switches& switches, const Bytes& body, bool compressed)
{
    PacketFrame sender;
    configure(sender, switches);
    OutputMessage message;
    message.addBytes(std::string(body.begin(), body.end()));
    sender.build(message);
    const std::string_view wire = message.getBuffer();
    Bytes frame(wire.begin(), wire.end());
    if (compressed)
        frame[5] |= 0x80;
    return frame;
}

void unpackFrames(benchmark::State& state, const Switches& switches, bool compressed)
{
    clientversion::set(1404);
    const Bytes payload = gameLikePayload(payloadSize(state.range(0)));
    const Bytes wire = serverFrame(switches, compressed ? rawDeflate(payload) : payload, compressed);
    PacketFrame frame;
    configure(frame, switches);
    InputMessage message;
    for (auto _ : state) {
        frame.beginRead(message);
        const uint32_t rest = frame.receiveLength(message, wire.data(), 2);
        if (!frame.receiveBody(message, wire.data() + 2, rest))
            state.SkipWithError("frame dropped");
        benchmark::DoNotOptimize(message.getUnreadSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
    state.counters["wire_bytes"] = static_cast<double>(wire.size());
    clientversion::set(0);
}

void BM_UnpackChecksumXtea(benchmark::State& state)
{
    unpackFrames(state, {true, false, true}, false);
}
void BM_UnpackCompressed(benchmark::State& state)
{
    unpackFrames(state, {false, true, false}, true);
}
void BM_UnpackCompressedXtea(benchmark::State& state)
{
    unpackFrames(state, {false, true, true}, true);
}

// The floor: zlib's checksum over the payload's bytes, and raw inflate of the same compressed
// payload into a buffer, with the stream reset after each.
void BM_ZlibAdler32(benchmark::State& state)
{
    const Bytes payload = gameLikePayload(payloadSize(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(adler32(1, payload.data(), static_cast<uInt>(payload.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

void BM_ZlibInflate(benchmark::State& state)
{
    const Bytes payload = gameLikePayload(payloadSize(state.range(0)));
    Bytes compressed = rawDeflate(payload);
    Bytes out(65536);
    z_stream stream{};
    inflateInit2(&stream, -15);
    for (auto _ : state) {
        stream.next_in = compressed.data();
        stream.avail_in = static_cast<uInt>(compressed.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        if (inflate(&stream, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("inflate failed");
        inflateReset(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&stream);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

// The cipher alone, in place over the payload's bytes.
void BM_XteaDecrypt(benchmark::State& state)
{
    Bytes payload = gameLikePayload(payloadSize(state.range(0)) / 8 * 8);
    const xtea::Key key = {Key[0], Key[1], Key[2], Key[3]};
    for (auto _ : state) {
        xtea::decrypt(payload.data(), payload.size(), key);
        benchmark::DoNotOptimize(payload.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

} // namespace

BENCHMARK(BM_UnpackChecksumXtea)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(BM_XteaDecrypt)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(BM_ZlibAdler32)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(BM_UnpackCompressed)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(BM_UnpackCompressedXtea)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(BM_ZlibInflate)->Arg(1)->Arg(8)->Arg(64);
