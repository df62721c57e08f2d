// Reading server frames as a session does (one pass over the received bytes, frames read in place,
// each payload copied into the one reused message text the session hands on), 16-byte and 64 KiB
// frames, beside the floor: a hand-written parse of the same two- or ten-byte headers with a
// memcpy of each payload into a reused buffer. The ratio of the two is printed beside the goal.

#include "engine/net/WebsocketFrame.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t StreamSize = 4u << 20;
// The reader may take at most this many times the floor's time at 16 B.
constexpr double Goal = 1.5;

std::string frameStream(size_t payload)
{
    std::string frame(1, '\x82');
    if (payload <= 125) {
        frame += static_cast<char>(payload);
    } else {
        frame += '\x7F';
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((static_cast<uint64_t>(payload) >> shift) & 0xFF);
    }
    frame += std::string(payload, 'f');
    std::string stream;
    while (stream.size() + frame.size() <= StreamSize)
        stream += frame;
    return stream;
}

// The session's pass: every frame read, its payload copied into the reused message.
size_t readAll(std::string_view stream, std::string& unmasked, std::string& message)
{
    size_t at = 0;
    size_t payloads = 0;
    while (true) {
        const websocketframe::Frame frame = websocketframe::read(stream.substr(at), unmasked);
        if (frame.status != websocketframe::Status::Frame)
            break;
        message.assign(frame.payload);
        payloads += message.size();
        at += frame.size;
    }
    return payloads;
}

// The floor: the headers of these unmasked frames parsed by hand, each payload copied.
size_t copyAll(std::string_view stream, std::vector<char>& into)
{
    size_t at = 0;
    size_t payloads = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    while (stream.size() - at >= 2) {
        uint64_t length = bytes[at + 1] & 0x7F;
        size_t header = 2;
        if (length == 127) {
            length = 0;
            for (size_t i = 2; i < 10; ++i)
                length = length << 8 | bytes[at + i];
            header = 10;
        }
        if (stream.size() - at < header + length)
            break;
        std::memcpy(into.data(), stream.data() + at + header, length);
        benchmark::DoNotOptimize(into.data());
        payloads += length;
        at += header + length;
    }
    return payloads;
}

void BM_WebsocketFrameRead(benchmark::State& state)
{
    const std::string stream = frameStream(static_cast<size_t>(state.range(0)));
    std::string unmasked;
    std::string message;
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll(stream, unmasked, message));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_WebsocketFrameRead)->Arg(16)->Arg(65536)->ArgName("payload");

void BM_WebsocketFrameFloor(benchmark::State& state)
{
    const std::string stream = frameStream(static_cast<size_t>(state.range(0)));
    std::vector<char> copy(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(copyAll(stream, copy));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_WebsocketFrameFloor)->Arg(16)->Arg(65536)->ArgName("payload");

// Both passes in turns over the same stream; the counters are the reader's time over the floor's.
void BM_WebsocketFrameReadOverFloor(benchmark::State& state)
{
    const std::string stream = frameStream(static_cast<size_t>(state.range(0)));
    std::string unmasked;
    std::string message;
    std::vector<char> copy(static_cast<size_t>(state.range(0)));
    std::chrono::nanoseconds reader{0};
    std::chrono::nanoseconds floor{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(readAll(stream, unmasked, message));
        const auto middle = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(copyAll(stream, copy));
        floor += std::chrono::steady_clock::now() - middle;
        reader += middle - start;
    }
    state.counters["ratio"] = static_cast<double>(reader.count()) / static_cast<double>(floor.count());
    state.counters["goal"] = Goal;
}
BENCHMARK(BM_WebsocketFrameReadOverFloor)->Arg(16)->Arg(65536)->ArgName("payload");

} // namespace
