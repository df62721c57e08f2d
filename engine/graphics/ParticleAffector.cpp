/*
 * Times the affectors of a particle system and bends the velocity of its particles. The base class
 * reads the delay and duration and switches the affector on and off by age; the two subclasses
 * read their own keys on top and do nothing to a particle until the affector is active. They
 * change only velocities, so the effect on a position shows when the particle itself is next
 * updated.
 */
#include "engine/graphics/ParticleAffector.h"

#include "engine/graphics/Particle.h"
#include "engine/graphics/ParticleRandom.h"
#include "engine/resources/QMMLNode.h"

#include <cmath>

void ParticleAffector::load(const QMMLNodePtr& node)
{
    float minDelay = 0, maxDelay = 0;
    float minDuration = -1, maxDuration = -1;
    for (const QMMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        // A plain key sets both bounds and a later key overrides an earlier one: "duration" 2
        // followed by "max-duration" 4 draws from 2 to 4. With no duration key both bounds stay at
        // -1, which means endless.
        if (tag == "delay")
            minDelay = maxDelay = child->value<float>();
        else if (tag == "min-delay")
            minDelay = child->value<float>();
        else if (tag == "max-delay")
            maxDelay = child->value<float>();
        else if (tag == "duration")
            minDuration = maxDuration = child->value<float>();
        else if (tag == "min-duration")
            minDuration = child->value<float>();
        else if (tag == "max-duration")
            maxDuration = child->value<float>();
    }
    m_delay = particles::randomRange(minDelay, maxDelay);
    m_duration = particles::randomRange(minDuration, maxDuration);
}

void ParticleAffector::update(float dt)
{
    // A negative duration never ends.
    if (m_duration >= 0 && m_elapsedTime >= m_delay + m_duration) {
        m_finished = true;
        return;
    }
    // The comparison is strict and the age grows afterwards, so even with a delay of 0 the first
    // update leaves the affector inactive and the second one activates it.
    if (!m_active && m_elapsedTime > m_delay)
        m_active = true;
    m_elapsedTime += dt;
}

void GravityAffector::load(const QMMLNodePtr& node)
{
    ParticleAffector::load(node);
    // Set before the keys are read, so a block without them gets these values even if the object
    // was loaded before. The angle is in radians here but in degrees in the block.
    m_angle = 4.712389f;
    m_gravity = 9.8f;
    for (const QMMLNodePtr& child : node->children()) {
        if (child->tag() == "angle")
            m_angle = child->value<float>() * particles::DegreesToRadians;
        else if (child->tag() == "gravity")
            m_gravity = child->value<float>();
    }
}

void GravityAffector::updateParticle(const ParticlePtr& particle, float elapsedTime) const
{
    if (!m_active)
        return;
    // At the default angle the cosine is about 0 and the sine -1, so 0.1 seconds lowers the
    // vertical velocity by 0.98. Particles subtract that component from their screen position, so
    // they fall.
    const float pull = m_gravity * elapsedTime;
    particle->setVelocity(particle->getVelocity() + PointF(pull * std::cos(m_angle), pull * std::sin(m_angle)));
}

void AttractionAffector::load(const QMMLNodePtr& node)
{
    ParticleAffector::load(node);
    m_repelish = false;
    m_acceleration = 32;
    m_velocityReductionPercent = 0;
    for (const QMMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "position")
            m_position = child->value<Point>();
        else if (tag == "acceleration")
            m_acceleration = child->value<float>();
        else if (tag == "velocity-reduction-percent")
            m_velocityReductionPercent = child->value<float>();
        else if (tag == "repelish")
            m_repelish = child->value<bool>();
    }
}

void AttractionAffector::updateParticle(const ParticlePtr& particle, float elapsedTime) const
{
    if (!m_active)
        return;
    // The vertical component is flipped: velocities point up, positions grow down the screen.
    const PointF& at = particle->getPosition();
    const PointF d(static_cast<float>(m_position.x) - at.x, at.y - static_cast<float>(m_position.y));
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    // A particle on the point has no direction to go.
    if (length == 0)
        return;
    const float sign = m_repelish ? -1.0f : 1.0f;
    // Dividing by the length leaves a pure direction, so the pull is equally strong at any
    // distance. From (0, 0) towards (30, 40), d is (30, -40) and the direction (0.6, -0.8);
    // acceleration 32 over 0.5 seconds adds (9.6, -12.8).
    const PointF v = particle->getVelocity() + (d / length) * m_acceleration * elapsedTime * sign;
    // The reduction is a percentage per second and includes the velocity just added: 50 percent
    // over 0.1 seconds removes 5 percent.
    particle->setVelocity(v - v * (m_velocityReductionPercent / 100.0f) * elapsedTime);
}
