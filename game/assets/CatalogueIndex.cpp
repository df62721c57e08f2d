#include "game/assets/CatalogueIndex.h"

#include "engine/core/Exception.h"
#include "engine/resources/CatalogueIndexWalk.h"
#include "engine/resources/ResourceManager.h"
#include "game/assets/ThingTypeManager.h"

#include <fmt/core.h>
#include <google/protobuf/message_lite.h>

#include <nlohmann/json.hpp>

#include <sstream>

namespace catalogueindex {

void forEachEntry(const std::string& dir, const std::function<void(const nlohmann::json& entry, const std::string& type)>& visit)
{
    catalogueindexwalk::forEachEntry(dir + "catalog-content", visit);
}

std::string safeFile(const nlohmann::json& entry)
{
    std::string file = entry.at("file").get<std::string>();
    if (!ThingTypeManager::isSafeCatalogueFileName(file))
        throw stdext::exception(fmt::format(fmt::runtime(ThingTypeManager::UnsafeFileName), file));
    return file;
}

void parseFile(const std::string& file, google::protobuf::MessageLite& message, const char* parseError)
{
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    g_resources.readFileStream(file, stream);
    // An empty file leaves the stream at its end: an empty message.
    stream.clear();
    if (!message.ParseFromIstream(&stream))
        throw stdext::exception(parseError);
}

} // namespace catalogueindex
