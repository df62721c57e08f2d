#pragma once

#include "engine/graphics/declarations.h"

#include <vector>

// A running particle effect made from an effect type: its systems, stepped by the particle manager
// on the logic thread and drawn by whoever asked for it, relative to the current pool's origin.
// Held by shared pointer by the manager's running list and by its owner.
class ParticleEffect
{
public:
    explicit ParticleEffect(ParticleEffectTypePtr type) : m_effectType(std::move(type)) {}

    void addSystem(const ParticleSystemPtr& system) { m_systems.push_back(system); }
    // Drops the systems that finished and updates the others.
    void update();
    // Adds every particle to the calling thread's current draw pool, older ones first.
    void render() const;

    bool hasFinished() const { return m_systems.empty(); }
    const std::vector<ParticleSystemPtr>& getSystems() const { return m_systems; }
    const ParticleEffectTypePtr& getEffectType() const { return m_effectType; }

private:
    std::vector<ParticleSystemPtr> m_systems;
    ParticleEffectTypePtr m_effectType;
};
