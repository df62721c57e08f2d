// Feeds any bytes to the legacy sprite file reader: the first byte picks the form (bit 0 a cwm file,
// else an spr file; bit 1 RGBA pixels; bit 2 a 32-bit sprite count; bit 3 one stream per worker
// thread), the rest is the file. Loading and reading the first sprites must end in a result, never
// escape or read outside a buffer; every spr image is a whole 64 x 64 sprite and every slot is
// free again after each read.

#include "engine/app/GraphicalApplication.h"
#include "engine/core/Logger.h"
#include "engine/graphics/Image.h"
#include "engine/script/LuaInterface.h"
#include "game/base/GameConfig.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/SpriteManager.h"
#include "tests/fuzz/CatalogueFuzzFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_logger.setLevel(Fw::LogLevel::Fatal);
    cataloguefuzz::mountScratchDirectory("/tmp/spr-fuzz.XXXXXX");
    // A sprite size of 64, so that cwm files are read too.
    const char setup[] = "game\n  sprite-size: 64\n";
    std::filesystem::create_directories(cataloguefuzz::directory() / "data");
    cataloguefuzz::writeFile("data/setup.qmml", reinterpret_cast<const uint8_t*>(setup), sizeof(setup) - 1);
    g_gameConfig.init();
    if (g_gameConfig.getSpriteSize() != 64)
        std::abort();
    g_lua.init();
    std::atexit([] { g_lua.closeState(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t form = data[0];
    ProtocolProfile profile;
    profile.set(Qmr::GameFeature::SpritePixelsRgba, (form & 2) != 0);
    profile.set(Qmr::GameFeature::DatSpriteIdU32, (form & 4) != 0);
    ProtocolProfile::publish(profile);
    const bool cwm = data[0] & 1;
    cataloguefuzz::writeFile(cwm ? "png.cwm" : "legacy.spr", data + 1, size - 1);
    g_app.setLoadingAsyncTexture(data[0] & 8);

    if (!g_sprites.loadSpr(cwm ? "/png" : "/legacy"))
        return 0;
    const uint32_t last = std::min<uint32_t>(g_sprites.getSpritesCount(), 32) + 1;
    for (uint32_t id = 0; id <= last; ++id) {
        bool busy = false;
        const ImagePtr image = g_sprites.getSpriteImage(id, busy);
        if (busy || (image && !cwm && image->getSize() != Size(64, 64)))
            std::abort();
    }
    g_sprites.unload();
    return 0;
}
