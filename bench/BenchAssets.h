#pragma once

#include "engine/core/Logger.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaInterface.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/ThingTypeManager.h"
#include "tests/support/TempDir.h"

#include <physfs.h>

// What the benchmarks over generated asset files share: the directory that holds the files mounted
// as a resource root (once, with only errors logged and a script state made when there is none),
// and before each benchmark the thing-type catalogue's null type and the benchmark's protocol profile.
namespace benchassets {

// The generated files are read as a 1098 client's.
inline ProtocolProfile legacyProfile()
{
    ProtocolProfile profile;
    profile.clientVersion = 1098;
    return profile;
}

inline void mount(const testing_support::TempDir& dir)
{
    g_logger.setLevel(Fw::LogLevel::Error);
    if (!PHYSFS_isInit())
        PHYSFS_init(nullptr);
    g_resources.addSearchPath(dir.path().string(), false);
    if (!g_lua.hasState())
        g_lua.init();
}

inline void useCatalogue(const ProtocolProfile& profile)
{
    if (!g_things.getNullThingType())
        g_things.init();
    // A load raises a script event; a benchmark run since the files were mounted may have closed
    // its own script state.
    if (!g_lua.hasState())
        g_lua.init();
    ProtocolProfile::publish(profile);
}

} // namespace benchassets
