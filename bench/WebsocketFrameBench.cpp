// Reading server frames as a session does (one pass over the received bytes, each payload copied
// out), 16-byte and 64 KiB frames, beside a plain memcpy of the same bytes: the floor.

#include "engine/net/WebsocketFrame.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t StreamSize = 4u << 20;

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

void BM_WebsocketFrameRead(benchmark::State& state)
{
    const std::string stream = frameStream(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        size_t at = 0;
        size_t payloads = 0;
        while (true) {
            const websocketframe::Frame frame = websocketframe::read(std::string_view(stream).substr(at));
            if (frame.status != websocketframe::Status::Frame)
                break;
            payloads += frame.payload.size();
            at += frame.size;
        }
        benchmark::DoNotOptimize(payloads);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_WebsocketFrameRead)->Arg(16)->Arg(65536)->ArgName("payload");

void BM_WebsocketFrameMemcpy(benchmark::State& state)
{
    const std::string stream = frameStream(static_cast<size_t>(state.range(0)));
    std::vector<char> copy(stream.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), stream.data(), stream.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_WebsocketFrameMemcpy)->Arg(16)->Arg(65536)->ArgName("payload");

} // namespace
