/*
 * Gives the catalogue loaders their shared steps: walking the index, taking a checked file name
 * from an entry, and parsing a file into a protobuf message. Failures leave as exceptions, so a
 * caller gets no status to test.
 */
#include "game/assets/CatalogueIndex.h"

#include "engine/core/Exception.h"
#include "engine/resources/CatalogueIndexWalk.h"
#include "engine/resources/ResourceManager.h"
#include "game/assets/ThingTypeManager.h"

#include <fmt/core.h>
#include <google/protobuf/message_lite.h>

#include <nlohmann/json.hpp>

namespace catalogueindex {

void forEachEntry(const std::string& dir, const std::function<void(const nlohmann::json& entry, const std::string& type)>& visit)
{
    catalogueindexwalk::forEachEntry(dir + "catalog-content", visit);
}

std::string safeFile(const nlohmann::json& entry)
{
    std::string file = entry.at("file").get<std::string>();
    // The message is a format string known only at run time; the rejected name is its argument, so
    // braces in the name print literally.
    if (!ThingTypeManager::isSafeCatalogueFileName(file))
        throw stdext::exception(fmt::format(fmt::runtime(ThingTypeManager::UnsafeFileName), file));
    return file;
}

void parseFile(const std::string& file, google::protobuf::MessageLite& message, const char* parseError)
{
    // Parsed from the bytes themselves: no copy into a stream and no stream adapter between.
    if (!message.ParseFromString(g_resources.readFileContents(file)))
        throw stdext::exception(parseError);
}

} // namespace catalogueindex
