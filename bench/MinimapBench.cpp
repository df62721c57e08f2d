// The minimap cache file with 1000 seen blocks (12 MB of squares in patches of colour, as a walked
// map gives them): the save into the write directory and the load back into a fresh minimap, each
// beside its floor, zlib alone on the same blocks (compress2 at level 3, uncompress). MB/s count
// the squares' bytes; "ratio" is the minimap's time over the floor's, both timed in each iteration.
#include "engine/resources/ResourceManager.h"
#include "game/map/Minimap.h"

#include <benchmark/benchmark.h>
#include <physfs.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int Blocks = 1000;
constexpr double SquareBytes = double(Blocks) * MinimapBlock::ByteCount;

// A write directory mounted at the root, removed again at the end.
class MountedWriteDir
{
public:
    MountedWriteDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillmar-minimap-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_dir = pattern;
        PHYSFS_init(nullptr);
        PHYSFS_setWriteDir(m_dir.c_str());
        g_resources.addSearchPath(m_dir.string(), false);
    }
    ~MountedWriteDir()
    {
        g_resources.removeSearchPath(m_dir.string());
        PHYSFS_deinit();
        std::filesystem::remove_all(m_dir);
    }

private:
    std::filesystem::path m_dir;
};

// The squares of block i: colours in 8 x 5 patches, a few walls, speeds of three grounds.
MinimapBlock::Tiles blockSquares(int block)
{
    MinimapBlock::Tiles tiles;
    for (int y = 0; y < MinimapBlock::Side; ++y)
        for (int x = 0; x < MinimapBlock::Side; ++x) {
            const int patch = x / 8 + y / 5 + block;
            const bool wall = (patch % 9) == 0;
            tiles[size_t(MinimapBlock::tileIndex(x, y))] =
                MinimapTile::fromMap(uint8_t(patch % 12 * 17 % 216), uint16_t(100 + (patch % 3) * 50), !wall, !wall);
        }
    return tiles;
}

Position blockOrigin(int block)
{
    return Position(1024 + block % 32 * MinimapBlock::Side, 1024 + block / 32 * MinimapBlock::Side, 7);
}

void fill(Minimap& minimap)
{
    minimap.init();
    for (int block = 0; block < Blocks; ++block) {
        const MinimapBlock::Tiles tiles = blockSquares(block);
        const Position origin = blockOrigin(block);
        for (int y = 0; y < MinimapBlock::Side; ++y)
            for (int x = 0; x < MinimapBlock::Side; ++x)
                minimap.setTile(Position(origin.x + x, origin.y + y, 7), tiles[size_t(MinimapBlock::tileIndex(x, y))]);
    }
}

std::vector<MinimapBlock::Tiles> allSquares()
{
    std::vector<MinimapBlock::Tiles> blocks;
    for (int block = 0; block < Blocks; ++block)
        blocks.push_back(blockSquares(block));
    return blocks;
}

double seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Each iteration times `step`, then `floor`, then runs `reset` untimed; the iteration time is the step's.
template<typename Step, typename Floor, typename Reset>
void timeBesideFloor(benchmark::State& state, Step step, Floor floor, Reset reset)
{
    double stepSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        step();
        const auto middle = std::chrono::steady_clock::now();
        floor();
        const auto end = std::chrono::steady_clock::now();
        stepSeconds += seconds(begin, middle);
        floorSeconds += seconds(middle, end);
        state.SetIterationTime(seconds(begin, middle));
        reset();
    }
    state.SetBytesProcessed(int64_t(double(state.iterations()) * SquareBytes));
    state.counters["floor_MBps"] = SquareBytes * double(state.iterations()) / floorSeconds / 1e6;
    state.counters["ratio"] = stepSeconds / floorSeconds;
}

void QmmmSave1000Blocks(benchmark::State& state)
{
    MountedWriteDir dir;
    Minimap minimap;
    fill(minimap);
    const std::vector<MinimapBlock::Tiles> blocks = allSquares();
    std::vector<uint8_t> out(compressBound(MinimapBlock::ByteCount));
    timeBesideFloor(
        state, [&] { minimap.saveQmmm("bench.qmmm"); },
        [&] {
            for (const MinimapBlock::Tiles& tiles : blocks) {
                uLongf length = out.size();
                compress2(out.data(), &length, reinterpret_cast<const Bytef*>(tiles.data()), MinimapBlock::ByteCount,
                          3);
                benchmark::DoNotOptimize(length);
            }
        },
        [] {});
}
BENCHMARK(QmmmSave1000Blocks)->UseManualTime()->Unit(benchmark::kMillisecond);

void QmmmLoad1000Blocks(benchmark::State& state)
{
    MountedWriteDir dir;
    {
        Minimap minimap;
        fill(minimap);
        minimap.saveQmmm("bench.qmmm");
    }
    std::vector<std::vector<uint8_t>> packed;
    for (const MinimapBlock::Tiles& tiles : allSquares()) {
        std::vector<uint8_t> out(compressBound(MinimapBlock::ByteCount));
        uLongf length = out.size();
        compress2(out.data(), &length, reinterpret_cast<const Bytef*>(tiles.data()), MinimapBlock::ByteCount, 3);
        out.resize(length);
        packed.push_back(std::move(out));
    }
    MinimapBlock::Tiles inflated;
    // Each load fills an empty minimap, as at start-up; emptying it again is not timed.
    Minimap minimap;
    minimap.init();
    timeBesideFloor(
        state,
        [&] {
            if (!minimap.loadQmmm("/bench.qmmm"))
                state.SkipWithError("the cache file did not load");
        },
        [&] {
            for (const std::vector<uint8_t>& block : packed) {
                uLongf length = MinimapBlock::ByteCount;
                uncompress(reinterpret_cast<Bytef*>(inflated.data()), &length, block.data(), uLong(block.size()));
                benchmark::DoNotOptimize(inflated.data());
            }
        },
        [&] { minimap.clean(); });
}
BENCHMARK(QmmmLoad1000Blocks)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
