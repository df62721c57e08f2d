// The static data loader of ThingTypeManager: the races of the monsters and bosses.
#include "game/assets/ThingTypeManager.h"

#include "engine/core/Logger.h"
#include "engine/resources/ResourceManager.h"
#include "game/assets/CatalogueIndex.h"

#include "schemas/staticdata.pb.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace staticdata = quillmar::protobuf::staticdata;

namespace {

// Builds the race list from the static data file named in the catalogue index and answers lookups
// by id and by name from it. Monsters are stored before bosses, each with an outfit converted from
// its look. A lookup by id that finds nothing returns this one empty race, so it can always hand
// out a reference.
const RaceType emptyRaceType;

// An item look takes the item alone; a creature look its type, addons and the colours that are set.
Outfit raceOutfit(const staticdata::Outfit& look)
{
    Outfit outfit;
    // A non-zero item wins even when a creature type is set too.
    if (look.lookitem() != 0) {
        outfit.setAuxType(static_cast<uint16_t>(look.lookitem()));
        outfit.setType(0);
        return outfit;
    }
    outfit.setType(static_cast<uint16_t>(look.looktype()));
    outfit.setAddons(static_cast<uint8_t>(look.lookaddons()));
    if (look.has_colors()) {
        // The setters keep index 0 with its white colour.
        outfit.setHead(static_cast<uint8_t>(look.colors().head()));
        outfit.setBody(static_cast<uint8_t>(look.colors().body()));
        outfit.setLegs(static_cast<uint8_t>(look.colors().legs()));
        outfit.setFeet(static_cast<uint8_t>(look.colors().feet()));
    }
    return outfit;
}

// Appends to the list; the boss flag is all that records which bank a race came from.
void loadCreatureBank(std::vector<RaceType>& races, const google::protobuf::RepeatedPtrField<staticdata::Creature>& creatures,
                      bool boss)
{
    for (const staticdata::Creature& creature : creatures)
        races.push_back(RaceType{creature.raceid(), creature.name(), raceOutfit(creature.outfit()), boss});
}

} // namespace

bool ThingTypeManager::loadStaticData(const std::string& dir)
{
    try {
        std::string file;
        // With several staticdata entries the last one wins.
        catalogueindex::forEachEntry(dir, [&file](const nlohmann::json& entry, const std::string& type) {
            if (type == "staticdata")
                file = catalogueindex::safeFile(entry);
        });
        staticdata::Staticdata message;
        catalogueindex::parseFile(g_resources.resolvePath(fmt::format("{}{}", dir, file)), message,
                                  "Couldn't parse staticdata lib.");

        // Cleared only once the new file has parsed, so a failure before this point keeps the
        // previous races.
        m_races.clear();
        m_races.reserve(static_cast<size_t>(message.monsters_size()) + message.bosses_size());
        loadCreatureBank(m_races, message.monsters(), false);
        loadCreatureBank(m_races, message.bosses(), true);
        return true;
    } catch (const std::exception& e) {
        g_logger.error(fmt::format(fmt::runtime(StaticDataFailed), dir, e.what()));
        return false;
    }
}

// Scans in load order, so a monster is found before a boss with the same id. The reference points
// into m_races and does not outlive the next successful load.
const RaceType& ThingTypeManager::getRaceData(uint32_t raceId) const
{
    for (const RaceType& race : m_races)
        if (race.raceId == raceId)
            return race;
    return emptyRaceType;
}

// Matches a case-sensitive part of the name: "rat" finds "pirate" but not "Rat", and an empty text
// finds every race. The results are copies, so a later reload leaves them intact.
std::vector<RaceType> ThingTypeManager::getRacesByName(const std::string& text) const
{
    std::vector<RaceType> found;
    for (const RaceType& race : m_races)
        if (race.name.find(text) != std::string::npos)
            found.push_back(race);
    return found;
}
