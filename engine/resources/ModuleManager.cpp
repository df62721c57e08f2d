#include "engine/resources/ModuleManager.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/core/WorkerPool.h"
#include "engine/resources/Module.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/ResourceManager.h"

#include <fmt/core.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <list>
#include <sstream>
#include <thread>
#include <vector>

ModuleManager g_modules;

namespace {

// One watched file of live reload. The records are shared by every copy of the watch list; only
// the file scan writes the time, and at most one scan runs at a time.
struct FileInfo
{
    std::string path;
    int64_t time;
};
using FileInfoPtr = std::shared_ptr<FileInfo>;

struct ModuleData
{
    ModulePtr module;
    std::vector<FileInfoPtr> files;
};

// What a file scan gets: the same records, with the modules held weakly, so that a module is
// never destroyed on a worker thread (its destructor releases its sandbox in the script state).
struct ScannedModule
{
    std::weak_ptr<Module> module;
    std::vector<FileInfoPtr> files;
};

// True while a file scan is queued or running, for the whole program.
std::atomic<bool>& scanPending()
{
    static std::atomic<bool> processing{false};
    return processing;
}

// Runs on a worker thread: finds the first watched file that changed since it was recorded,
// remembers its new time and posts the reload of its module. One module per scan.
void scanWatchedFiles(const std::vector<ScannedModule>& watched)
{
    struct PendingReset
    {
        ~PendingReset() { scanPending() = false; }
    } pendingReset;

    for (const ScannedModule& data : watched) {
        for (const FileInfoPtr& file : data.files) {
            const int64_t time = g_resources.getFileTime(file->path);
            if (time <= file->time)
                continue;
            file->time = time;
            g_dispatcher.addEvent([weakModule = data.module] {
                const ModulePtr module = weakModule.lock();
                if (!module)
                    return;
                g_logger.info("Reloading " + module->getName());
                module->unload();
                module->load();
            });
            return;
        }
    }
}

} // namespace

void ModuleManager::discoverModules()
{
    m_autoLoadModules.clear();
    for (const std::string& directory : g_resources.listDirectoryFiles("/")) {
        for (const std::string& file : g_resources.listDirectoryFiles("/" + directory)) {
            if (!ResourceManager::isFileType(file, "qmmod"))
                continue;
            const ModulePtr module = discoverModule("/" + directory + "/" + file);
            // A multimap inserts after the equal keys, so equal priorities keep discovery order.
            if (module && module->isAutoLoad())
                m_autoLoadModules.emplace(module->getAutoLoadPriority(), module);
        }
    }
}

ModulePtr ModuleManager::discoverModule(const std::string& moduleFile)
{
    try {
        // Inline chunks of a description run as code, so the description is read like a script:
        // from the search paths only, never from the download cache.
        std::istringstream text(
            g_resources.readFileContents(moduleFile, ResourceManager::FileSource::SearchPathsOnly));
        const QMMLDocumentPtr document = QMMLDocument::parse(text, g_resources.resolvePath(moduleFile));
        const QMMLNodePtr moduleNode = document->at("Module");
        const std::string name = moduleNode->at("name")->value<std::string>();

        if (ModulePtr module = getModule(name)) {
            module->discover(moduleNode);
            return module;
        }

        auto module = std::make_shared<Module>(name);
        module->discover(moduleNode);
        m_modules.push_back(module);
        return module;
    } catch (const stdext::exception& e) {
        g_logger.error(fmt::format(DiscoverFailed, moduleFile, e.what()));
        return nullptr;
    }
}

void ModuleManager::autoLoadModules(int maxPriority)
{
    // A load may discover modules and so change the order; walk a copy.
    const auto autoLoadModules = m_autoLoadModules;
    for (const auto& [priority, module] : autoLoadModules) {
        if (priority > maxPriority)
            break;
        module->load();
    }
}

void ModuleManager::ensureModuleLoaded(std::string_view name)
{
    const ModulePtr module = getModule(name);
    if (!module || !module->load())
        g_logger.fatal(fmt::format(EnsureFailed, name));
}

void ModuleManager::unloadModules()
{
    for (const ModulePtr& module : getModules())
        module->unload();
}

void ModuleManager::reloadModules()
{
    std::list<ModulePtr> toLoad;
    for (int pass = 0; pass < 10; ++pass) {
        for (const ModulePtr& module : getModules()) {
            if (module->isLoaded() && module->canReload()) {
                module->unload();
                toLoad.push_front(module);
            }
        }
    }
    for (const ModulePtr& module : toLoad)
        module->load();
}

void ModuleManager::clear()
{
    if (m_reloadCycle) {
        m_reloadCycle->cancel();
        m_reloadCycle.reset();
    }
    m_reloadEnabled = false;
    // A scan still running reads the file system, which the shut-down closes next.
    while (scanPending())
        std::this_thread::yield();
    m_modules.clear();
    m_autoLoadModules.clear();
    m_currentModule.reset();
}

ModulePtr ModuleManager::getModule(std::string_view name) const
{
    for (const ModulePtr& module : m_modules) {
        if (module->getName() == name)
            return module;
    }
    return nullptr;
}

void ModuleManager::updateModuleLoadOrder(const ModulePtr& module)
{
    if (const auto it = std::find(m_modules.begin(), m_modules.end(), module); it != m_modules.end())
        m_modules.erase(it);
    if (module->isLoaded())
        m_modules.push_front(module);
    else
        m_modules.push_back(module);
}

void ModuleManager::enableAutoReload()
{
    if (m_reloadEnabled)
        return;
    // The window title becomes the application's name followed by LiveReloadTitleSuffix; that
    // call joins here when the platform window lands.
    m_reloadEnabled = true;

    std::vector<ModuleData> watched;
    for (const ModulePtr& module : getModules()) {
        if (!module->isReloadable())
            continue;

        ModuleData data{module, {}};
        for (const std::string& file : g_resources.listDirectoryFiles("/" + module->getName(), true, false, true)) {
            struct stat status
            {
            };
            if (::stat(g_resources.getRealPath(file).c_str(), &status) == 0 && status.st_mtime > 0)
                data.files.push_back(std::make_shared<FileInfo>(FileInfo{file, static_cast<int64_t>(status.st_mtime)}));
        }

        if (data.files.empty())
            g_logger.warning(std::string(NoFilesToWatch) + module->getName() + ")");
        else
            watched.push_back(std::move(data));
    }

    m_reloadCycle = g_dispatcher.cycleEvent(
        [watched = std::move(watched)] {
            if (scanPending().exchange(true))
                return;
            std::vector<ScannedModule> scanned;
            scanned.reserve(watched.size());
            for (const ModuleData& data : watched)
                scanned.push_back({data.module, data.files});
            g_asyncDispatcher.detach([scanned = std::move(scanned)] { scanWatchedFiles(scanned); });
        },
        AutoReloadPeriod);
}
