#pragma once

#include "game/assets/RaceType.h"
#include "game/assets/ThingAttr.h"
#include "game/assets/ThingCategory.h"
#include "game/assets/declarations.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The catalogue of thing types: per category a list indexed by thing id, every slot holding a
// record (the null thing type where no loader put one). Loaders and lookups run on the logic thread
// (the main thread during start-up and shut-down); nothing is locked. The one instance is g_things.
class ThingTypeManager
{
public:
    static constexpr std::string_view InvalidThingType = "invalid thing type client id {} in category {}";
    static constexpr std::string_view InvalidCategory = "invalid thing type category {}";
    static constexpr std::string_view AppearancesFailed = "Failed to load '{}' (Appearances): {}";
    static constexpr std::string_view SheetClamped =
        "Sprite sheet '{}' lastspriteid {} exceeds capacity {}, clamping to {}";
    static constexpr std::string_view IdTooLarge = "Appearance id {} in category {} is above 65535; skipped";
    static constexpr std::string_view UnsafeFileName = "unsafe file name '{}' in the catalogue index";
    static constexpr std::string_view UnsafeSheetName = "Sprite sheet with unsafe file name '{}' skipped";
    // A number of a sheet entry that is no whole number in the given range (file, member, value as
    // written, lowest, highest) ends the load.
    static constexpr std::string_view SheetNumberOutOfRange =
        "Sprite sheet '{}': {} {} is out of range ({} to {})";
    static constexpr std::string_view QmmlFailed = "Failed to read dat qmml '{}': {}'";
    static constexpr std::string_view InvalidQmmlCategory = "not a valid thing category";
    static constexpr std::string_view DatFailed = "Failed to read dat '{}': {}'";
    static constexpr std::string_view StaticDataFailed = "Failed to load '{}' (StaticData): {}";

    // Makes the null thing type and gives every category just that record at index 0.
    void init();
    // Empties the lists and the races and drops the null thing type.
    void terminate();

    // The stored record, or after an error line the null thing type for an unknown id or category.
    // The hit is inline: the map and the world objects look a type up for every thing they meet.
    const ThingTypePtr& getThingType(uint16_t id, ThingCategory category) const
    {
        const ThingTypePtr* found = find(id, category);
        return found ? *found : missing(id, category);
    }
    // The same as a plain pointer; null after the error line.
    ThingType* getRawThingType(uint16_t id, ThingCategory category) const
    {
        const ThingTypePtr* found = find(id, category);
        return found ? found->get() : (missing(id, category), nullptr);
    }
    // A category's list; throws stdext::exception for a category above 3.
    const std::vector<ThingTypePtr>& getThingTypes(ThingCategory category) const;
    // The category's records (in id order) whose flags hold the bit of `attr`; throws like
    // getThingTypes for a category above 3.
    std::vector<ThingTypePtr> findThingTypeByAttr(ThingAttr attr, ThingCategory category) const;

    const ThingTypePtr& getNullThingType() const { return m_nullThingType; }
    bool isDatLoaded() const { return m_datLoaded; }
    uint32_t getDatSignature() const { return m_datSignature; }
    uint16_t getContentRevision() const { return m_contentRevision; }
    // Changes whenever a loader (or init, terminate) has taken a list to change it: for a holder of
    // a look that found no type, which tries again only when the catalogue may hold it now.
    uint32_t getListsRevision() const { return m_listsRevision; }

    // Loads the asset catalogue in the directory `dir` (a virtual path ending in "/"): the index,
    // the sprite sheets it lists and the appearances file. With the hybrid-assets feature on, only
    // the flags of the appearances file's objects are merged into the loaded item types. False after
    // a logged failure; what was replaced before the failure stays.
    bool loadAppearances(const std::string& dir);

    // Loads the legacy thing-type file (".dat" is added when missing) in the layout that the
    // session's client version and features give, replacing all four lists, and raises "onLoadDat"
    // on "g_things" with the resolved name. False after a logged failure; the records read before
    // it stay, every other slot holds the null thing type and isDatLoaded() is false.
    bool loadDat(std::string file);

    // Loads the static data file that the catalogue index in `dir` names (the last "staticdata"
    // entry; a relative name inside the directory) and replaces the races: the monsters, then the
    // bosses, in file order. False after a logged failure; the races stay as they were.
    bool loadStaticData(const std::string& dir);
    // The first race with the id, else the empty race (id 0, no name).
    const RaceType& getRaceData(uint32_t raceId) const;
    // Copies of the races whose name holds `text` (case-sensitive); all of them for "".
    std::vector<RaceType> getRacesByName(const std::string& text) const;
    const std::vector<RaceType>& getRaces() const { return m_races; }

    // Reads the thing-type override file (".qmml" is added when missing): per category block, per
    // thing id, the opacity, the image that replaces the first phase's sprites (its path kept as
    // written, read through the resource search path) and the full-ground flag (cleared by true,
    // set by false, as existing files expect). Unknown keys are ignored, and so are the slots
    // without a record, which share the null type. False after a logged failure; what earlier
    // nodes changed stays.
    bool loadQmml(const std::string& file);

    // Whether a file name read from a catalogue index ("file" values) may be joined to the index's
    // directory: a relative name without "..", a leading "/", a "\" or a NUL.
    static bool isSafeCatalogueFileName(std::string_view name);

    // What the loaders change: a category's whole list and the loaded file's identity.
    std::vector<ThingTypePtr>& thingTypes(ThingCategory category);
    void setDatLoaded(bool loaded) { m_datLoaded = loaded; }
    void setDatSignature(uint32_t signature) { m_datSignature = signature; }
    void setContentRevision(uint16_t revision) { m_contentRevision = revision; }

private:
    // The slot of the id, or null.
    const ThingTypePtr* find(uint16_t id, ThingCategory category) const
    {
        if (category >= ThingCategory::Invalid)
            return nullptr;
        const auto& list = m_thingTypes[static_cast<size_t>(category)];
        return id < list.size() ? &list[id] : nullptr;
    }
    // Logs the unknown id and answers the null thing type.
    const ThingTypePtr& missing(uint16_t id, ThingCategory category) const;
    void loadCatalogue(const std::string& dir);
    void mergeHybridFlags(const std::string& dir);

    static constexpr size_t CategoryCount = static_cast<size_t>(ThingCategory::Invalid);

    std::array<std::vector<ThingTypePtr>, CategoryCount> m_thingTypes;
    std::vector<RaceType> m_races;
    ThingTypePtr m_nullThingType;
    bool m_datLoaded = false;
    uint32_t m_datSignature = 0;
    uint16_t m_contentRevision = 0;
    uint32_t m_listsRevision = 0;
};

extern ThingTypeManager g_things;
