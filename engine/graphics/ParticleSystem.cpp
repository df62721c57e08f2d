/*
 * Converts frame clock time into whole fixed steps for one particle system. update decides how
 * many steps are due, and step runs emitters first, then affectors, then particles, so new
 * particles already feel the affectors.
 */
#include "engine/graphics/ParticleSystem.h"

#include "engine/core/Clock.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Particle.h"
#include "engine/graphics/ParticleAffector.h"
#include "engine/graphics/ParticleEmitter.h"

#include <cmath>

ParticleSystem::ParticleSystem() : m_lastUpdateTime(g_clock.seconds()) {}

void ParticleSystem::update()
{
    const float now = g_clock.seconds();
    const float elapsed = now - m_lastUpdateTime;
    // m_lastUpdateTime stays untouched here, so short frames add up until a full step is due.
    if (elapsed < StepSeconds)
        return;

    // Affectors alone do not keep a system alive.
    if (m_particles.empty() && m_emitters.empty()) {
        m_finished = true;
        return;
    }

    // The remainder is carried, so simulated time follows the clock without drift.
    m_lastUpdateTime = now - std::fmod(elapsed, StepSeconds);
    // With 0.04 s elapsed, 0.04 / 0.0166 is about 2.4: two steps run and about 0.0068 s is carried
    // over.
    const int steps = static_cast<int>(std::floor(elapsed / StepSeconds));
    for (int i = 0; i < steps; ++i)
        step();

    g_drawPool.repaint(DrawPoolType::Foreground);
}

void ParticleSystem::step()
{
    for (auto it = m_emitters.begin(); it != m_emitters.end();) {
        // An emitter that finishes during its update is erased at the start of the next step.
        if ((*it)->hasFinished()) {
            it = m_emitters.erase(it);
        } else {
            (*it)->update(StepSeconds, *this);
            ++it;
        }
    }

    for (auto it = m_affectors.begin(); it != m_affectors.end();) {
        if ((*it)->hasFinished()) {
            it = m_affectors.erase(it);
        } else {
            (*it)->update(StepSeconds);
            ++it;
        }
    }

    // Particles born in this step are updated in the same pass.
    for (auto it = m_particles.begin(); it != m_particles.end();) {
        const ParticlePtr& particle = *it;
        if (particle->hasFinished()) {
            it = m_particles.erase(it);
            continue;
        }
        // Affectors act before the particle's own update, so their change counts in this same
        // step.
        for (const ParticleAffectorPtr& affector : m_affectors)
            affector->updateParticle(particle, StepSeconds);
        particle->update(StepSeconds);
        ++it;
    }
}
