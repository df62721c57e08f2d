/*
 * Keeps the settings object apart from the list of further files, in which a linear search by file
 * name finds each entry. Configs are shared with their holders, so dropping one here also releases
 * it, which empties it for everyone.
 */
#include "engine/resources/ConfigManager.h"

#include "engine/core/Logger.h"
#include "engine/resources/Config.h"

#include <algorithm>

namespace {
constexpr std::string_view kMissingFileName = "Must provide a configuration file to load.";
}

ConfigManager g_configs;

void ConfigManager::init()
{
    m_settings = std::make_shared<Config>();
}

void ConfigManager::terminate()
{
    // Saving must come before release, which clears the file name that save needs.
    if (m_settings) {
        m_settings->save();
        m_settings->release();
        m_settings.reset();
    }
    for (const auto& config : m_configs)
        config->release();
    m_configs.clear();
}

ConfigPtr ConfigManager::loadSettings(const std::string& file)
{
    if (file.empty()) {
        g_logger.error(kMissingFileName);
        return nullptr;
    }
    if (!m_settings)
        return nullptr;
    // Even a failed load leaves the settings object named after `file`, so a later save goes there
    // unless the existing contents could not be parsed.
    return m_settings->load(file) ? m_settings : nullptr;
}

ConfigPtr ConfigManager::get(const std::string& file) const
{
    const auto found = std::find_if(m_configs.begin(), m_configs.end(),
                                    [&](const ConfigPtr& config) { return config->getFileName() == file; });
    return found == m_configs.end() ? nullptr : *found;
}

ConfigPtr ConfigManager::load(const std::string& file)
{
    if (file.empty()) {
        g_logger.error(kMissingFileName);
        return nullptr;
    }
    if (auto config = get(file))
        return config;
    auto config = std::make_shared<Config>();
    // A failed Config is not listed, so the next call tries the file again.
    if (!config->load(file))
        return nullptr;
    m_configs.push_back(config);
    return config;
}

ConfigPtr ConfigManager::create(const std::string& file)
{
    if (auto config = load(file))
        return config;
    auto config = std::make_shared<Config>();
    // Fails again like the load above, but is needed for what it leaves behind: the file name, and
    // the mark that stops save from overwriting unparsed contents.
    config->load(file);
    // Writes an empty document, unless the file exists with contents it could not parse.
    config->save();
    m_configs.push_back(config);
    return config;
}

bool ConfigManager::unload(const std::string& file)
{
    const auto found = std::find_if(m_configs.begin(), m_configs.end(),
                                    [&](const ConfigPtr& config) { return config->getFileName() == file; });
    if (found == m_configs.end())
        return false;
    if ((*found)->isLoaded())
        (*found)->release();
    m_configs.erase(found);
    return true;
}
