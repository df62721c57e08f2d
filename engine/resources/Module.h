#pragma once

#include "engine/core/LuaObject.h"
#include "engine/core/Platform.h"
#include "engine/resources/declarations.h"
#include "engine/script/declarations.h"

#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One script module as its ".qmmod" description tells it: metadata, switches, the modules it
// needs, its scripts and its two inline chunks, and its sandbox environment. Created only by the
// module manager (g_modules), held by shared pointers (the manager, scripts, live reload); loaded,
// unloaded and reloaded on the thread that runs scripts.
class Module : public LuaObject
{
public:
    // A chunk to compile: its chunk name (shown by errors and tracebacks) and its code.
    struct Chunk
    {
        std::string name;
        std::string code;
    };

    // Makes the sandbox table now; needs the script state.
    explicit Module(std::string_view name);
    ~Module() override;

    // Reads (or reads again) the description node "Module". Raises the node's errors.
    void discover(const QMMLNodePtr& moduleNode);

    bool load();
    void unload();
    bool reload();

    bool canUnload() const { return m_loaded && m_reloadable && !isDependent(); }
    bool canReload() const { return m_reloadable && !isDependent(); }
    bool isDependent() const;
    bool hasDependency(std::string_view name, bool recursive = false) const;

    // Pushes the sandbox table; returns the number of values pushed.
    int getSandbox(LuaInterface* lua);

    bool isEnabled() const { return m_enabled; }
    bool isLoaded() const { return m_loaded; }
    bool isReloadable() const { return m_reloadable; }
    bool isSandboxed() const { return m_sandboxed; }
    bool isAutoLoad() const { return m_autoLoad; }
    int getAutoLoadPriority() const { return m_autoLoadPriority; }

    std::string getName() const { return m_name; }
    std::string getDescription() const { return m_description; }
    std::string getAuthor() const { return m_author; }
    std::string getWebsite() const { return m_website; }
    std::string getVersion() const { return m_version; }

    // Native views of what scripts cannot reach.
    const std::list<std::string>& getDependencies() const { return m_dependencies; }
    const std::list<std::string>& getScripts() const { return m_scripts; }
    const std::list<std::string>& getLoadLaterModules() const { return m_loadLaterModules; }
    const std::vector<Platform::Device>& getSupportedDevices() const { return m_supportedDevices; }
    const Chunk& getLoadChunk() const { return m_onLoadChunk; }
    const Chunk& getUnloadChunk() const { return m_onUnloadChunk; }

    // Messages of the load steps, kept here so tests compare the same texts.
    static constexpr std::string_view DependsOnItself = "cannot depend on itself";
    static constexpr std::string_view DependencyNotFound = "dependency '{}' was not found";
    static constexpr std::string_view DependencyRecursive = "dependency '{}' is recursively depending on itself";
    static constexpr std::string_view DependencyFailed = "dependency '{}' has failed to load";
    static constexpr std::string_view LoadFailed = "Unable to load module '{}': {}";
    static constexpr std::string_view UnloadFailed = "Unable to unload module '{}': {}";
    static constexpr std::string_view LoadLaterMissing = "Unable to find module '{}' required by '{}'";
    // Given (after LoadFailed's name) to a load of a module whose own load is still running.
    static constexpr std::string_view AlreadyLoading = "it is already loading";

private:
    ModulePtr self();
    bool isMeantForThisPlatform() const;
    bool findDependency(std::string_view name, bool recursive, std::vector<const Module*>& visited) const;
    void loadDependencies();
    void runChunk(const Chunk& chunk, bool withSandbox);
    void setPackageLoaded(bool loaded);
    void emptySandbox();
    void readScripts(const QMMLNodePtr& scriptsNode);

    bool m_enabled = true;
    bool m_loaded = false;
    // True from the start of load() until its scripts and load chunk have run.
    bool m_loading = false;
    bool m_autoLoad = false;
    bool m_reloadable = false;
    bool m_sandboxed = false;
    int m_autoLoadPriority = 0;
    int m_sandboxEnv = -1;
    // The script state the sandbox reference belongs to.
    unsigned m_sandboxStateSerial = 0;
    Chunk m_onLoadChunk;
    Chunk m_onUnloadChunk;
    std::string m_name;
    std::string m_description;
    std::string m_author;
    std::string m_website;
    std::string m_version;
    std::list<std::string> m_dependencies;
    std::list<std::string> m_scripts;
    std::list<std::string> m_loadLaterModules;
    std::vector<Platform::Device> m_supportedDevices;
};
