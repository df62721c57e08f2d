#pragma once

#include "engine/core/Color.h"
#include "engine/core/Size.h"
#include "engine/graphics/declarations.h"
#include "engine/resources/declarations.h"

#include <string>
#include <string_view>
#include <vector>

// How one particle looks and moves: a "Particle" block of a particle file, with the random ranges
// its particles draw their start values from. Built by the particle manager on the script thread
// and then only read; running particles copy what they need. Held by shared pointer.
class ParticleType
{
public:
    static constexpr std::string_view ColorCountMismatch = "particle colors must be equal to colorstops-1";

    // Applies the block's keys in order, then completes the type: one half-transparent white colour
    // and one stop 0 when none are given, the texture's GL object made smooth with mipmaps.
    // Throws a stdext::exception for a value that cannot be read or unequal colour and stop counts.
    void load(const QMMLNodePtr& node);

    const std::string& getName() const { return m_name; }
    const std::vector<Color>& getColors() const { return m_colors; }
    const std::vector<float>& getColorStops() const { return m_colorStops; }
    const TexturePtr& getTexture() const { return m_texture; }
    const AnimatedTexturePtr& getAnimatedTexture() const { return m_animatedTexture; }
    int getCompositionMode() const { return m_compositionMode; }
    const Size& getStartSize() const { return m_startSize; }
    const Size& getFinalSize() const { return m_finalSize; }

    float getMinSizeMultiplier() const { return m_minSizeMultiplier; }
    float getMaxSizeMultiplier() const { return m_maxSizeMultiplier; }
    float getMinPositionRadius() const { return m_minPositionRadius; }
    float getMaxPositionRadius() const { return m_maxPositionRadius; }
    float getMinPositionAngle() const { return m_minPositionAngle; }
    float getMaxPositionAngle() const { return m_maxPositionAngle; }
    float getMinVelocity() const { return m_minVelocity; }
    float getMaxVelocity() const { return m_maxVelocity; }
    float getMinVelocityAngle() const { return m_minVelocityAngle; }
    float getMaxVelocityAngle() const { return m_maxVelocityAngle; }
    float getMinAcceleration() const { return m_minAcceleration; }
    float getMaxAcceleration() const { return m_maxAcceleration; }
    float getMinAccelerationAngle() const { return m_minAccelerationAngle; }
    float getMaxAccelerationAngle() const { return m_maxAccelerationAngle; }
    float getMinDuration() const { return m_minDuration; }
    float getMaxDuration() const { return m_maxDuration; }
    float getIgnorePhysicsAfter() const { return m_ignorePhysicsAfter; }

private:
    static constexpr float FullTurn = 6.2831855f;

    std::string m_name;
    std::vector<Color> m_colors;
    std::vector<float> m_colorStops;
    TexturePtr m_texture;
    AnimatedTexturePtr m_animatedTexture;
    int m_compositionMode = 0;
    Size m_startSize{32, 32};
    Size m_finalSize{32, 32};
    float m_minSizeMultiplier = 1, m_maxSizeMultiplier = 1;
    float m_minPositionRadius = 0, m_maxPositionRadius = 3;
    float m_minPositionAngle = 0, m_maxPositionAngle = FullTurn;
    float m_minVelocity = 32, m_maxVelocity = 64;
    float m_minVelocityAngle = 0, m_maxVelocityAngle = FullTurn;
    float m_minAcceleration = 32, m_maxAcceleration = 64;
    float m_minAccelerationAngle = 0, m_maxAccelerationAngle = FullTurn;
    float m_minDuration = 0, m_maxDuration = 10;
    float m_ignorePhysicsAfter = -1;
};
