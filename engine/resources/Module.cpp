#include "engine/resources/Module.h"

#include "engine/core/Clock.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/core/StringUtils.h"
#include "engine/resources/ModuleManager.h"
#include "engine/resources/QMMLNode.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaInterface.h"

#include <fmt/core.h>

#include <algorithm>
#include <filesystem>

namespace {

// The path without its file-name extension, as a file-system path defines one (a leading "." of
// the last component is part of the name).
std::string withoutExtension(const std::string& path)
{
    return std::filesystem::path(path).replace_extension().string();
}

// The device type or system whose short name is exactly `word`; None when no value has it.
Platform::DeviceType deviceTypeNamed(std::string_view word)
{
    for (int value = 1; value <= static_cast<int>(Platform::DeviceType::Console); ++value) {
        const auto type = static_cast<Platform::DeviceType>(value);
        const std::string shortName = g_platform.getDeviceShortName(type);
        if (!shortName.empty() && shortName == word)
            return type;
    }
    return Platform::DeviceType::None;
}

Platform::OperatingSystem operatingSystemNamed(std::string_view word)
{
    for (int value = 1; value <= static_cast<int>(Platform::OperatingSystem::Ios); ++value) {
        const auto os = static_cast<Platform::OperatingSystem>(value);
        const std::string shortName = g_platform.getOsShortName(os);
        if (!shortName.empty() && shortName == word)
            return os;
    }
    return Platform::OperatingSystem::None;
}

// The texts of a list key's non-null children, in order; empty when the key is missing.
std::list<std::string> readTextList(const QMMLNodePtr& moduleNode, std::string_view key)
{
    std::list<std::string> values;
    if (const auto listNode = moduleNode->get(key)) {
        for (const auto& child : listNode->children())
            values.push_back(child->value<std::string>());
    }
    return values;
}

// The global environment of the running script thread when the scope began, given back by
// restore() or at the latest when the scope ends. Loads and unloads nest (a module's script may
// load another module), and each must leave the environment it found: the outer module's sandbox,
// or the main globals.
class EnvironmentScope
{
public:
    EnvironmentScope() : m_stateSerial(g_lua.getStateSerial())
    {
        g_lua.pushThread();
        g_lua.getEnv();
        m_previousEnv = g_lua.ref();
        g_lua.pop();
    }
    ~EnvironmentScope() { restore(); }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

    void restore()
    {
        if (m_previousEnv < 0)
            return;
        if (g_lua.hasState() && g_lua.getStateSerial() == m_stateSerial) {
            g_lua.setGlobalEnvironment(m_previousEnv);
            g_lua.unref(m_previousEnv);
        }
        m_previousEnv = -1;
    }

private:
    int m_previousEnv = -1;
    unsigned m_stateSerial;
};

} // namespace

Module::Module(std::string_view name)
    : m_sandboxEnv(g_lua.newSandboxEnvironment()), m_sandboxStateSerial(g_lua.getStateSerial()), m_name(name)
{
}

Module::~Module()
{
    if (m_sandboxEnv >= 0 && g_lua.hasState() && g_lua.getStateSerial() == m_sandboxStateSerial)
        g_lua.unref(m_sandboxEnv);
}

ModulePtr Module::self()
{
    return std::static_pointer_cast<Module>(shared_from_this());
}

