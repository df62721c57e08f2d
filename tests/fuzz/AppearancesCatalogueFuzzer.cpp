// Feeds any bytes to the asset catalogue loader: the bytes before the first zero byte are the index
// "catalog-content.json", the bytes after it the appearances file "a.dat" that an index may name.
// A failure must be reported as a result, never escape; after a load every stored type sits at the
// index of its own id with at most 4096 sprites, and every sheet holds no more than its capacity.

#include "engine/core/Logger.h"
#include "game/assets/SpriteAppearances.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "tests/fuzz/CatalogueFuzzFiles.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_logger.setLevel(Fw::LogLevel::Fatal);
    cataloguefuzz::mountScratchDirectory("/tmp/appearances-fuzz.XXXXXX");
    g_things.init();
    g_spriteAppearances.init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cataloguefuzz::writeIndexAndData("catalog-content.json", data, size);

    if (g_things.loadAppearances("/")) {
        cataloguefuzz::checkStoredTypes();
        for (const SpriteSheetPtr& sheet : g_spriteAppearances.getSheets())
            if (sheet->lastId - sheet->firstId + 1 > SpriteSheet::getCapacity(sheet->spriteType))
                std::abort();
    }
    return 0;
}
