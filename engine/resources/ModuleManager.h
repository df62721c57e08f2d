#pragma once

#include "engine/core/declarations.h"
#include "engine/resources/declarations.h"

#include <deque>
#include <map>
#include <string>
#include <string_view>

// Every module the client knows (g_modules): finds the ".qmmod" descriptions one directory below
// the root of the virtual file system, keeps the modules in load order (most recently loaded
// first, so shutting down unloads dependents first) and in auto-load order, and, once switched on,
// reloads a module whose files change on disk. Used by the thread that runs scripts; only the
// live-reload file scan runs on the worker pool. A static global.
class ModuleManager
{
public:
    void discoverModules();
    ModulePtr discoverModule(const std::string& moduleFile);
    void autoLoadModules(int maxPriority);
    void ensureModuleLoaded(std::string_view name);
    void unloadModules();
    void reloadModules();
    // Forgets every module and stops watching files; the application calls it at shut-down,
    // after unloadModules.
    void clear();

    ModulePtr getModule(std::string_view name) const;
    std::deque<ModulePtr> getModules() const { return m_modules; }
    ModulePtr getCurrentModule() const { return m_currentModule; }

    void enableAutoReload();
    bool isAutoReloadEnabled() const { return m_reloadEnabled; }

    // Called by Module: load moves a loaded module to the front, unload to the back.
    void updateModuleLoadOrder(const ModulePtr& module);
    void setCurrentModule(const ModulePtr& module) { m_currentModule = module; }

    static constexpr std::string_view DiscoverFailed = "Unable to discover module from file '{}': {}";
    static constexpr std::string_view EnsureFailed = "Unable to load '{}' module";
    static constexpr std::string_view NoFilesToWatch = "ERROR: unable to find any file for module(";
    static constexpr std::string_view LiveReloadTitleSuffix = " (LIVE RELOAD ENABLED)";
    // Period of the live-reload file scan, in milliseconds.
    static constexpr int AutoReloadPeriod = 500;

private:
    std::deque<ModulePtr> m_modules;
    std::multimap<int, ModulePtr> m_autoLoadModules;
    ModulePtr m_currentModule;
    bool m_reloadEnabled = false;
    ScheduledEventPtr m_reloadCycle;
};

extern ModuleManager g_modules;
