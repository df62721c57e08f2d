// The framework script API that Application::registerLuaFunctions publishes, in the order scripts
// see it created, with the "g_app" table itself. Each subsystem's block joins at its place.
#include "engine/app/Application.h"

#include "engine/app/CoreLuaBindings.h"
#include "engine/app/GraphicalApplication.h"
#include "engine/app/WindowLuaBindings.h"
#include "engine/core/Clock.h"
#include "engine/core/Logger.h"
#include "engine/core/Platform.h"
#include "engine/net/Http.h"
#include "engine/net/NetLuaBindings.h"
#include "engine/resources/ModuleLuaBindings.h"
#include "engine/resources/ResourcesLuaBindings.h"
#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterface.h"
#include "engine/script/LuaRegistrationScope.h"
#include "engine/sound/SoundLuaBindings.h"

namespace {

// Each binding ties a script name to a member function and to the global g_platform object. The
// string is what scripts call, so a member can be renamed in C++ without touching scripts, while
// changing a string breaks the scripts that use it.
void registerPlatform()
{
    g_lua.registerSingletonClass("g_platform");
    // The same function starts the new process of a restart in Application::startRequestedRestart,
    // with a program path and a list of arguments that leaves out the program's own name.
    g_lua.bindSingletonFunction("g_platform", "spawnProcess", &Platform::spawnProcess, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getProcessId", &Platform::getProcessId, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "isProcessRunning", &Platform::isProcessRunning, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "copyFile", &Platform::copyFile, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "fileExists", &Platform::fileExists, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "removeFile", &Platform::removeFile, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "killProcess", &Platform::killProcess, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getTempPath", &Platform::getTempPath, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "openUrl", &Platform::openUrl, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getCPUName", &Platform::getCPUName, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getTotalSystemMemory", &Platform::getTotalSystemMemory, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getOSName", &Platform::getOSName, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getFileModificationTime", &Platform::getFileModificationTime,
                                &g_platform);
    // Application::init handles "-mobile" before it registers the script API, so the device that
    // option sets is already in place when the first script can ask. This table offers the device
    // for reading only: setDevice is not bound.
    g_lua.bindSingletonFunction("g_platform", "getDevice", &Platform::getDevice, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getDeviceShortName", &Platform::getDeviceShortName, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getOsShortName", &Platform::getOsShortName, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "isDesktop", &Platform::isDesktop, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "isMobile", &Platform::isMobile, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "isBrowser", &Platform::isBrowser, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "isConsole", &Platform::isConsole, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "openDir", &Platform::openDir, &g_platform);
}

// The first stretch of "g_app": the Application members. "exit" and "restart" go through the
// virtual slots.
void registerApplication()
{
    // The members bound below belong to Application, so the object is passed as a pointer to that
    // base as well. The table is created here and nowhere else in this registration, which is why
    // this function has to run before registerGraphicalApplication adds to it.
    Application* app = &g_app;
    g_lua.registerSingletonClass("g_app");
    g_lua.bindSingletonFunction("g_app", "setName", &Application::setName, app);
    g_lua.bindSingletonFunction("g_app", "setCompactName", &Application::setCompactName, app);
    g_lua.bindSingletonFunction("g_app", "setOrganizationName", &Application::setOrganizationName, app);
    g_lua.bindSingletonFunction("g_app", "isRunning", &Application::isRunning, app);
    // Application::exit calls the script's onExit first and sets the stopping flag afterwards, so
    // during the first onExit this still answers false.
    g_lua.bindSingletonFunction("g_app", "isStopping", &Application::isStopping, app);
    g_lua.bindSingletonFunction("g_app", "getName", &Application::getName, app);
    g_lua.bindSingletonFunction("g_app", "getCompactName", &Application::getCompactName, app);
    // The text is never empty: without a valid stamp it is "unstamped", so scripts can show it as
    // it comes.
    g_lua.bindSingletonFunction("g_app", "getVersion", &Application::getVersion, app);
    g_lua.bindSingletonFunction("g_app", "getBuildCompiler", &Application::getBuildCompiler, app);
    g_lua.bindSingletonFunction("g_app", "getBuildDate", &Application::getBuildDate, app);
    g_lua.bindSingletonFunction("g_app", "getBuildType", &Application::getBuildType, app);
    g_lua.bindSingletonFunction("g_app", "getBuildArch", &Application::getBuildArch, app);
    // A constant "linux" that does not follow the device set on g_platform: started with
    // "-mobile", the platform is set to Android and this still answers "linux".
    g_lua.bindSingletonFunction("g_app", "getOs", &Application::getOs, app);
    // The arguments after the program name, each with a blank before it: the arguments
    // {"quillmar", "-mobile"} give " -mobile", and no arguments give an empty string. A script
    // that compares the whole text has to allow for the leading blank.
    g_lua.bindSingletonFunction("g_app", "getStartupOptions", &Application::getStartupOptions, app);
    // This asks for the end without the scripts' onClose having a say; that question belongs to
    // Application::close, which is not bound in this table.
    g_lua.bindSingletonFunction("g_app", "exit", &Application::exit, app);
    // In Application, restart calls onRestart, notes the request and then goes through exit, so
    // scripts see onRestart followed by onExit. The new process is started only in terminate,
    // after the settings have been handled.
    g_lua.bindSingletonFunction("g_app", "restart", &Application::restart, app);
}

// The second stretch of "g_app": the GraphicalApplication members.
void registerGraphicalApplication()
{
    // The pointer has the derived type because these members do not exist in Application. There is
    // no registerSingletonClass call here: the names join the "g_app" table that
    // registerApplication has already made.
    GraphicalApplication* app = &g_app;
    g_lua.bindSingletonFunction("g_app", "isOnInputEvent", &GraphicalApplication::isOnInputEvent, app);
    g_lua.bindSingletonFunction("g_app", "optimize", &GraphicalApplication::optimize, app);
    g_lua.bindSingletonFunction("g_app", "forceEffectOptimization", &GraphicalApplication::forceEffectOptimization,
                                app);
    g_lua.bindSingletonFunction("g_app", "setDrawEffectOnTop", &GraphicalApplication::setDrawEffectOnTop, app);
    g_lua.bindSingletonFunction("g_app", "getFps", &GraphicalApplication::getFps, app);
    g_lua.bindSingletonFunction("g_app", "getMaxFps", &GraphicalApplication::getMaxFps, app);
    g_lua.bindSingletonFunction("g_app", "setMaxFps", &GraphicalApplication::setMaxFps, app);
    g_lua.bindSingletonFunction("g_app", "getTargetFps", &GraphicalApplication::getTargetFps, app);
    g_lua.bindSingletonFunction("g_app", "setTargetFps", &GraphicalApplication::setTargetFps, app);
    g_lua.bindSingletonFunction("g_app", "resetTargetFps", &GraphicalApplication::resetTargetFps, app);
    g_lua.bindSingletonFunction("g_app", "isDrawingTexts", &GraphicalApplication::isDrawingTexts, app);
    g_lua.bindSingletonFunction("g_app", "setDrawTexts", &GraphicalApplication::setDrawTexts, app);
    g_lua.bindSingletonFunction("g_app", "setLoadingAsyncTexture", &GraphicalApplication::setLoadingAsyncTexture, app);
    g_lua.bindSingletonFunction("g_app", "isEncrypted", &GraphicalApplication::isEncrypted, app);
    g_lua.bindSingletonFunction("g_app", "isScaled", &GraphicalApplication::isScaled, app);
    g_lua.bindSingletonFunction("g_app", "setHUDScale", &GraphicalApplication::setHUDScale, app);
    g_lua.bindSingletonFunction("g_app", "setCreatureInformationScale",
                                &GraphicalApplication::setCreatureInformationScale, app);
    g_lua.bindSingletonFunction("g_app", "setAnimatedTextScale", &GraphicalApplication::setAnimatedTextScale, app);
    g_lua.bindSingletonFunction("g_app", "setStaticTextScale", &GraphicalApplication::setStaticTextScale, app);
    g_lua.bindSingletonFunction("g_app", "doScreenshot", &GraphicalApplication::doScreenshot, app);
    g_lua.bindSingletonFunction("g_app", "doMapScreenshot", &GraphicalApplication::doMapScreenshot, app);
}

// Scripts read the same g_clock object that Application::poll updates at the start and again at
// the end of an iteration.
void registerClock()
{
    g_lua.registerSingletonClass("g_clock");
    g_lua.bindSingletonFunction("g_clock", "micros", &Clock::micros, &g_clock);
    g_lua.bindSingletonFunction("g_clock", "millis", &Clock::millis, &g_clock);
    g_lua.bindSingletonFunction("g_clock", "seconds", &Clock::seconds, &g_clock);
    g_lua.bindSingletonFunction("g_clock", "realMillis", &Clock::realMillis, &g_clock);
    g_lua.bindSingletonFunction("g_clock", "realMicros", &Clock::realMicros, &g_clock);
}

// The level functions are overloaded: besides the plain text form there is one that takes a format
// string with arguments, as Application::init uses for info. A bare &Logger::info would be
// ambiguous, so TextForm names the signature with a single string_view and the casts select it. A
// new level function with both forms needs the same cast.
void registerLogger()
{
    using TextForm = void (Logger::*)(std::string_view);
    g_lua.registerSingletonClass("g_logger");
    g_lua.bindSingletonFunction("g_logger", "log", &Logger::log, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "fireOldMessages", &Logger::fireOldMessages, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "setLogFile", &Logger::setLogFile, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "setOnLog", &Logger::setOnLog, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "debug", static_cast<TextForm>(&Logger::debug), &g_logger);
    g_lua.bindSingletonFunction("g_logger", "info", static_cast<TextForm>(&Logger::info), &g_logger);
    g_lua.bindSingletonFunction("g_logger", "warning", static_cast<TextForm>(&Logger::warning), &g_logger);
    g_lua.bindSingletonFunction("g_logger", "error", static_cast<TextForm>(&Logger::error), &g_logger);
    g_lua.bindSingletonFunction("g_logger", "fatal", static_cast<TextForm>(&Logger::fatal), &g_logger);
    g_lua.bindSingletonFunction("g_logger", "setLevel", &Logger::setLevel, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "getLevel", &Logger::getLevel, &g_logger);
}

} // namespace

