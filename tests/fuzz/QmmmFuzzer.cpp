// Feeds any bytes to the minimap cache file loader. A failure must be reported as a result, never
// escape; the blocks a file may bring in stay within the minimap's limit; and whatever was loaded,
// saved again, must load back in full and save to the same records (in the order of its tables).

#include "engine/core/Logger.h"
#include "game/map/Minimap.h"
#include "tests/fuzz/CatalogueFuzzFiles.h"

#include <physfs.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Few enough blocks that a flood of records meets the limit within the fuzzer's input sizes.
constexpr size_t MaxBlocks = 64;

std::string readBack(const char* name)
{
    std::ifstream in(cataloguefuzz::directory() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The header and the records of a saved file, the records sorted; aborts on a file the save could
// not have written.
std::vector<std::string> savedParts(const std::string& file)
{
    constexpr size_t HeaderSize = 22;
    if (file.size() < HeaderSize + 5)
        std::abort();
    std::vector<std::string> records;
    size_t at = HeaderSize;
    while (file.compare(at, std::string::npos, "\xFF\xFF\xFF\xFF\xFF") != 0) {
        if (at + 7 > file.size())
            std::abort();
        const size_t length = uint8_t(file[at + 5]) | size_t(uint8_t(file[at + 6])) << 8;
        if (at + 7 + length > file.size())
            std::abort();
        records.push_back(file.substr(at, 7 + length));
        at += 7 + length;
    }
    std::sort(records.begin(), records.end());
    records.insert(records.begin(), file.substr(0, HeaderSize));
    return records;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_logger.setLevel(Fw::LogLevel::Fatal);
    // Every input saves twice; in memory the writer's sync costs nothing.
    cataloguefuzz::mountScratchDirectory(std::filesystem::exists("/dev/shm") ? "/dev/shm/qmmm-fuzz.XXXXXX"
                                                                             : "/tmp/qmmm-fuzz.XXXXXX");
    if (!PHYSFS_setWriteDir(cataloguefuzz::directory().c_str()))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cataloguefuzz::writeFile("a.qmmm", data, size);
    Minimap loaded(MaxBlocks);
    loaded.init();
    loaded.loadQmmm("/a.qmmm");

    loaded.saveQmmm("b.qmmm");
    Minimap again(MaxBlocks);
    again.init();
    if (!again.loadQmmm("/b.qmmm"))
        std::abort();
    again.saveQmmm("c.qmmm");
    if (savedParts(readBack("b.qmmm")) != savedParts(readBack("c.qmmm")))
        std::abort();
    return 0;
}
