#pragma once

#include "engine/graphics/declarations.h"

#include <list>
#include <memory>

// One system of a running effect: its emitters, its affectors and the live particles, advanced in
// fixed steps that follow the frame clock. Stepped on the logic thread; drawn by the pool-preparing
// threads between steps. Owned by its effect.
class ParticleSystem : public std::enable_shared_from_this<ParticleSystem>
{
public:
    // The simulated time of one step, in seconds.
    static constexpr float StepSeconds = 0.0166f;

    // The last update time starts at the frame clock's seconds now.
    ParticleSystem();

    void addEmitter(const ParticleEmitterPtr& emitter) { m_emitters.push_back(emitter); }
    void addAffector(const ParticleAffectorPtr& affector) { m_affectors.push_back(affector); }
    void addParticle(const ParticlePtr& particle) { m_particles.push_back(particle); }

    // Runs as many whole steps as the clock passed since the last update and keeps the remainder.
    // A system with neither particles nor emitters finishes instead.
    void update();

    const std::list<ParticlePtr>& getParticles() const { return m_particles; }
    const std::list<ParticleEmitterPtr>& getEmitters() const { return m_emitters; }
    const std::list<ParticleAffectorPtr>& getAffectors() const { return m_affectors; }
    float getLastUpdateTime() const { return m_lastUpdateTime; }
    bool hasFinished() const { return m_finished; }

private:
    void step();

    bool m_finished = false;
    float m_lastUpdateTime;
    std::list<ParticlePtr> m_particles;
    std::list<ParticleEmitterPtr> m_emitters;
    std::list<ParticleAffectorPtr> m_affectors;
};
