#pragma once
// The scratch directory of the catalogue harnesses: one per run (and per forked worker), mounted in
// the virtual file system and removed when the run ends. An input is split at its first zero byte
// into the index file and the data file "a.dat" that an index may name. The thing-type harnesses
// check what a load stored with checkStoredTypes.

#include "engine/resources/ResourceManager.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"

#include <physfs.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace cataloguefuzz {

inline std::filesystem::path& directory()
{
    static std::filesystem::path path;
    return path;
}

// Makes the directory from the pattern ("/tmp/name.XXXXXX") and mounts it; aborts on failure.
inline void mountScratchDirectory(std::string pattern)
{
    if (!::mkdtemp(pattern.data()) || !PHYSFS_init(nullptr))
        std::abort();
    directory() = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(directory(), ignored);
    });
    if (!g_resources.addSearchPath(directory().string(), false))
        std::abort();
}

inline void writeFile(const char* name, const uint8_t* data, size_t size)
{
    std::ofstream out(directory() / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Writes the bytes before the first zero byte as the index and the bytes after it as "a.dat".
inline void writeIndexAndData(const char* indexName, const uint8_t* data, size_t size)
{
    size_t split = 0;
    while (split < size && data[split] != 0)
        ++split;
    writeFile(indexName, data, split);
    const size_t rest = std::min(split + 1, size);
    writeFile("a.dat", data + rest, size - rest);
}

// Aborts unless every stored thing type sits at the index of its own id with at most 4096 sprites.
inline void checkStoredTypes()
{
    for (int category = 0; category < 4; ++category) {
        const auto& types = g_things.getThingTypes(static_cast<ThingCategory>(category));
        for (size_t id = 0; id < types.size(); ++id) {
            const ThingType& type = *types[id];
            if (!type.isNull() && (type.getId() != id || type.getSprites().size() > 4096))
                std::abort();
        }
    }
}

} // namespace cataloguefuzz
