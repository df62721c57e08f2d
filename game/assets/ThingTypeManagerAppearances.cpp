// The asset-catalogue loader of ThingTypeManager: the JSON index, the sprite sheets it lists and the
// appearances file, or in hybrid mode the appearances flags merged into the legacy item types.
#include "game/assets/ThingTypeManager.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/resources/ResourceManager.h"
#include "game/assets/CatalogueIndex.h"
#include "game/assets/SessionSeam.h"
#include "game/assets/SpriteAppearances.h"
#include "game/assets/ThingType.h"

#include "schemas/appearances.pb.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace appearances = quillmar::protobuf::appearances;

namespace {

constexpr uint32_t MaxThingId = 65535;

appearances::Appearances parseAppearances(const std::string& file, const char* parseError)
{
    appearances::Appearances message;
    catalogueindex::parseFile(file, message, parseError);
    return message;
}

} // namespace

bool ThingTypeManager::isSafeCatalogueFileName(std::string_view name)
{
    return !name.empty() && name.front() != '/' && name.find("..") == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool ThingTypeManager::loadAppearances(const std::string& dir)
{
    ++m_listsRevision;
    try {
        if (SessionSeam::current().getFeature(Qmr::GameFeature::HybridAssets))
            mergeHybridFlags(dir);
        else
            loadCatalogue(dir);
        return true;
    } catch (const std::exception& e) {
        g_logger.error(fmt::format(fmt::runtime(AppearancesFailed), dir, e.what()));
        return false;
    }
}

void ThingTypeManager::loadCatalogue(const std::string& dir)
{
    // Texture jobs read the sheets being replaced.
    ThingType::waitForTextureJobs();
    g_spriteAppearances.unload();

    std::string appearancesFile;
    int maxLastId = 0;
    catalogueindex::forEachEntry(dir, [&](const nlohmann::json& entry, const std::string& type) {
        if (type == "appearances") {
            appearancesFile = catalogueindex::safeFile(entry);
        } else if (type == "sprite") {
            std::string file = entry.at("file").get<std::string>();
            const int spriteType = entry.at("spritetype").get<int>();
            const int firstId = entry.at("firstspriteid").get<int>();
            int lastId = entry.at("lastspriteid").get<int>();
            if (!isSafeCatalogueFileName(file)) {
                g_logger.error(fmt::format(fmt::runtime(UnsafeSheetName), file));
                return;
            }
            const int capacity = SpriteSheet::getCapacity(spriteType);
            const int last = firstId + capacity - 1;
            if (last < lastId) {
                g_logger.debug(fmt::format(fmt::runtime(SheetClamped), file, lastId, last, last));
                lastId = last;
            }
            maxLastId = std::max(maxLastId, lastId);
            g_spriteAppearances.addSheet(std::make_shared<SpriteSheet>(firstId, lastId, spriteType, std::move(file)));
        }
    });
    g_spriteAppearances.setSpritesCount(maxLastId + 1);
    g_spriteAppearances.setPath(dir);

    const appearances::Appearances message = parseAppearances(
        g_resources.resolvePath(fmt::format("{}{}", dir, appearancesFile)), "Couldn't parse appearances lib.");

    const std::array lists = {&message.object(), &message.outfit(), &message.effect(), &message.missile()};
    int category = 0;
    for (const auto* list : lists) {
        const auto thingCategory = static_cast<ThingCategory>(category);
        uint32_t maxId = 0;
        for (const appearances::Appearance& appearance : *list)
            if (appearance.id() <= MaxThingId)
                maxId = std::max(maxId, appearance.id());

        std::vector<ThingTypePtr>& types = m_thingTypes[static_cast<size_t>(category)];
        types.assign(size_t(maxId) + 1, m_nullThingType);
        for (const appearances::Appearance& appearance : *list) {
            // A larger id would wrap onto another type's slot, even the null type's.
            if (appearance.id() > MaxThingId) {
                g_logger.error(fmt::format(fmt::runtime(IdTooLarge), appearance.id(), category));
                continue;
            }
            auto type = std::make_shared<ThingType>();
            type->setCategory(thingCategory);
            type->setNull(false);
            type->setId(static_cast<uint16_t>(appearance.id()));
            type->setName(appearance.name());
            type->setDescription(appearance.description());
            type->applyAppearanceFlags(appearance.flags());
            type->applyAppearanceFrameGroups(appearance);
            types[appearance.id()] = std::move(type);
        }
        ++category;
    }
    m_datLoaded = true;
}

void ThingTypeManager::mergeHybridFlags(const std::string& dir)
{
    const appearances::Appearances message = parseAppearances(
        g_resources.resolvePath(ResourceManager::guessFilePath(dir, "dat")), "Couldn't parse appearances.dat.");
    std::vector<ThingTypePtr>& items = m_thingTypes[static_cast<size_t>(ThingCategory::Item)];
    for (const appearances::Appearance& object : message.object()) {
        if (object.id() > MaxThingId) {
            g_logger.error(fmt::format(fmt::runtime(IdTooLarge), object.id(), 0));
            continue;
        }
        const uint16_t id = static_cast<uint16_t>(object.id());
        if (id >= items.size()) {
            g_logger.error(fmt::format(fmt::runtime(InvalidThingType), id, 0));
            continue;
        }
        // The shared null type stands in every empty slot: flags merged into it would reach them all.
        if (items[id] && items[id] != m_nullThingType)
            items[id]->applyAppearanceFlags(object.flags());
    }
}
