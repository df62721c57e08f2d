/*
 * Publishes the resource subsystem to Lua as three singleton tables, g_configs, g_crypt and
 * g_resources, and one class, Config. Each function registers its table or class first and then
 * adds the entries to it. Calls on the singletons run on the global C++ objects, while Config
 * methods run on the instance a script holds. The functions share no state but g_lua, and the
 * quoted names are what scripts call, so renaming one breaks scripts without a compile error.
 */
#include "engine/resources/ResourcesLuaBindings.h"

#include "engine/resources/Config.h"
#include "engine/resources/ConfigManager.h"
#include "engine/resources/Crypt.h"
#include "engine/resources/QMMLNodeLuaValues.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaBinder.h"

namespace resourcebindings {

// The entries are bound to the one global g_configs, so what a script loads or unloads through
// this table is what C++ code using that object sees too.
void registerConfigManager()
{
    g_lua.registerSingletonClass("g_configs");
    g_lua.bindSingletonFunction("g_configs", "getSettings", &ConfigManager::getSettings, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "get", &ConfigManager::get, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "loadSettings", &ConfigManager::loadSettings, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "load", &ConfigManager::load, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "unload", &ConfigManager::unload, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "create", &ConfigManager::create, &g_configs);
}

// Crypt::crc32 is not bound here; scripts get CRC-32 texts through the checksum functions of
// g_resources instead.
void registerCrypt()
{
    // One constant serves the registration and every entry, so they cannot drift apart through a
    // misspelt table name.
    constexpr std::string_view table = "g_crypt";
    g_lua.registerSingletonClass(table);
    g_lua.bindSingletonFunction(table, "genUUID", &Crypt::genUUID, &g_crypt);
    g_lua.bindSingletonFunction(table, "setMachineUUID", &Crypt::setMachineUUID, &g_crypt);
    g_lua.bindSingletonFunction(table, "getMachineUUID", &Crypt::getMachineUUID, &g_crypt);
    g_lua.bindSingletonFunction(table, "encrypt", &Crypt::encrypt, &g_crypt);
    g_lua.bindSingletonFunction(table, "decrypt", &Crypt::decrypt, &g_crypt);
    g_lua.bindSingletonFunction(table, "rsaSetPublicKey", &Crypt::rsaSetPublicKey, &g_crypt);
    g_lua.bindSingletonFunction(table, "rsaSetPrivateKey", &Crypt::rsaSetPrivateKey, &g_crypt);
    g_lua.bindSingletonFunction(table, "rsaGetSize", &Crypt::rsaGetSize, &g_crypt);
}

// Exposes the file operations, but not the wiring between subsystems: the setters for the script
// directory, draw pool query, download lookup and application names, and the script hooks, stay
// C++ only. Changes to search paths made here run on the script's thread, as the manager requires.
void registerResourceManager()
{
    constexpr std::string_view table = "g_resources";
    g_lua.registerSingletonClass(table);
    // A member function pointer carries no default arguments, so `pushFront = false` in the
    // declaration does not take effect through this binding. The same holds for the other bound
    // methods with defaults, such as setWriteDir and listDirectoryFiles.
    g_lua.bindSingletonFunction(table, "addSearchPath", &ResourceManager::addSearchPath, &g_resources);
    g_lua.bindSingletonFunction(table, "setupUserWriteDir", &ResourceManager::setupUserWriteDir, &g_resources);
    g_lua.bindSingletonFunction(table, "setWriteDir", &ResourceManager::setWriteDir, &g_resources);
    g_lua.bindSingletonFunction(table, "searchAndAddPackages", &ResourceManager::searchAndAddPackages, &g_resources);
    g_lua.bindSingletonFunction(table, "removeSearchPath", &ResourceManager::removeSearchPath, &g_resources);
    g_lua.bindSingletonFunction(table, "fileExists", &ResourceManager::fileExists, &g_resources);
    g_lua.bindSingletonFunction(table, "directoryExists", &ResourceManager::directoryExists, &g_resources);
    g_lua.bindSingletonFunction(table, "getRealDir", &ResourceManager::getRealDir, &g_resources);
    g_lua.bindSingletonFunction(table, "getWorkDir", &ResourceManager::getWorkDir, &g_resources);
    g_lua.bindSingletonFunction(table, "getUserDir", &ResourceManager::getUserDir, &g_resources);
    g_lua.bindSingletonFunction(table, "getWriteDir", &ResourceManager::getWriteDir, &g_resources);
    g_lua.bindSingletonFunction(table, "getSearchPaths", &ResourceManager::getSearchPaths, &g_resources);
    g_lua.bindSingletonFunction(table, "getRealPath", &ResourceManager::getRealPath, &g_resources);
    g_lua.bindSingletonFunction(table, "listDirectoryFiles", &ResourceManager::listDirectoryFiles, &g_resources);
    g_lua.bindSingletonFunction(table, "getDirectoryFiles", &ResourceManager::getDirectoryFiles, &g_resources);
    // The bound signature includes the FileSource parameter, whose enumerators are AnySource, 0,
    // and SearchPathsOnly, 1.
    g_lua.bindSingletonFunction(table, "readFileContents", &ResourceManager::readFileContents, &g_resources);
    // Only the whole-text form is offered. writeFileBuffer takes a raw pointer and a separate
    // size, and stays with C++ callers.
    g_lua.bindSingletonFunction(table, "writeFileContents", &ResourceManager::writeFileContents, &g_resources);
    // These are static methods, so their addresses are ordinary function pointers with no object
    // to bind. They are wrapped with bind_fun and placed in the same table, and scripts find them
    // beside the instance methods.
    g_lua.registerClassMemberFunction(table, "guessFilePath", luabinder::bind_fun(&ResourceManager::guessFilePath));
    g_lua.registerClassMemberFunction(table, "isFileType", luabinder::bind_fun(&ResourceManager::isFileType));
    g_lua.registerClassMemberFunction(table, "getFileName", luabinder::bind_fun(&ResourceManager::getFileName));
    g_lua.bindSingletonFunction(table, "getFileTime", &ResourceManager::getFileTime, &g_resources);
    g_lua.bindSingletonFunction(table, "makeDir", &ResourceManager::makeDir, &g_resources);
    g_lua.bindSingletonFunction(table, "deleteFile", &ResourceManager::deleteFile, &g_resources);
    g_lua.bindSingletonFunction(table, "resolvePath", &ResourceManager::resolvePath, &g_resources);
    // Forwards to cachedChecksum, so repeated calls for an unchanged file can be answered without
    // reading it again.
    g_lua.bindSingletonFunction(table, "fileChecksum", &ResourceManager::fileChecksum, &g_resources);
    g_lua.bindSingletonFunction(table, "filesChecksums", &ResourceManager::filesChecksums, &g_resources);
    g_lua.bindSingletonFunction(table, "selfChecksum", &ResourceManager::selfChecksum, &g_resources);
    // Takes a map from file name to expected checksum. The installation runs inside the call, and
    // the write directory has been restored by the time the script continues.
    g_lua.bindSingletonFunction(table, "updateFiles", &ResourceManager::updateFiles, &g_resources);
    g_lua.bindSingletonFunction(table, "updateExecutable", &ResourceManager::updateExecutable, &g_resources);
    // Also static. The two work on values in memory: a map from name to contents goes in and one
    // string comes out, and decompressArchive takes such a string and returns a map.
    g_lua.registerClassMemberFunction(table, "createArchive", luabinder::bind_fun(&ResourceManager::createArchive));
    g_lua.registerClassMemberFunction(table, "decompressArchive",
                                      luabinder::bind_fun(&ResourceManager::decompressArchive));
}

// Unlike the tables above, this is registered by C++ type with no global object passed, since
// there can be many Config objects.
void registerConfigClass()
{
    g_lua.registerClass<Config>();
    g_lua.bindClassMemberFunction<Config>("save", &Config::save);
    g_lua.bindClassMemberFunction<Config>("setValue", &Config::setValue);
    g_lua.bindClassMemberFunction<Config>("setList", &Config::setList);
    g_lua.bindClassMemberFunction<Config>("getValue", &Config::getValue);
    g_lua.bindClassMemberFunction<Config>("getList", &Config::getList);
    g_lua.bindClassMemberFunction<Config>("exists", &Config::exists);
    g_lua.bindClassMemberFunction<Config>("remove", &Config::remove);
    g_lua.bindClassMemberFunction<Config>("setNode", &Config::setNode);
    g_lua.bindClassMemberFunction<Config>("getNode", &Config::getNode);
    g_lua.bindClassMemberFunction<Config>("getNodeSize", &Config::getNodeSize);
    g_lua.bindClassMemberFunction<Config>("getOrCreateNode", &Config::getOrCreateNode);
    g_lua.bindClassMemberFunction<Config>("mergeNode", &Config::mergeNode);
    g_lua.bindClassMemberFunction<Config>("getFileName", &Config::getFileName);
    g_lua.bindClassMemberFunction<Config>("clear", &Config::clear);
}

} // namespace resourcebindings
