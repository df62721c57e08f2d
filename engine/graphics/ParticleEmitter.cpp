/*
 * Decides when bursts are due and creates their particles. Loading comes first, because a burst
 * reads its ranges from the particle type resolved there. An update adds to the age, works out how
 * many bursts should have happened by now and emits those still owed, handing each new particle to
 * the system passed in.
 */
#include "engine/graphics/ParticleEmitter.h"

#include "engine/core/Exception.h"
#include "engine/graphics/Particle.h"
#include "engine/graphics/ParticleManager.h"
#include "engine/graphics/ParticleRandom.h"
#include "engine/graphics/ParticleSystem.h"
#include "engine/graphics/ParticleType.h"
#include "engine/resources/QMMLNode.h"

#include <cmath>
#include <memory>

using particles::randomRange;

void ParticleEmitter::load(const QMMLNodePtr& node)
{
    for (const QMMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "position")
            m_position = child->value<Point>();
        else if (tag == "duration")
            m_duration = child->value<float>();
        else if (tag == "delay")
            m_delay = child->value<float>();
        else if (tag == "burst-rate")
            m_burstRate = child->value<float>();
        else if (tag == "burst-count")
            m_burstCount = child->value<int>();
        else if (tag == "particle-type")
            m_particleType = g_particles.getParticleType(child->value<std::string>());
    }
    // Checked after the loop because the key may stand anywhere in the block.
    if (!m_particleType)
        throw stdext::exception(MissingParticleType);
}

void ParticleEmitter::update(float dt, ParticleSystem& system)
{
    m_elapsedTime += dt;
    // A duration of 0 or less emits forever.
    if (m_duration > 0 && m_elapsedTime >= m_duration + m_delay) {
        m_finished = true;
        return;
    }
    if (!m_active) {
        if (m_elapsedTime <= m_delay)
            return;
        m_active = true;
    }

    // Bursts fall at ages delay + k / rate; a step that passes several emits all of them.
    const int next = static_cast<int>(std::floor((m_elapsedTime - m_delay) * m_burstRate)) + 1;
    for (int index = m_currentBurst; index < next; ++index)
        burst(system);
    m_currentBurst = next;
}

void ParticleEmitter::burst(ParticleSystem& system) const
{
    const ParticleType& type = *m_particleType;
    // Drawn once, so all particles of a burst start at the same point. The sine is added to a
    // screen coordinate, so a quarter turn lies below the emitter, while the same angle for a
    // velocity points up.
    const float radius = randomRange(type.getMinPositionRadius(), type.getMaxPositionRadius());
    const float angle = randomRange(type.getMinPositionAngle(), type.getMaxPositionAngle());
    const PointF origin(static_cast<float>(m_position.x + static_cast<int>(radius * std::cos(angle))),
                        static_cast<float>(m_position.y + static_cast<int>(radius * std::sin(angle))));

    for (int i = 0; i < m_burstCount; ++i) {
        Particle::Birth birth;
        birth.position = origin;
        birth.duration = randomRange(type.getMinDuration(), type.getMaxDuration());
        const float speed = randomRange(type.getMinVelocity(), type.getMaxVelocity());
        const float velocityAngle = randomRange(type.getMinVelocityAngle(), type.getMaxVelocityAngle());
        birth.velocity = PointF(speed * std::cos(velocityAngle), speed * std::sin(velocityAngle));
        const float magnitude = randomRange(type.getMinAcceleration(), type.getMaxAcceleration());
        const float accelerationAngle = randomRange(type.getMinAccelerationAngle(), type.getMaxAccelerationAngle());
        birth.acceleration = PointF(magnitude * std::cos(accelerationAngle), magnitude * std::sin(accelerationAngle));
        // One factor for both sizes and both dimensions keeps the proportions: at 1.5, a start of
        // 10 by 20 and an end of 4 by 8 become 15 by 30 and 6 by 12.
        const float multiplier = randomRange(type.getMinSizeMultiplier(), type.getMaxSizeMultiplier());
        const Size& start = type.getStartSize();
        const Size& final = type.getFinalSize();
        birth.startSize =
            Size(static_cast<int>(start.width() * multiplier), static_cast<int>(start.height() * multiplier));
        birth.finalSize =
            Size(static_cast<int>(final.width() * multiplier), static_cast<int>(final.height() * multiplier));
        system.addParticle(std::make_shared<Particle>(type, birth));
    }
}
