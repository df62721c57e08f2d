/*
 * Moves one particle through its life, one step at a time. A step first checks the age, then
 * derives colour and size from it, applies the motion and finally places the rectangle that is
 * drawn. Colours and their stops are the particle's own copies, because they are used up from the
 * front as it ages. The age grows last, so the first step works with age 0.
 */
#include "engine/graphics/Particle.h"

#include "engine/graphics/AnimatedTexture.h"
#include "engine/graphics/ParticleType.h"

Particle::Particle(const ParticleType& type, const Birth& birth)
    : m_colors(type.getColors()), m_colorStops(type.getColorStops()), m_texture(type.getTexture()),
      m_animatedTexture(type.getAnimatedTexture()), m_position(birth.position), m_velocity(birth.velocity),
      m_acceleration(birth.acceleration), m_startSize(birth.startSize), m_finalSize(birth.finalSize),
      m_duration(birth.duration), m_ignorePhysicsAfter(type.getIgnorePhysicsAfter()),
      m_compositionMode(type.getCompositionMode())
{
}

void Particle::update(float dt)
{
    // A negative duration never ends by age.
    if (m_duration >= 0 && m_elapsedTime >= m_duration) {
        // Nothing else changes on this step, so the particle keeps its last rectangle and colour
        // until its holder drops it.
        m_finished = true;
        return;
    }

    if (m_animatedTexture)
        m_animatedTexture->update();

    updateColor();
    updateSize();

    // A negative limit keeps the motion going for the whole life. Past a limit of 0 or more the
    // particle stays where it is, while colour and size go on changing.
    if (m_ignorePhysicsAfter < 0 || m_elapsedTime < m_ignorePhysicsAfter) {
        // The velocity's vertical axis points up, the screen's down.
        m_position.x += m_velocity.x * dt;
        m_position.y -= m_velocity.y * dt;
        // Changed after the position, so a step moves with the velocity it began with: at velocity
        // 10, acceleration 20 and dt 0.1 the particle moves by 1, then its velocity becomes 12.
        m_velocity += m_acceleration * dt;
    }

    // The position is the particle's centre. At (100.7, 50) with size 32 by 16 the rectangle moves
    // to (84, 42), which needs the size already updated for this step.
    m_rect.moveTo(static_cast<int>(m_position.x) - m_size.width() / 2,
                  static_cast<int>(m_position.y) - m_size.height() / 2);
    m_elapsedTime += dt;
}

void Particle::updateColor()
{
    // The share of the life that has passed. A duration of 0 never gets here, because update()
    // finishes such a particle first. At least one colour is expected, and one stop for each
    // colour.
    const float t = m_elapsedTime / m_duration;
    if (m_colorStops.size() >= 2 && t < m_colorStops[1]) {
        // Position within the current span: with stops 0 and 0.5, t = 0.25 gives f = 0.5, an even
        // mix of the first two colours.
        const float f = (t - m_colorStops[0]) / (m_colorStops[1] - m_colorStops[0]);
        const Color& from = m_colors[0];
        const Color& to = m_colors[1];
        m_color = Color(0, 0, 0, 0);
        m_color.setRed(from.rF() * (1 - f) + to.rF() * f);
        m_color.setGreen(from.gF() * (1 - f) + to.gF() * f);
        m_color.setBlue(from.bF() * (1 - f) + to.bF() * f);
        m_color.setAlpha(from.aF() * (1 - f) + to.aF() * f);
    } else if (m_colors.size() > 1) {
        // The first span is over: the colour stays for this step and the next span starts.
        m_colors.erase(m_colors.begin());
        m_colorStops.erase(m_colorStops.begin());
    } else {
        // The last colour left has no span to blend into and holds until the end.
        m_color = m_colors[0];
    }
}

void Particle::updateSize()
{
    // Integer size arithmetic: the difference per second is cut to whole pixels before it is scaled.
    const Size difference = m_finalSize - m_startSize;
    // Growing from 10 to 15 pixels over 2 seconds gives 2.5, cut to 2 per second, so at 1.5
    // seconds the width is 10 + 3 = 13.
    const int perSecondWidth = static_cast<int>(static_cast<float>(difference.width()) / m_duration);
    const int perSecondHeight = static_cast<int>(static_cast<float>(difference.height()) / m_duration);
    m_size = Size(m_startSize.width() + static_cast<int>(static_cast<float>(perSecondWidth) * m_elapsedTime),
                  m_startSize.height() + static_cast<int>(static_cast<float>(perSecondHeight) * m_elapsedTime));
    m_rect.resize(m_size);
}
