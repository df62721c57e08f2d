/*
 * Resolves and parses the whole index first, then gathers its entries and hands them to the
 * visitor one by one. A missing file or a syntax error therefore reaches the caller before
 * anything has been visited.
 */
#include "engine/resources/CatalogueIndexWalk.h"

#include "engine/resources/ResourceManager.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace catalogueindexwalk {

void forEachEntry(const std::string& index,
                  const std::function<void(const nlohmann::json& entry, const std::string& type)>& visit)
{
    const std::string path = g_resources.resolvePath(ResourceManager::guessFilePath(index, "json"));
    const nlohmann::json document = nlohmann::json::parse(g_resources.readFileContents(path));

    std::vector<const nlohmann::json*> entries;
    if (document.is_array() || document.is_object()) {
        for (const auto& entry : document)
            entries.push_back(&entry);
    } else if (!document.is_null()) {
        // A lone scalar becomes the single entry, so it runs into the type error below.
        entries.push_back(&document);
    }
    // Entries before a malformed one have already been visited when the error is thrown.
    for (const nlohmann::json* entry : entries) {
        // Not an object: the library's own type error ends the walk.
        if (!entry->is_object())
            (void)(*entry)["type"];
        const auto type = entry->find("type");
        if (type == entry->end() || !type->is_string())
            continue;
        visit(*entry, type->get<std::string>());
    }
}

} // namespace catalogueindexwalk
