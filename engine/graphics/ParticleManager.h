#pragma once

#include "engine/graphics/declarations.h"

#include <absl/container/flat_hash_map.h>

#include <list>
#include <string>
#include <string_view>

// g_particles: the particle types and effect types read from particle files ("qmps"), and the
// running effects, advanced by one fixed-step update per logic-loop iteration (poll). Imports,
// creation, removal, the step and terminate run on the thread that runs scripts and the logic loop,
// so nothing here takes a lock; effects are drawn by the pool-preparing threads between steps.
class ParticleManager
{
public:
    using EffectTypeMap = absl::flat_hash_map<std::string, ParticleEffectTypePtr>;
    using ParticleTypeMap = absl::flat_hash_map<std::string, ParticleTypePtr>;

    static constexpr std::string_view LoadFailed = "could not load particles file {}: {}";
    static constexpr std::string_view CreateFailed = "failed to create effect '{}': {}";
    static constexpr std::string_view EffectTypeNotFound = "effect type not found";

    // Registers the types of a particle file (".qmps" is added when missing), replacing types of
    // the same names. On an error logs it and answers false; types of earlier blocks stay.
    bool importParticle(std::string file);
    // A new effect of the named type, already running; null after logging why it failed.
    ParticleEffectPtr createEffect(const std::string& name);
    // Stops simulating `effect`: every entry of the running list that holds it goes.
    void removeEffect(const ParticleEffectPtr& effect);
    // Empties the running list, then both registries.
    void terminate();

    // The particle step of the logic loop: effects without systems leave the running list, the
    // others advance their systems.
    void poll();

    const EffectTypeMap& getEffectsTypes() const { return m_effectsTypes; }
    const ParticleTypeMap& getParticleTypes() const { return m_particleTypes; }
    ParticleTypePtr getParticleType(const std::string& name) const;
    const std::list<ParticleEffectPtr>& getEffects() const { return m_effects; }

private:
    std::list<ParticleEffectPtr> m_effects;
    EffectTypeMap m_effectsTypes;
    ParticleTypeMap m_particleTypes;
};

extern ParticleManager g_particles;