// Runs inside Application::init, after g_lua.init and before the pool threads start. Service hooks
// have to be added before that, since the list is walked only once here. The outer loop goes over
// the steps and the inner one over the hooks, so the step outranks the order of adding: hooks
// added as network, graphics, UI register as graphics, UI, network. A service without a
// registration function is passed over. A new LuaStep value must also be added to the loop's list,
// or its hooks are never called.
void Application::registerLuaFunctions()
{
    // A local object, so it lives until the function returns and spans the service blocks and the
    // sound classes too. As an unnamed temporary it would end on this very line.
    const LuaRegistrationScope routine;
    corebindings::registerGlobalFunctions();
    registerPlatform();
    // Creates "g_app" early in the order; its graphical members follow only at
    // registerGraphicalApplication, after the module, resource and event registrations in between.
    registerApplication();
    resourcebindings::registerCrypt();
    registerClock();
    resourcebindings::registerConfigManager();
    registerLogger();
    netbindings::registerLoginHttp();
    // The HTTP manager is handed in as an argument, unlike the other subsystem blocks called here,
    // which take none.
    netbindings::registerHttpManager(g_http);
    modulebindings::registerModuleManager();
    corebindings::registerDispatcher();
    resourcebindings::registerResourceManager();
    netbindings::registerProxyManager();
    resourcebindings::registerConfigClass();
    modulebindings::registerModuleClass();
    corebindings::registerEventClasses();
    registerGraphicalApplication();
    windowbindings::registerWindow();
    // Has to stay the last call before the service loop, because LuaStep::GraphicsAndUI is defined
    // as the place right after "g_mouse".
    windowbindings::registerMouse();
    // The graphics and UI singletons and classes, then the network classes, as their services
    // joined (ServiceHooks).
    for (LuaStep step : {LuaStep::GraphicsAndUI, LuaStep::Network})
        for (const ServiceHooks& hooks : m_serviceHooks)
            if (hooks.luaStep == step && hooks.registerLuaFunctions)
                hooks.registerLuaFunctions();
    // The sound singleton and classes close the list.
    soundbindings::registerSoundClasses();
}
