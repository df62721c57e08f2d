/*
 * Fills a particle type from the child nodes of its block. Each recognised tag overwrites one
 * field or a min/max pair, with angles converted to radians on the way in. After the last tag the
 * colour lists get defaults and are checked against each other, and only then is the texture's GL
 * work posted to the main dispatcher.
 */
#include "engine/graphics/ParticleType.h"

#include "engine/core/Cast.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Point.h"
#include "engine/core/Exception.h"
#include "engine/core/StringUtils.h"
#include "engine/graphics/AnimatedTexture.h"
#include "engine/graphics/ParticleRandom.h"
#include "engine/graphics/TextureManager.h"
#include "engine/resources/QMMLNode.h"

namespace {

// A colour stop: a number of digits with at most one point and a leading '-', as the strict
// number rule of the text casts reads it.
float stopValue(const std::string& text)
{
    double value = 0;
    // Text that is not a number throws instead of becoming 0, which ends the load of the whole
    // type.
    if (!stdext::detail::textToDouble(text, value))
        throw stdext::cast_exception(stdext::demangle_type<std::string>(), stdext::demangle_type<float>());
    return static_cast<float>(value);
}

// Angles are written in degrees: 90 becomes 90 * 0.017453292, about 1.5708 radians.
float degrees(const QMMLNode& node)
{
    return node.value<float>() * particles::DegreesToRadians;
}

} // namespace

// Order matters where keys overlap. "velocity" 50 followed by "min-velocity" 10 gives the range 10
// to 50, while the reverse order gives 50 to 50, because the plain key sets both bounds. Tags
// without a branch are ignored, and a minimum above its maximum is stored as given.
void ParticleType::load(const QMMLNodePtr& node)
{
    for (const QMMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "name")
            m_name = child->value<std::string>();
        else if (tag == "position-radius")
            m_minPositionRadius = m_maxPositionRadius = child->value<float>();
        else if (tag == "min-position-radius")
            m_minPositionRadius = child->value<float>();
        else if (tag == "max-position-radius")
            m_maxPositionRadius = child->value<float>();
        else if (tag == "position-angle")
            m_minPositionAngle = m_maxPositionAngle = degrees(*child);
        else if (tag == "min-position-angle")
            m_minPositionAngle = degrees(*child);
        else if (tag == "max-position-angle")
            m_maxPositionAngle = degrees(*child);
        else if (tag == "velocity")
            m_minVelocity = m_maxVelocity = child->value<float>();
        else if (tag == "min-velocity")
            m_minVelocity = child->value<float>();
        else if (tag == "max-velocity")
            m_maxVelocity = child->value<float>();
        else if (tag == "velocity-angle")
            m_minVelocityAngle = m_maxVelocityAngle = degrees(*child);
        else if (tag == "min-velocity-angle")
            m_minVelocityAngle = degrees(*child);
        else if (tag == "max-velocity-angle")
            m_maxVelocityAngle = degrees(*child);
        else if (tag == "acceleration")
            m_minAcceleration = m_maxAcceleration = child->value<float>();
        else if (tag == "min-acceleration")
            m_minAcceleration = child->value<float>();
        else if (tag == "max-acceleration")
            m_maxAcceleration = child->value<float>();
        else if (tag == "acceleration-angle")
            m_minAccelerationAngle = m_maxAccelerationAngle = degrees(*child);
        else if (tag == "min-acceleration-angle")
            m_minAccelerationAngle = degrees(*child);
        else if (tag == "max-acceleration-angle")
            m_maxAccelerationAngle = degrees(*child);
        else if (tag == "duration")
            m_minDuration = m_maxDuration = child->value<float>();
        else if (tag == "min-duration")
            m_minDuration = child->value<float>();
        else if (tag == "max-duration")
            m_maxDuration = child->value<float>();
        else if (tag == "ignore-physics-after")
            m_ignorePhysicsAfter = child->value<float>();
        else if (tag == "size")
            m_startSize = m_finalSize = child->value<Size>();
        else if (tag == "start-size")
            m_startSize = child->value<Size>();
        else if (tag == "final-size")
            m_finalSize = child->value<Size>();
        else if (tag == "random-size-multiplier") {
            // One point value carries both bounds: x 0.5 and y 1.5 give multipliers from 0.5 to
            // 1.5.
            const PointF bounds = child->value<PointF>();
            m_minSizeMultiplier = bounds.x;
            m_maxSizeMultiplier = bounds.y;
        } else if (tag == "colors") {
            // Cleared first, so a repeated key replaces the earlier list instead of adding to it.
            m_colors.clear();
            for (const std::string& piece : stdext::split(child->value<std::string>(), " "))
                m_colors.push_back(stdext::safe_cast<Color>(piece));
        } else if (tag == "colors-stops") {
            // Replaces the list like "colors" does. The stops are kept in file order, with no
            // check of their range or sorting.
            m_colorStops.clear();
            for (const std::string& piece : stdext::split(child->value<std::string>(), " "))
                m_colorStops.push_back(stopValue(piece));
        } else if (tag == "texture") {
            m_texture = g_textures.getTexture(child->value<std::string>(), false);
            // The static cast is valid only because isAnimatedTexture was asked first. Both
            // pointers then share one object; for a plain or null texture the animated pointer is
            // reset, so a later "texture" key leaves no stale animation.
            m_animatedTexture = m_texture && m_texture->isAnimatedTexture()
                                    ? std::static_pointer_cast<AnimatedTexture>(m_texture)
                                    : nullptr;
        } else if (tag == "composition-mode") {
            const std::string mode = child->value<std::string>();
            // An unknown mode name changes nothing, so the previous value stays, which is 0 unless
            // an earlier key set it.
            if (mode == "normal")
                m_compositionMode = 0;
            else if (mode == "multiply")
                m_compositionMode = 1;
            else if (mode == "addition")
                m_compositionMode = 2;
        }
    }

    // Defaults wait until all the keys are read, since the lists may come in any order or not at
    // all.
    if (m_colors.empty())
        m_colors.emplace_back(255, 255, 255, 128);
    if (m_colorStops.empty())
        m_colorStops.push_back(0);
    // The two counts must be equal. One colour without stops passes, as the default stop makes it
    // 1 and 1; three colours without stops give 3 and 1 and throw. Throwing here comes before the
    // texture event is posted, and importParticle then does not register the type.
    if (m_colors.size() != m_colorStops.size())
        throw stdext::exception(ColorCountMismatch);

    // The GL object belongs to the main thread; an import from another thread posts the work.
    if (m_texture)
        g_mainDispatcher.addEvent([texture = m_texture] {
            // The lambda holds its own shared pointer, so the texture lives until the event runs
            // even if this type is replaced before that. The GL object is created first because
            // the smoothing and mipmap calls work on it.
            texture->create();
            texture->setSmooth(true);
            texture->buildHardwareMipmaps();
        });
}