void Module::discover(const QMMLNodePtr& moduleNode)
{
    m_description = moduleNode->valueAt<std::string>("description", "");
    m_author = moduleNode->valueAt<std::string>("author", "");
    m_website = moduleNode->valueAt<std::string>("website", "");
    m_version = moduleNode->valueAt<std::string>("version", "");

    m_enabled = moduleNode->valueAt<bool>("enabled", true);
    m_autoLoad = moduleNode->valueAt<bool>("autoload", false);
    m_reloadable = moduleNode->valueAt<bool>("reloadable", true);
    m_sandboxed = moduleNode->valueAt<bool>("sandboxed", false);
    m_autoLoadPriority = moduleNode->valueAt<int>("autoload-priority", 9999);

    // Each list is replaced, not appended to: discovering a description again must not repeat
    // its entries (scripts would otherwise run twice per load).
    m_supportedDevices.clear();
    for (const std::string& entry : readTextList(moduleNode, "devices")) {
        const auto words = stdext::split(entry, ":");
        if (words.empty())
            continue;
        Platform::Device device{deviceTypeNamed(words[0]), Platform::OperatingSystem::None};
        if (words.size() > 1)
            device.os = operatingSystemNamed(words[1]);
        m_supportedDevices.push_back(device);
    }

    m_dependencies = readTextList(moduleNode, "dependencies");

    m_scripts.clear();
    if (const auto scriptsNode = moduleNode->get("scripts"))
        readScripts(scriptsNode);

    m_loadLaterModules = readTextList(moduleNode, "load-later");

    if (const auto node = moduleNode->get("@onLoad"))
        m_onLoadChunk = {"@" + node->source() + ":[" + node->tag() + "]", node->value<std::string>()};
    if (const auto node = moduleNode->get("@onUnload"))
        m_onUnloadChunk = {"@" + node->source() + ":[" + node->tag() + "]", node->value<std::string>()};
}

void Module::readScripts(const QMMLNodePtr& scriptsNode)
{
    for (const auto& child : scriptsNode->children()) {
        std::string path = withoutExtension(stdext::resolve_path(child->value<std::string>(), scriptsNode->source()));
        if (path.empty() || path.back() != '*') {
            m_scripts.push_back(std::move(path));
            continue;
        }

        path.pop_back();
        if (!path.empty() && path.back() == '/')
            path.pop_back();
        for (const std::string& file : g_resources.listDirectoryFiles(path, true, false, true)) {
            if (!ResourceManager::isFileType(file, "lua"))
                continue;
            std::string script = withoutExtension(file);
            if (std::find(m_scripts.begin(), m_scripts.end(), script) == m_scripts.end())
                m_scripts.push_back(std::move(script));
        }
    }
}

bool Module::isMeantForThisPlatform() const
{
    if (m_supportedDevices.empty())
        return true;
    const Platform::Device platform = g_platform.getDevice();
    return std::any_of(m_supportedDevices.begin(), m_supportedDevices.end(), [&](const Platform::Device& device) {
        return (device.type == platform.type || device.type == Platform::DeviceType::None) &&
               (device.os == platform.os || device.os == Platform::OperatingSystem::None);
    });
}

bool Module::load()
{
    if (m_loaded || !m_enabled)
        return true;
    if (!isMeantForThisPlatform())
        return true;
    // A script of the module loading it again would run all the scripts again, without end.
    if (m_loading) {
        g_logger.error(fmt::format(LoadFailed, m_name, AlreadyLoading));
        return false;
    }

    const int64_t startTime = stdext::millis();
    // A nested load (a dependency, a load-later module, a script loading another module) hands
    // the current module back to the outer load when it ends.
    const ModulePtr outerModule = g_modules.getCurrentModule();
    g_modules.setCurrentModule(self());
    m_loading = true;
    EnvironmentScope environment;

    try {
        setPackageLoaded(true);
        loadDependencies();

        // A module that is not sandboxed writes into the main globals, even when a sandboxed
        // module's script loads it.
        g_lua.setGlobalEnvironment(m_sandboxed ? m_sandboxEnv : g_lua.getGlobalEnvironmentRef());
        // A script may discover the modules again, which replaces the lists: walk copies.
        const std::list<std::string> scripts = m_scripts;
        for (const std::string& script : scripts) {
            g_lua.loadScript(script);
            g_lua.safeCall(0, 0);
        }
        if (!m_onLoadChunk.code.empty())
            runChunk(m_onLoadChunk, m_sandboxed);
        environment.restore();

        m_loaded = true;
        m_loading = false;
        const double seconds = static_cast<double>(stdext::millis() - startTime) / 1000.0;
        g_logger.debug(fmt::format("Loaded module '{}' ({:.2f}s)", m_name, seconds));
    } catch (const stdext::exception& e) {
        m_loading = false;
        setPackageLoaded(false);
        environment.restore();
        g_logger.error(fmt::format(LoadFailed, m_name, e.what()));
        g_modules.setCurrentModule(outerModule);
        return false;
    }

    g_modules.updateModuleLoadOrder(self());

    const std::list<std::string> loadLaterModules = m_loadLaterModules;
    for (const std::string& name : loadLaterModules) {
        const ModulePtr module = g_modules.getModule(name);
        if (!module)
            g_logger.error(fmt::format(LoadLaterMissing, name, m_name));
        else if (!module->isLoaded())
            module->load();
    }

    g_modules.setCurrentModule(outerModule);
    return true;
}

