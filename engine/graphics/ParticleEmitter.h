#pragma once

#include "engine/core/Point.h"
#include "engine/graphics/declarations.h"
#include "engine/resources/declarations.h"

#include <string_view>

// Spawns bursts of particles of one type into its system: an "Emitter" block of an effect. Made
// when an effect is created and stepped with its system on the logic thread; owned by the system.
class ParticleEmitter
{
public:
    static constexpr std::string_view MissingParticleType = "emitter didn't provide a valid particle type";

    // Applies the block's keys; "particle-type" names a type of `g_particles`. Throws
    // MissingParticleType when no registered type is named, and the cast errors of bad values.
    void load(const QMMLNodePtr& node);

    // Ages the emitter by `dt` and appends the particles of every burst that came due to `system`.
    void update(float dt, ParticleSystem& system);

    const Point& getPosition() const { return m_position; }
    float getDuration() const { return m_duration; }
    float getDelay() const { return m_delay; }
    float getBurstRate() const { return m_burstRate; }
    int getBurstCount() const { return m_burstCount; }
    const ParticleTypePtr& getParticleType() const { return m_particleType; }
    bool hasFinished() const { return m_finished; }

private:
    void burst(ParticleSystem& system) const;

    Point m_position;
    float m_duration = -1;
    float m_delay = 0;
    float m_elapsedTime = 0;
    float m_burstRate = 1;
    int m_currentBurst = 0;
    int m_burstCount = 32;
    bool m_finished = false;
    bool m_active = false;
    ParticleTypePtr m_particleType;
};
