// Feeds any bytes to the legacy thing-type file loader: the first two bytes are the client version,
// the third the layout features (bit 0 outfit frame groups, 1 timed animation phases, 2 32-bit
// sprite ids, 3 signed displacement), the rest the file. A failure must be reported as a result,
// never escape; whatever was stored sits at the index of its own id with at most 4096 sprites.

#include "engine/core/Logger.h"
#include "engine/script/LuaInterface.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/ThingTypeManager.h"
#include "tests/fuzz/CatalogueFuzzFiles.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_logger.setLevel(Fw::LogLevel::Fatal);
    cataloguefuzz::mountScratchDirectory("/tmp/dat-fuzz.XXXXXX");
    g_lua.init();
    std::atexit([] { g_lua.closeState(); });
    g_things.init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    ProtocolProfile profile;
    profile.clientVersion = static_cast<uint16_t>(data[0] | (data[1] << 8));
    const uint8_t features = data[2];
    profile.set(Qmr::GameFeature::OutfitFrameGroups, (features & 1) != 0);
    profile.set(Qmr::GameFeature::TimedAnimationPhases, (features & 2) != 0);
    profile.set(Qmr::GameFeature::DatSpriteIdU32, (features & 4) != 0);
    profile.set(Qmr::GameFeature::SignedDisplacement, (features & 8) != 0);
    ProtocolProfile::publish(profile);
    cataloguefuzz::writeFile("a.dat", data + 3, size - 3);

    const bool loaded = g_things.loadDat("/a.dat");
    if (loaded != g_things.isDatLoaded())
        std::abort();
    cataloguefuzz::checkStoredTypes();
    return 0;
}
