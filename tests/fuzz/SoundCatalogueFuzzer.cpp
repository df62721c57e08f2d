// Feeds any bytes to the sound catalogue loader: the bytes before the first zero byte are the
// index "catalog-sound.json", the bytes after it the sounds file "a.dat" that an index may name.
// Both are written into a directory of the virtual file system and loaded. A failure must be
// reported as a result, never escape; every id the loader kept must look up its own file name.

#include "engine/core/Logger.h"
#include "engine/sound/SoundCatalogue.h"
#include "tests/fuzz/CatalogueFuzzFiles.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_logger.setLevel(Fw::LogLevel::Fatal);
    cataloguefuzz::mountScratchDirectory("/tmp/sound-catalogue-fuzz.XXXXXX");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cataloguefuzz::writeIndexAndData("catalog-sound.json", data, size);

    SoundCatalogue catalogue;
    catalogue.loadClientFiles("/");
    for (const auto& [id, name] : catalogue.soundFiles())
        if (catalogue.getAudioFileNameById(static_cast<int32_t>(id)) != name)
            std::abort();
    return 0;
}
