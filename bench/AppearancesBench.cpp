// The asset catalogue's costs: decoding one sprite sheet (header, raw LZMA1, BMP to RGBA, flip)
// beside liblzma's decode of the same payload alone (the floor) and the xz program decoding it,
// and loading a catalogue of 40,000 generated types with the memory the load holds at its peak,
// beside protobuf parsing the same file alone ("ratio" is the load's time over the parse's).
#include "bench/BenchQuick.h"
#include "engine/core/Logger.h"
#include "engine/resources/ResourceManager.h"
#include "bench/ProcessMemory.h"
#include "game/assets/SpriteAppearances.h"
#include "game/assets/ThingTypeManager.h"
#include "tests/support/TempDir.h"
#include "tools/assets/AssetFixtures.h"

#include "schemas/appearances.pb.h"

#include <benchmark/benchmark.h>
#include <lzma.h>
#include <physfs.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace assetfixtures;

// A sheet of 32 x 32 sprites with a little noise, so it compresses like drawn sprites rather than
// a flat colour.
const std::string& sheet()
{
    static const std::string file = [] {
        std::mt19937 engine(50);
        return sheetOf([&engine](int x, int y) -> Rgba {
            const uint8_t shade = static_cast<uint8_t>((x / 32 * 17 + y / 32 * 29) + (engine() & 7));
            if ((x % 32) < 4)
                return {255, 0, 255, 255};
            return {shade, static_cast<uint8_t>(shade / 2), static_cast<uint8_t>(y), 255};
        });
    }();
    return file;
}

// Where the payload of the fixture's sheet starts: after the marker, the length, the properties,
// the dictionary size and the size field.
size_t payloadStart(const std::string& file)
{
    size_t at = 5;
    while (static_cast<uint8_t>(file[at]) & 0x80)
        ++at;
    return at + 1 + 1 + 4 + 8;
}

void BM_SheetDecode(benchmark::State& state)
{
    const std::string& file = sheet();
    const std::string name = "/bench.lzma";
    for (auto _ : state)
        benchmark::DoNotOptimize(SpriteAppearances::decodeSheet(file, name));
}
BENCHMARK(BM_SheetDecode)->Unit(benchmark::kMillisecond);

// The floor: liblzma alone decoding the same payload into a buffer, nothing converted.
void BM_SheetLzmaOnlyFloor(benchmark::State& state)
{
    const std::string& file = sheet();
    const size_t start = payloadStart(file);
    std::unique_ptr<uint8_t[]> out(new uint8_t[SpriteSheet::DecodedBytes]);
    for (auto _ : state) {
        lzma_options_lzma options{};
        options.dict_size = DictionarySize;
        options.lc = 3;
        options.pb = 2;
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream stream = LZMA_STREAM_INIT;
        lzma_raw_decoder(&stream, filters);
        stream.next_in = reinterpret_cast<const uint8_t*>(file.data()) + start;
        stream.avail_in = file.size() - start;
        stream.next_out = out.get();
        stream.avail_out = SpriteSheet::DecodedBytes;
        if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END)
            state.SkipWithError("the floor's decode failed");
        lzma_end(&stream);
        benchmark::DoNotOptimize(out.get());
    }
}
BENCHMARK(BM_SheetLzmaOnlyFloor)->Unit(benchmark::kMillisecond);

// The xz program decoding the payload from a file (its process start included).
void BM_SheetXzProgram(benchmark::State& state)
{
    const testing_support::TempDir dir;
    const std::string& file = sheet();
    dir.write("payload", file.substr(payloadStart(file)));
    const std::string command = "xz -dc --format=raw --lzma1=dict=65536,lc=3,lp=0,pb=2 < '" +
                                (dir / "payload").string() + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("xz failed");
}
BENCHMARK(BM_SheetXzProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

// 40,000 item types with flags and one frame group each, 100 outfits, over 300 sheets.
void BM_LoadCatalogue40000(benchmark::State& state)
{
    const testing_support::TempDir dir;
    quillmar::protobuf::appearances::Appearances message;
    for (int id = 1; id <= 40000; ++id) {
        auto* object = id <= 39900 ? message.add_object() : message.add_outfit();
        object->set_id(id <= 39900 ? id : id - 39900);
        object->set_name("item " + std::to_string(id));
        auto* flags = object->mutable_flags();
        flags->mutable_bank()->set_waypoints(100);
        flags->set_cumulative(id % 3 == 0);
        flags->mutable_market()->set_name("market");
        auto* info = object->add_frame_group()->mutable_sprite_info();
        info->set_pattern_width(2);
        info->set_pattern_height(1);
        info->set_pattern_depth(1);
        info->set_layers(1);
        info->add_sprite_id(id % 40000 + 1);
        info->add_sprite_id(id % 40000 + 2);
    }
    std::string index = "[" + appearancesEntry("appearances.dat");
    for (int sheet = 0; sheet < 300; ++sheet)
        index += ", " + spriteEntry("s" + std::to_string(sheet), 0, 1 + sheet * 144, 144 + sheet * 144);
    dir.write("catalog-content.json", index + "]");
    dir.write("appearances.dat", message.SerializeAsString());
    message.Clear();

    PHYSFS_init(nullptr);
    g_resources.addSearchPath(dir.path().string(), false);
    g_things.init();
    g_spriteAppearances.init();
    long peakKiB = 0;
    double loadSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_things.init();
        g_spriteAppearances.unload();
        const long before = processmemory::statusKiB("VmRSS:");
        processmemory::resetPeak();
        state.ResumeTiming();
        auto begin = std::chrono::steady_clock::now();
        if (!g_things.loadAppearances("/"))
            state.SkipWithError("the catalogue did not load");
        loadSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.PauseTiming();
        peakKiB = std::max(peakKiB, processmemory::statusKiB("VmHWM:") - before);
        // The floor: the file read whole and parsed by protobuf, nothing built from it.
        begin = std::chrono::steady_clock::now();
        {
            std::ifstream in(dir / "appearances.dat", std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            quillmar::protobuf::appearances::Appearances parsed;
            if (!parsed.ParseFromString(bytes))
                state.SkipWithError("the floor's parse failed");
            benchmark::DoNotOptimize(parsed);
        }
        floorSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = double(peakKiB) / 1024.0;
    state.counters["ratio"] = loadSeconds / floorSeconds;
    g_things.terminate();
    g_spriteAppearances.terminate();
    g_resources.removeSearchPath(dir.path().string());
    PHYSFS_deinit();
}
BENCHMARK(BM_LoadCatalogue40000)->Unit(benchmark::kMillisecond)->Iterations(benchquick::pick(5, 1));

} // namespace
