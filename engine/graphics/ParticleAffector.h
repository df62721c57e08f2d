#pragma once

#include "engine/core/Point.h"
#include "engine/graphics/declarations.h"
#include "engine/resources/declarations.h"

// Steers the particles of its system once it is active: an affector block of an effect, with a
// delay and a duration drawn when the effect is created. GravityAffector and AttractionAffector
// are the two kinds. Stepped with its system on the logic thread; owned by the system.
class ParticleAffector
{
public:
    virtual ~ParticleAffector() = default;

    // Draws the delay and the duration from the block's bounds; subclasses then read their keys.
    virtual void load(const QMMLNodePtr& node);
    virtual void updateParticle(const ParticlePtr& particle, float elapsedTime) const = 0;

    // Ages the affector by `dt`: it becomes active after its delay and ends after delay + duration.
    void update(float dt);

    float getDelay() const { return m_delay; }
    float getDuration() const { return m_duration; }
    bool isActive() const { return m_active; }
    bool hasFinished() const { return m_finished; }

protected:
    bool m_finished = false;
    bool m_active = false;
    float m_delay = 0;
    float m_duration = -1;
    float m_elapsedTime = 0;
};

// Pulls every particle's velocity in one direction ("angle", 270 degrees: down the screen).
class GravityAffector : public ParticleAffector
{
public:
    void load(const QMMLNodePtr& node) override;
    void updateParticle(const ParticlePtr& particle, float elapsedTime) const override;

    float getAngle() const { return m_angle; }
    float getGravity() const { return m_gravity; }

private:
    float m_angle = 4.712389f;
    float m_gravity = 9.8f;
};

// Accelerates particles towards its point, or away from it with "repelish", with optional damping.
class AttractionAffector : public ParticleAffector
{
public:
    void load(const QMMLNodePtr& node) override;
    void updateParticle(const ParticlePtr& particle, float elapsedTime) const override;

    const Point& getPosition() const { return m_position; }
    float getAcceleration() const { return m_acceleration; }
    float getVelocityReductionPercent() const { return m_velocityReductionPercent; }
    bool isRepelish() const { return m_repelish; }

private:
    Point m_position;
    float m_acceleration = 32;
    float m_velocityReductionPercent = 0;
    bool m_repelish = false;
};