void Module::loadDependencies()
{
    const std::list<std::string> dependencies = m_dependencies;
    for (const std::string& name : dependencies) {
        if (name == m_name)
            throw stdext::exception(DependsOnItself);
        const ModulePtr module = g_modules.getModule(name);
        if (!module)
            throw stdext::exception(DependencyNotFound, name);
        if (module->hasDependency(m_name, true))
            throw stdext::exception(DependencyRecursive, name);
        if (!module->isLoaded() && !module->load())
            throw stdext::exception(DependencyFailed, name);
    }
}

void Module::runChunk(const Chunk& chunk, bool withSandbox)
{
    g_lua.loadBuffer(chunk.code, chunk.name);
    if (withSandbox) {
        g_lua.getRef(m_sandboxEnv);
        g_lua.setEnv(-2);
    }
    g_lua.safeCall(0, 0);
}

void Module::setPackageLoaded(bool loaded)
{
    g_lua.getGlobalField("package", "loaded");
    if (loaded)
        g_lua.getRef(m_sandboxEnv);
    else
        g_lua.pushNil();
    g_lua.setField(m_name);
    g_lua.pop();
}

void Module::unload()
{
    if (!m_loaded)
        return;

    EnvironmentScope environment;
    try {
        g_lua.setGlobalEnvironment(m_sandboxed ? m_sandboxEnv : g_lua.getGlobalEnvironmentRef());
        if (!m_onUnloadChunk.code.empty())
            runChunk(m_onUnloadChunk, false);
        environment.restore();
    } catch (const stdext::exception& e) {
        environment.restore();
        g_logger.error(fmt::format(UnloadFailed, m_name, e.what()));
    }

    emptySandbox();
    setPackageLoaded(false);
    m_loaded = false;
    g_modules.updateModuleLoadOrder(self());
}

void Module::emptySandbox()
{
    // Setting the key being visited to nil is allowed during a traversal, so one pass empties it.
    g_lua.getRef(m_sandboxEnv);
    g_lua.pushNil();
    while (g_lua.next(-2)) {
        g_lua.pop();
        g_lua.pushValue(-1);
        g_lua.pushNil();
        g_lua.rawSet(-4);
    }
    g_lua.pop();
}

bool Module::reload()
{
    unload();
    return load();
}

bool Module::isDependent() const
{
    for (const ModulePtr& module : g_modules.getModules()) {
        if (!module->isLoaded())
            continue;
        const auto& dependencies = module->m_dependencies;
        if (std::find(dependencies.begin(), dependencies.end(), m_name) != dependencies.end())
            return true;
    }
    return false;
}

bool Module::hasDependency(std::string_view name, bool recursive) const
{
    std::vector<const Module*> visited;
    return findDependency(name, recursive, visited);
}

bool Module::findDependency(std::string_view name, bool recursive, std::vector<const Module*>& visited) const
{
    if (std::find(m_dependencies.begin(), m_dependencies.end(), name) != m_dependencies.end())
        return true;
    if (!recursive)
        return false;

    // Each module is searched once, so a cycle among other modules (A needs B, B needs A) ends
    // the search instead of running away; the cycle itself fails when one of its modules loads.
    visited.push_back(this);
    for (const std::string& dependency : m_dependencies) {
        const ModulePtr module = g_modules.getModule(dependency);
        if (!module || std::find(visited.begin(), visited.end(), module.get()) != visited.end())
            continue;
        if (module->findDependency(name, true, visited))
            return true;
    }
    return false;
}

int Module::getSandbox(LuaInterface* lua)
{
    lua->getRef(m_sandboxEnv);
    return 1;
}
