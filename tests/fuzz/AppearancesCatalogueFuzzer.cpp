// Feeds any bytes to the asset catalogue loader: the bytes before the first zero byte are the index
// "catalog-content.json", the bytes after it the appearances file "a.dat" that an index may name.
// A failure must be reported as a result, never escape; after a load every stored type sits at the
// index of its own id with at most 4096 sprites, and every sheet holds no more than its capacity.

#include "engine/core/Logger.h"
#include "engine/resources/ResourceManager.h"
#include "game/assets/SpriteAppearances.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"

#include <physfs.h>

#include <cstdint>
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
    char pattern[] = "/tmp/appearances-fuzz.XXXXXX";
    if (!::mkdtemp(pattern) || !PHYSFS_init(nullptr))
        std::abort();
    s_directory = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(s_directory, ignored);
    });
    if (!g_resources.addSearchPath(s_directory.string(), false))
        std::abort();
    g_things.init();
    g_spriteAppearances.init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t split = 0;
    while (split < size && data[split] != 0)
        ++split;
    writeFile("catalog-content.json", data, split);
    writeFile("a.dat", data + std::min(split + 1, size), size - std::min(split + 1, size));

    if (g_things.loadAppearances("/")) {
        for (int category = 0; category < 4; ++category) {
            const auto& types = g_things.getThingTypes(static_cast<ThingCategory>(category));
            for (size_t id = 0; id < types.size(); ++id) {
                const ThingType& type = *types[id];
                if (type.isNull())
                    continue;
                if (type.getId() != id || type.getSprites().size() > 4096)
                    std::abort();
            }
        }
        for (const SpriteSheetPtr& sheet : g_spriteAppearances.getSheets())
            if (sheet->lastId - sheet->firstId + 1 > SpriteSheet::getCapacity(sheet->spriteType))
                std::abort();
    }
    return 0;
}
