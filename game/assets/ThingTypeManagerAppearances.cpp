// The asset-catalogue loader of ThingTypeManager: the JSON index, the sprite sheets it lists and the
// appearances file, or in hybrid mode the appearances flags merged into the legacy item types.
#include "game/assets/ThingTypeManager.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/resources/ResourceManager.h"
#include "game/assets/CatalogueIndex.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/SpriteAppearances.h"
#include "game/assets/ThingType.h"

#include "schemas/appearances.pb.h"

#include <fmt/core.h>
#include <google/protobuf/arena.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace appearances = quillmar::protobuf::appearances;

namespace {

constexpr uint32_t MaxThingId = 65535;

// A sheet member taken as a whole number within [low, high] (a fraction is cut toward zero); any
// other number ends the load with SheetNumberOutOfRange, a value that is no number with the JSON
// library's type error.
int sheetNumber(const nlohmann::json& entry, const char* name, const std::string& file, int64_t low, int64_t high)
{
    const nlohmann::json& value = entry.at(name);
    if (!value.is_number())
        return value.get<int>();
    bool inRange = false;
    int64_t number = 0;
    if (value.is_number_unsigned()) {
        const uint64_t unsignedNumber = value.get<uint64_t>();
        inRange = unsignedNumber <= uint64_t(high);
        number = inRange ? int64_t(unsignedNumber) : 0;
    } else if (value.is_number_integer()) {
        number = value.get<int64_t>();
        inRange = number >= low && number <= high;
    } else {
        // Both bounds and their neighbours are exact doubles.
        const double real = value.get<double>();
        inRange = real > double(low - 1) && real < double(high + 1);
        number = inRange ? int64_t(real) : 0;
    }
    if (!inRange)
        throw stdext::exception(
            fmt::format(fmt::runtime(ThingTypeManager::SheetNumberOutOfRange), file, name, value.dump(), low, high));
    return int(number);
}

// The message lives on `arena`: its tens of thousands of parts are made and dropped as a few
// blocks instead of one allocation and one free each.
const appearances::Appearances& parseAppearances(google::protobuf::Arena& arena, const std::string& file,
                                                 const char* parseError)
{
    auto* message = google::protobuf::Arena::CreateMessage<appearances::Appearances>(&arena);
    catalogueindex::parseFile(file, *message, parseError);
    return *message;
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
        if (ProtocolProfile::publishedFeature(Qmr::GameFeature::HybridAssets))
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
            constexpr int64_t Lowest = std::numeric_limits<int32_t>::min();
            constexpr int64_t Highest = std::numeric_limits<int32_t>::max();
            const int spriteType = sheetNumber(entry, "spritetype", file, Lowest, Highest);
            // The sprite count is the largest last id plus one.
            const int firstId = sheetNumber(entry, "firstspriteid", file, Lowest, Highest - 1);
            int lastId = sheetNumber(entry, "lastspriteid", file, Lowest, Highest - 1);
            if (!isSafeCatalogueFileName(file)) {
                g_logger.error(fmt::format(fmt::runtime(UnsafeSheetName), file));
                return;
            }
            const int capacity = SpriteSheet::getCapacity(spriteType);
            const int64_t last = int64_t(firstId) + capacity - 1;
            if (last < lastId) {
                g_logger.debug(fmt::format(fmt::runtime(SheetClamped), file, lastId, last, last));
                lastId = int(last);
            }
            maxLastId = std::max(maxLastId, lastId);
            g_spriteAppearances.addSheet(std::make_shared<SpriteSheet>(firstId, lastId, spriteType, std::move(file)));
        }
    });
    g_spriteAppearances.setSpritesCount(maxLastId + 1);
    g_spriteAppearances.setPath(dir);

    google::protobuf::Arena arena;
    const appearances::Appearances& message = parseAppearances(
        arena, g_resources.resolvePath(fmt::format("{}{}", dir, appearancesFile)), "Couldn't parse appearances lib.");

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
    google::protobuf::Arena arena;
    const appearances::Appearances& message = parseAppearances(
        arena, g_resources.resolvePath(ResourceManager::guessFilePath(dir, "dat")), "Couldn't parse appearances.dat.");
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
