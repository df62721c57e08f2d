/*
 * Steps the systems of a running effect and turns their particles into draw requests. The effect
 * counts as finished once its list of systems is empty, and systems leave that list only in the
 * update.
 */
#include "engine/graphics/ParticleEffect.h"

#include "engine/graphics/AnimatedTexture.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Particle.h"
#include "engine/graphics/ParticleSystem.h"
#include "engine/graphics/Texture.h"

void ParticleEffect::update()
{
    for (auto it = m_systems.begin(); it != m_systems.end();) {
        // Checked before updating, so a system that finishes during its own update stays in the
        // list, and is still drawn, until the next call.
        if ((*it)->hasFinished()) {
            it = m_systems.erase(it);
        } else {
            (*it)->update();
            ++it;
        }
    }
}

void ParticleEffect::render() const
{
    for (const ParticleSystemPtr& system : m_systems) {
        for (const ParticlePtr& particle : system->getParticles()) {
            const TexturePtr& texture = particle->getTexture();
            // Without a texture the particle is a plain coloured rectangle, and its composition
            // mode is not applied.
            if (!texture) {
                g_drawPool.addFilledRect(particle->getRect(), particle->getColor());
                continue;
            }
            g_drawPool.setCompositionMode(static_cast<CompositionMode>(particle->getCompositionMode()), true);
            TexturePtr drawn = texture;
            if (const AnimatedTexturePtr& animated = particle->getAnimatedTexture()) {
                const auto& frames = animated->getFrames();
                const uint32_t frame = animated->getCurrentFrame();
                // For an animated particle the current frame replaces the static texture. An index
                // past the frames gives null, and the particle is left out of this pass.
                drawn = frame < frames.size() ? frames[frame] : nullptr;
            }
            if (drawn)
                g_drawPool.addTexturedRect(particle->getRect(), drawn, Rect(Point(0, 0), drawn->getSize()),
                                           particle->getColor());
        }
    }
}
