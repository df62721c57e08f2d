#pragma once

#include "engine/app/ApplicationContext.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The framework's application object and the base of GraphicalApplication (g_app). It holds the
// names, the startup options and arguments, the context from the entry point and the run-state
// flags; sets the framework services up and tears them down on the main thread; and carries out
// close, exit and restart with the scripts on the thread that polls g_dispatcher. The loops (run)
// belong to the subclass.
class Application
{
public:
    Application() = default;
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual void init(std::vector<std::string>& args, ApplicationContext* context);
    virtual void deinit();
    virtual void terminate();
    virtual void run() = 0;
    virtual void poll();
    virtual void exit();
    virtual void close();
    virtual void restart();

    // Publishes the framework script API, once, from init: the global functions, the singleton
    // tables and the classes in their fixed order, the services' blocks at their steps.
    void registerLuaFunctions();

    // Where a service's block of script names stands in the registration: the graphics and UI
    // singletons and classes right after "g_mouse", the network classes right after them (before
    // "g_sounds"). Blocks of one step keep the order they were added in.
    enum class LuaStep : uint8_t
    {
        GraphicsAndUI,
        Network
    };

    // A service of a folder above core (the network) joins the application through these hooks,
    // installed by the entry point before init: `poll` runs before and after g_dispatcher is
    // polled, `registerLuaFunctions` at its `luaStep` of the script registration, `terminate` in
    // the tear-down before the script state closes, `startThread` at the end of init and
    // `joinThread` in the tear-down after the script state has closed (a service thread such as
    // the relay's). Each may be empty.
    struct ServiceHooks
    {
        std::function<void()> poll;
        std::function<void()> registerLuaFunctions;
        LuaStep luaStep = LuaStep::GraphicsAndUI;
        std::function<void()> terminate;
        std::function<void()> startThread;
        std::function<void()> joinThread;
    };
    void addServiceHooks(ServiceHooks hooks) { m_serviceHooks.push_back(std::move(hooks)); }

    void setName(std::string_view name) { m_appName = name; }
    void setCompactName(std::string_view compactName) { m_appCompactName = compactName; }
    void setOrganizationName(std::string_view organizationName) { m_organizationName = organizationName; }

    const std::string& getName() const { return m_appName; }
    const std::string& getCompactName() const { return m_appCompactName; }
    const std::string& getOrganizationName() const { return m_organizationName; }
    std::string getStartupOptions() const { return m_startupOptions; }
    const std::vector<std::string>& getStartupArguments() const { return m_startupArgs; }

    bool isRunning() const { return m_running; }
    bool isStopping() const { return m_stopping; }
    bool isTerminated() const { return m_terminated; }

    // The build stamp, or "unstamped" without a valid one.
    std::string getVersion() const;
    std::string getBuildCompiler() const;
    std::string getBuildDate() const;
    std::string getBuildType() const;
    std::string getBuildArch() const;
    std::string getOs() const { return "linux"; }

protected:
    // SIGINT and SIGTERM: the first one the process takes, while the application is neither
    // stopping nor terminated, asks for one close. The handler only sets flags; the close is
    // queued on g_dispatcher by the next poll.
    static void exitSignalHandler(int signal);

    std::string m_organizationName = "zelk";
    std::string m_appName = "Quillmar - Vantreline";
    std::string m_appCompactName = "quillmar";
    std::string m_startupOptions;
    std::vector<std::string> m_startupArgs;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_stopping{false};
    std::unique_ptr<ApplicationContext> m_context;

private:
    void queueRequestedClose();
    void startRequestedRestart();

    void pollServices();

    // Set by restart; the new process is started in terminate, once the settings are saved.
    bool m_restartRequested = false;
    std::vector<ServiceHooks> m_serviceHooks;
};
