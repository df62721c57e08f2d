#include "engine/resources/FileStream.h"
#include "engine/resources/ResourceManager.h"

#include <benchmark/benchmark.h>
#include <physfs.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

constexpr size_t kFileBytes = 1 << 20;

// A started file-system library with a temporary directory mounted at "/" that holds
// "/data.bin", 1 MiB of random bytes; everything is removed again at the end.
class MountedData
{
public:
    MountedData()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillmar-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_dir = pattern;
        std::mt19937 engine(2024);
        std::string bytes(kFileBytes, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(engine());
        std::ofstream(m_dir / "data.bin", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        PHYSFS_init(nullptr);
        m_resources.addSearchPath(m_dir.string(), false);
    }
    ~MountedData()
    {
        PHYSFS_deinit();
        std::filesystem::remove_all(m_dir);
    }

    ResourceManager& resources() { return m_resources; }

private:
    std::filesystem::path m_dir;
    ResourceManager m_resources;
};

// A loader's inner loop: open, cache, decode the whole file as u32 values.
void BM_CachedU32Decode(benchmark::State& state)
{
    MountedData data;
    for (auto _ : state) {
        const auto file = data.resources().openFile("/data.bin");
        file->cache();
        uint32_t sum = 0;
        for (size_t i = 0; i < kFileBytes / 4; ++i)
            sum += file->getU32();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_CachedU32Decode);

// The same decode with one library read per value, the cost the cache avoids.
void BM_DirectU32Decode(benchmark::State& state)
{
    MountedData data;
    for (auto _ : state) {
        const auto file = data.resources().openFile("/data.bin");
        uint32_t sum = 0;
        for (size_t i = 0; i < kFileBytes / 4; ++i)
            sum += file->getU32();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_DirectU32Decode);

void BM_ReadFileContents(benchmark::State& state)
{
    MountedData data;
    for (auto _ : state)
        benchmark::DoNotOptimize(data.resources().readFileContents("/data.bin"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_ReadFileContents);

} // namespace
