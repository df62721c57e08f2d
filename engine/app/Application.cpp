#include "engine/app/Application.h"

#include "engine/app/ApplicationContext.h"
#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/core/Platform.h"
#include "engine/core/WorkerPool.h"
#include "engine/resources/ClientVersion.h"
#include "engine/resources/ConfigManager.h"
#include "engine/resources/ModuleManager.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaEvents.h"

#include <physfs.h>

#include <csignal>
#include <locale>

namespace {

// Shared with the signal handler, so lock-free atomics only.
std::atomic<Application*> s_signalTarget{nullptr};
// Set by a signal taken and cleared when the close it asked for runs: a signal that comes while a
// close is on its way is ignored, one after a close the scripts cancelled asks again.
std::atomic<bool> s_signalTaken{false};
// A taken signal whose close has not been queued yet.
std::atomic<bool> s_closeRequested{false};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<Application*>::is_always_lock_free);

void installSignalHandler(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume; nothing in the program expects them to fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

Application::~Application() = default;

void Application::init(std::vector<std::string>& args, ApplicationContext* context)
{
    m_context.reset(context);

    s_signalTarget = this;
    installSignalHandler(SIGTERM, &Application::exitSignalHandler);
    installSignalHandler(SIGINT, &Application::exitSignalHandler);
    // A write beyond the file-size limit then fails with its error, on the path that cleans up
    // and keeps the old file, instead of ending the program.
    installSignalHandler(SIGXFSZ, SIG_IGN);

    std::locale::global(std::locale());

    g_dispatcher.init();
    g_textDispatcher.init();
    g_mainDispatcher.init();

    std::string startupOptions;
    for (size_t i = 1; i < args.size(); ++i)
        startupOptions += " " + args[i];
    if (!startupOptions.empty())
        g_logger.info("Startup options: {}", startupOptions);
    m_startupOptions = startupOptions;
    m_startupArgs = args;

    if (m_startupOptions.find("-mobile") != std::string::npos)
        g_platform.setDevice({Platform::DeviceType::Mobile, Platform::OperatingSystem::Android});

    g_configs.init();

    g_resources.installScriptHooks();
    g_lua.init();
    registerLuaFunctions();

    // The pool threads start here, not during static initialisation, so that a process that
    // never initialises the application (a tool, a test) does not pay for them. Nothing above
    // submits work; a task submitted earlier would start them itself.
    g_asyncDispatcher.start();

    // The relay thread starts here.
    for (const ServiceHooks& hooks : m_serviceHooks)
        if (hooks.startThread)
            hooks.startThread();
}

void Application::deinit()
{
    g_lua.callGlobalField("g_app", "onTerminate");

    poll();
    Application::poll();
    // What the repeat filter still counts is told before the listeners go.
    g_logger.flushRepeats(true);

    // A pool job started by the last iterations (the module file scan) may still post to the
    // dispatchers; a post racing their shut-down would reach a released buffer. The blocking
    // tasks (web logins) are told to stop first, so that a peer that keeps them waiting does not
    // hold the close up.
    g_asyncDispatcher.stopBlockingTasks();
    g_asyncDispatcher.waitForIdle();
    g_textDispatcher.shutdown();
    g_dispatcher.shutdown();
    g_mainDispatcher.shutdown();

    g_modules.unloadModules();
    g_modules.clear();

    g_lua.collectGarbage();
}

void Application::terminate()
{
    // The network context stops and the connections' shared output buffers are released.
    for (const ServiceHooks& hooks : m_serviceHooks)
        if (hooks.terminate)
            hooks.terminate();

    g_configs.terminate();
    startRequestedRestart();

    // Jobs started while the dispatchers drained may still read files; a login the drained
    // events started is stopped too.
    g_asyncDispatcher.stopBlockingTasks();
    g_asyncDispatcher.waitForIdle();
    PHYSFS_deinit();
    g_lua.terminate();
    g_resources.removeScriptHooks();

    // The relay thread ends its sessions and proxies and is joined here.
    for (const ServiceHooks& hooks : m_serviceHooks)
        if (hooks.joinThread)
            hooks.joinThread();

    m_terminated = true;

    installSignalHandler(SIGTERM, SIG_DFL);
    installSignalHandler(SIGINT, SIG_DFL);
    // The handlers are gone; the object may be destroyed before the process ends.
    Application* self = this;
    s_signalTarget.compare_exchange_strong(self, nullptr);
}

void Application::poll()
{
    g_clock.update();
    // The network context g_ioService is restarted and polled here ...
    pollServices();
    queueRequestedClose();
    g_dispatcher.poll();
    // ... and polled again here, so messages queued by the events leave in the same iteration.
    pollServices();
    g_clock.update();
    g_logger.flushRepeats();
}

void Application::pollServices()
{
    for (const ServiceHooks& hooks : m_serviceHooks)
        if (hooks.poll)
            hooks.poll();
}

void Application::exit()
{
    g_lua.callGlobalField("g_app", "onExit");
    m_stopping = true;
}

void Application::close()
{
    if (!g_lua.callGlobalField<bool>("g_app", "onClose"))
        exit();
}

void Application::restart()
{
    g_lua.callGlobalField("g_app", "onRestart");
    m_restartRequested = true;
    exit();
}

void Application::startRequestedRestart()
{
    if (!m_restartRequested)
        return;
    m_restartRequested = false;
    const std::vector<std::string> arguments(m_startupArgs.size() > 1 ? m_startupArgs.begin() + 1 : m_startupArgs.end(),
                                             m_startupArgs.end());
    // Whether the new process started is not looked at: this one stops either way.
    g_platform.spawnProcess(g_resources.getExecutablePath().string(), arguments);
}

void Application::queueRequestedClose()
{
    if (s_closeRequested.exchange(false))
        g_dispatcher.addEvent([this] {
            s_signalTaken = false;
            close();
        });
}

void Application::exitSignalHandler(int signal)
{
    if (signal != SIGINT && signal != SIGTERM)
        return;
    Application* app = s_signalTarget.load();
    if (!app || app->m_stopping || app->m_terminated)
        return;
    if (s_signalTaken.exchange(true))
        return;
    s_closeRequested = true;
}

std::string Application::getVersion() const
{
    std::string stamp = clientversion::readStamp();
    return stamp.empty() ? "unstamped" : stamp;
}

std::string Application::getBuildCompiler() const
{
    // Clang defines the GNU macros too, so it is asked first.
#if defined(__clang__)
    return fmt::format("clang {}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    return fmt::format("gcc {}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
    return "unknown compiler";
#endif
}

std::string Application::getBuildDate() const
{
    // __DATE__ pads a one-digit day with a blank ("Dec  5 2026").
    std::string date = __DATE__;
    if (date.size() > 4 && date[4] == ' ')
        date.erase(4, 1);
    return date;
}

std::string Application::getBuildType() const
{
    return QUILLMAR_BUILD_TYPE;
}

std::string Application::getBuildArch() const
{
#if defined(__x86_64__)
    return "x64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "x86";
#else
    return "unknown";
#endif
}
