/*
 * Keeps one configured effect per id in a hash table and answers lookups with copies of it. The
 * two register functions refuse an id already in use, then store a new effect and return that same
 * object, so settings the caller makes on it reach every clone taken later. Lookup checks the
 * thing id again before cloning, because registration by thing accepts it unchecked.
 */
#include "game/world/AttachedEffectManager.h"

#include "engine/core/Logger.h"
#include "engine/resources/ResourceManager.h"
#include "game/assets/ThingTypeManager.h"
#include "game/world/AttachedEffect.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/core.h>

AttachedEffectManager g_attachedEffects;

struct AttachedEffectManager::Templates : absl::flat_hash_map<uint16_t, AttachedEffectPtr>
{};

AttachedEffectManager::AttachedEffectManager() : m_effects(std::make_unique<Templates>()) {}
// Defined here because unique_ptr can delete Templates only where the type is complete.
AttachedEffectManager::~AttachedEffectManager() = default;

size_t AttachedEffectManager::size() const { return m_effects->size(); }

AttachedEffectPtr AttachedEffectManager::getById(uint16_t id)
{
    const auto it = m_effects->find(id);
    if (it == m_effects->end()) {
        g_logger.error(fmt::runtime(NotFound), id);
        return nullptr;
    }
    // Thing id 0, which registerByImage leaves in place, skips the range check. The category is
    // tested before its list is fetched; with a list of 100 entries, ids 1 to 99 pass.
    const AttachedEffect& effect = *it->second;
    // The thing types may have been reloaded since the template was made.
    if (effect.getThingId() != 0 &&
        (effect.getCategory() >= ThingCategory::Invalid ||
         effect.getThingId() >= g_things.getThingTypes(effect.getCategory()).size())) {
        g_logger.error(fmt::runtime(InvalidThing), id, effect.getThingId());
        return nullptr;
    }
    return it->second->clone();
}

AttachedEffectPtr AttachedEffectManager::registerByThing(uint16_t id, const std::string& name, uint16_t thingId,
                                                         ThingCategory category)
{
    if (m_effects->contains(id)) {
        g_logger.error(fmt::runtime(AlreadyRegisteredByThing), id, name);
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->setId(id);
    effect->setName(name);
    effect->setThing(thingId, category);
    m_effects->emplace(id, effect);
    return effect;
}

AttachedEffectPtr AttachedEffectManager::registerByImage(uint16_t id, const std::string& name, const std::string& path,
                                                         bool smooth)
{
    if (m_effects->contains(id)) {
        g_logger.error(fmt::runtime(AlreadyRegisteredByImage), id, name);
        return nullptr;
    }
    // The resolved name serves only the existence check; the template stores the path as it was
    // passed in.
    const std::string file = ResourceManager::guessFilePath(g_resources.resolvePath(path), "png");
    if (!g_resources.fileExists(file)) {
        g_logger.error(fmt::runtime(TextureNotFound), id, name, path);
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->setId(id);
    effect->setName(name);
    effect->setTexturePath(path);
    effect->setSmooth(smooth);
    m_effects->emplace(id, effect);
    return effect;
}

void AttachedEffectManager::remove(uint16_t id)
{
    // An unknown id is ignored without a log line, and a removed id can be registered again.
    m_effects->erase(id);
}

void AttachedEffectManager::clear()
{
    m_effects->clear();
}
