#include "engine/app/ApplicationContext.h"
#include "engine/app/GraphicalApplication.h"
#include "engine/app/ServiceHooks.h"
#include "engine/core/ExecutableUpdate.h"
#include "engine/core/Logger.h"
#include "engine/core/Platform.h"
#include "engine/graphics/ShaderProgram.h"
#include "engine/net/Http.h"
#include "engine/resources/CrashReporter.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaInterface.h"
#include "game/base/GameConfig.h"
#include "game/assets/SpriteAppearances.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingTypeManager.h"
#include "game/assets/ThingTypeSweep.h"
#include "game/map/Map.h"
#include "game/map/Minimap.h"
#include "game/session/Client.h"
#include "game/session/Game.h"

#include <physfs.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* StartScript = "init.lua";

// The start script runs on the main thread; the script ids are still unset.
void runStartScript()
{
    std::string failure;
    try {
        g_lua.loadScript(StartScript);
        g_lua.safeCall(0, 0);
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    g_logger.error("Failed to load script '{}': {}", StartScript, failure);
    g_logger.fatal("Unable to run script init.lua!");
}

// The program path made absolute against the current directory. A bare name was found through
// PATH, not in the current directory, so the running image's own path stands in for it.
std::filesystem::path executablePath(std::string_view programPath)
{
    std::error_code error;
    if (programPath.find('/') == std::string_view::npos) {
        std::filesystem::path image = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error)
            return image;
    }
    return std::filesystem::absolute(programPath, error);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
    const char* programPath = argc > 0 ? argv[0] : "";

    g_platform.setDevice({Platform::DeviceType::Desktop, Platform::OperatingSystem::Linux});
    // A server or a script that repeats one failure without end must not fill the log with it.
    g_logger.setRepeatsSummarised(true);

    // A failed start of the library shows up as the work-directory failure below.
    PHYSFS_init(programPath);
    PHYSFS_permitSymbolicLinks(1);

    g_resources.setExecutablePath(executablePath(programPath));
    const std::filesystem::path& executable = g_resources.getExecutablePath();

    if (const auto newest = executable_update::finishPendingUpdate(executable)) {
        const std::vector<std::string> arguments(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
        g_platform.spawnProcess(newest->string(), arguments);
        return 0;
    }

    // The work-directory search and the per-user directory follow the names the scripts may set.
    g_resources.setApplicationNamesSource(
        [] { return ResourceManager::ApplicationNames{g_app.getOrganizationName(), g_app.getCompactName()}; });

    if (!g_resources.discoverWorkDir(StartScript))
        g_logger.fatal("Unable to find work directory, the application cannot be initialized.");

    // The graphics and UI join the script API (and the layouts the widgets).
    servicehooks::installGraphics();
    // The network context is polled by the logic loop and its classes join the script API.
    servicehooks::installNetwork();
    // Downloads are read back through the resource manager's "/downloads" directory.
    servicehooks::installHttp(g_http);

    // The game display settings are read only after init, so the context carries the start value of
    // the sprite size. The application uses the game's draw hooks without owning them.
    g_app.init(args, new GraphicalApplicationContext(g_gameConfig.getSpriteSize(),
                                                     std::shared_ptr<ApplicationDrawEvents>(std::shared_ptr<void>(),
                                                                                            &g_client)));

    Client::registerLuaFunctions();
    g_gameConfig.init();
    // The map registers its input listener and sizes its floors; the game session then becomes the
    // one the assets, world objects and the map read (versions, features, the local player).
    g_map.init();
    g_minimap.init();
    g_game.init();
    ShaderProgram::release();
    g_things.init();
    static ThingTypeSweep thingTypeSweep;
    GarbageCollection::setThingTypeCatalogue(&thingTypeSweep);
    g_spriteAppearances.init();

    g_http.init();

    runStartScript();

    g_app.run();
    // The game map widget goes with the interface, not at exit.
    g_client.releaseMapWidget();

    g_app.deinit();
    // The game state is released first (the game client joins it as it is built); then the map,
    // before the minimap.
    g_game.terminate();
    g_map.clean();
    g_minimap.clean();
    GarbageCollection::setThingTypeCatalogue(nullptr);
    g_things.terminate();
    g_sprites.terminate();
    g_spriteAppearances.terminate();
    g_gameConfig.terminate();
    g_app.terminate();
    g_http.terminate();
    CrashReporter::close();
    return g_app.getExitCode();
}
