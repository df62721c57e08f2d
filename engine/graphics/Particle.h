#pragma once

#include "engine/core/Color.h"
#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/graphics/declarations.h"

#include <vector>

// One live particle of a system: where it is, how it moves, and the rectangle and colour it is
// drawn with, both computed in the step so that drawing only issues requests. Stepped on the logic
// thread; read by the threads that prepare draw pools, never while a step runs. Held by its system.
class Particle
{
public:
    // What an emitter draws for each particle it spawns; the rest starts from the type.
    struct Birth
    {
        PointF position;
        PointF velocity;
        PointF acceleration;
        Size startSize;
        Size finalSize;
        float duration = 0;
    };

    Particle(const ParticleType& type, const Birth& birth);

    // Advances the particle by `dt` seconds: its age ends it, then colour, size and movement.
    void update(float dt);

    void setVelocity(const PointF& velocity) { m_velocity = velocity; }

    const PointF& getPosition() const { return m_position; }
    const PointF& getVelocity() const { return m_velocity; }
    const PointF& getAcceleration() const { return m_acceleration; }
    const Rect& getRect() const { return m_rect; }
    const Color& getColor() const { return m_color; }
    const Size& getSize() const { return m_size; }
    const TexturePtr& getTexture() const { return m_texture; }
    const AnimatedTexturePtr& getAnimatedTexture() const { return m_animatedTexture; }
    float getDuration() const { return m_duration; }
    float getElapsedTime() const { return m_elapsedTime; }
    int getCompositionMode() const { return m_compositionMode; }
    bool hasFinished() const { return m_finished; }

private:
    void updateColor();
    void updateSize();

    std::vector<Color> m_colors;
    std::vector<float> m_colorStops;
    TexturePtr m_texture;
    AnimatedTexturePtr m_animatedTexture;
    PointF m_position;
    PointF m_velocity;
    PointF m_acceleration;
    Rect m_rect;
    Color m_color = Color::white;
    Size m_size{-1, -1};
    Size m_startSize;
    Size m_finalSize;
    float m_duration = 0;
    float m_ignorePhysicsAfter = -1;
    float m_elapsedTime = 0;
    int m_compositionMode = 0;
    bool m_finished = false;
};
