// The legacy thing-type file loader of ThingTypeManager.
#include "game/assets/ThingTypeManager.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/resources/FileStream.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaEvents.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/ThingType.h"

#include <fmt/core.h>

// Reads a binary thing-type file into the per-category lists: a 32-bit signature, one 16-bit last
// id per category, then the records of each category in turn. The stream is read strictly forward,
// so the order of these steps is the file layout. An exception ends the load with false, and the
// records stored before it stay in the lists.
bool ThingTypeManager::loadDat(std::string file)
{
    ++m_listsRevision;
    m_datLoaded = false;
    m_datSignature = 0;
    m_contentRevision = 0;
    try {
        file = g_resources.resolvePath(ResourceManager::guessFilePath(file, "dat"));
        const FileStreamPtr fin = g_resources.openFile(file);
        fin->cache();

        // Taken once, so every record is decoded under the same format.
        const ProtocolProfile profile = ProtocolProfile::current();
        ThingType::DatFormat format;
        format.clientVersion = profile.clientVersion;
        format.signedDisplacement = profile.has(Qmr::GameFeature::SignedDisplacement);
        format.outfitFrameGroups = profile.has(Qmr::GameFeature::OutfitFrameGroups);
        format.timedAnimationPhases = profile.has(Qmr::GameFeature::TimedAnimationPhases);
        format.spriteIdU32 = profile.has(Qmr::GameFeature::DatSpriteIdU32);

        m_datSignature = fin->getU32();
        // The low 16 bits of the signature: 0x12345678 gives 0x5678.
        m_contentRevision = static_cast<uint16_t>(m_datSignature);
        // The stored number is the last id, hence the extra slot: 500 gives slots 0 to 500, all
        // holding the shared null type until a record replaces it.
        for (auto& list : m_thingTypes)
            list.assign(size_t(fin->getU16()) + 1, m_nullThingType);

        for (size_t category = 0; category < CategoryCount; ++category) {
            const auto thingCategory = static_cast<ThingCategory>(category);
            std::vector<ThingTypePtr>& list = m_thingTypes[category];
            // Item ids below 100 are never used.
            const size_t firstId = thingCategory == ThingCategory::Item ? 100 : 1;
            // A size_t counter, since a list may have 65536 slots and a 16-bit id would wrap
            // before reaching the end.
            for (size_t id = firstId; id < list.size(); ++id) {
                auto type = std::make_shared<ThingType>();
                // A record that fails half-read is not stored.
                type->unserializeDat(static_cast<uint16_t>(id), thingCategory, *fin, format);
                list[id] = std::move(type);
            }
        }

        m_datLoaded = true;
        g_lua.callGlobalField("g_things", "onLoadDat", file);
        return true;
    } catch (const std::exception& e) {
        g_logger.error(fmt::format(fmt::runtime(DatFailed), file, e.what()));
        return false;
    }
}
