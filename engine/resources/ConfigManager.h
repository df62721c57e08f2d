#pragma once

#include "engine/resources/declarations.h"

#include <string>
#include <vector>

// The settings files of the program (g_configs): the settings object that the application
// creates at start and saves at shut-down, and the further files scripts load or create. Used on
// the thread that runs scripts; it shares ownership of its Configs with the scripts.
class ConfigManager
{
public:
    // Creates the settings object: an empty document without a file name.
    void init();
    // Saves and releases the settings object, then releases every other file unsaved.
    void terminate();

    const ConfigPtr& getSettings() const { return m_settings; }
    ConfigPtr loadSettings(const std::string& file);
    ConfigPtr get(const std::string& file) const;
    ConfigPtr load(const std::string& file);
    ConfigPtr create(const std::string& file);
    bool unload(const std::string& file);

private:
    ConfigPtr m_settings;
    std::vector<ConfigPtr> m_configs;
};

extern ConfigManager g_configs;
