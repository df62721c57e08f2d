// Feeds any bytes to the sound catalogue loader: the bytes before the first zero byte are the
// index "catalog-sound.json", the bytes after it the sounds file "a.dat" that an index may name.
// Both are written into a directory of the virtual file system and loaded. A failure must be
// reported as a result, never escape; every id the loader kept must look up its own file name.

#include "engine/core/Logger.h"
#include "engine/resources/ResourceManager.h"
#include "engine/sound/SoundCatalogue.h"

#include <physfs.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

std::filesystem::path s_directory;

void writeFile(const char* name, const uint8_t* data, size_t size)
{
    std::ofstream out(s_directory / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_logger.setLevel(Fw::LogLevel::Fatal);
    char pattern[] = "/tmp/sound-catalogue-fuzz.XXXXXX";
    if (!::mkdtemp(pattern) || !PHYSFS_init(nullptr))
        std::abort();
    s_directory = pattern;
    // Every run (and every forked worker) makes its own directory; it goes when the run ends.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(s_directory, ignored);
    });
    if (!g_resources.addSearchPath(s_directory.string(), false))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t split = 0;
    while (split < size && data[split] != 0)
        ++split;
    writeFile("catalog-sound.json", data, split);
    writeFile("a.dat", data + std::min(split + 1, size), size - std::min(split + 1, size));

    SoundCatalogue catalogue;
    catalogue.loadClientFiles("/");
    for (const auto& [id, name] : catalogue.soundFiles())
        if (catalogue.getAudioFileNameById(static_cast<int32_t>(id)) != name)
            std::abort();
    return 0;
}
