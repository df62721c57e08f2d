#pragma once

#include "game/assets/ThingCategory.h"
#include "game/world/declarations.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The registry of attached-effect templates, g_attachedEffects: scripts register an effect once
// by id (usually at start-up) and configure the returned template; every use gets a fresh clone
// of it. Logic thread only. Failures are logged at error level and answered with null.
class AttachedEffectManager
{
public:
    static constexpr std::string_view AlreadyRegisteredByThing =
        "AttachedEffectManager::registerByThing({}, {}): has already been registered.";
    static constexpr std::string_view AlreadyRegisteredByImage =
        "AttachedEffectManager::registerByImage({}, {}): has already been registered.";
    static constexpr std::string_view TextureNotFound =
        "AttachedEffectManager::registerByImage({}, {}): Texture({}) not found.";
    static constexpr std::string_view NotFound = "AttachedEffectManager::getById({}): not found.";
    static constexpr std::string_view InvalidThing = "AttachedEffectManager::getById({}): invalid thing with id {}.";

    // A clone of the template; null for an unregistered id or a thing id no longer in range.
    AttachedEffectManager();
    ~AttachedEffectManager();

    AttachedEffectPtr getById(uint16_t id);
    // A new template showing the thing type (not checked here), stored under `id`.
    AttachedEffectPtr registerByThing(uint16_t id, const std::string& name, uint16_t thingId,
                                      ThingCategory category);
    // A new template showing the image at `path` (".png" added when it has no extension); null
    // when the file is missing. The texture is loaded by the clones.
    AttachedEffectPtr registerByImage(uint16_t id, const std::string& name, const std::string& path, bool smooth);
    // Drops the template; clones in use stay.
    void remove(uint16_t id);
    void clear();

    size_t size() const;

private:
    // The templates by id (a hash table, in the source file).
    struct Templates;
    std::unique_ptr<Templates> m_effects;
};

extern AttachedEffectManager g_attachedEffects;
