/*
 * Loads particle types and effect types from QMML files, builds running effects from them and
 * steps those effects. createEffect does not copy a ready-made effect: it walks the node that the
 * registered effect type kept and makes new systems, emitters and affectors from it. The result
 * joins the running list that poll walks. importParticle and createEffect both turn a
 * stdext::exception into a log line and a failure value, so neither lets one reach the caller.
 */
#include "engine/graphics/ParticleManager.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/graphics/ParticleAffector.h"
#include "engine/graphics/ParticleEffect.h"
#include "engine/graphics/ParticleEffectType.h"
#include "engine/graphics/ParticleEmitter.h"
#include "engine/graphics/ParticleSystem.h"
#include "engine/graphics/ParticleType.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/ResourceManager.h"

#include <algorithm>
#include <fmt/core.h>

ParticleManager g_particles;

bool ParticleManager::importParticle(std::string file)
{
    try {
        // The argument itself is overwritten, so the error logged below names the guessed path
        // once this call has succeeded.
        file = ResourceManager::guessFilePath(file, "qmps");
        const QMMLDocumentPtr document = QMMLDocument::parse(file);
        for (const QMMLNodePtr& node : document->children()) {
            if (node->tag() == "Effect") {
                const auto type = std::make_shared<ParticleEffectType>();
                type->load(node);
                m_effectsTypes[type->getName()] = type;
            } else if (node->tag() == "Particle") {
                const auto type = std::make_shared<ParticleType>();
                type->load(node);
                // The key is read after load because load sets the name. Blocks without a "name"
                // key all share the empty name, and the last one stays.
                m_particleTypes[type->getName()] = type;
            }
        }
        return true;
    } catch (const stdext::exception& e) {
        g_logger.error(fmt::format(fmt::runtime(LoadFailed), file, e.what()));
        return false;
    }
}

ParticleEffectPtr ParticleManager::createEffect(const std::string& name)
{
    try {
        const auto found = m_effectsTypes.find(name);
        if (found == m_effectsTypes.end())
            throw stdext::exception(EffectTypeNotFound);

        const auto effect = std::make_shared<ParticleEffect>(found->second);
        const QMMLNodePtr& node = found->second->getNode();
        // An effect type without a node still gives an effect, just one with no systems, which
        // poll drops from the list.
        if (node) {
            for (const QMMLNodePtr& systemNode : node->children()) {
                if (systemNode->tag() != "System")
                    continue;
                // Built anew for each effect, so two effects of one type do not share emitters,
                // affectors or particles.
                const auto system = std::make_shared<ParticleSystem>();
                for (const QMMLNodePtr& child : systemNode->children()) {
                    const std::string& tag = child->tag();
                    if (tag == "Emitter") {
                        const auto emitter = std::make_shared<ParticleEmitter>();
                        emitter->load(child);
                        system->addEmitter(emitter);
                    } else if (tag == "GravityAffector" || tag == "AttractionAffector") {
                        ParticleAffectorPtr affector;
                        if (tag == "GravityAffector")
                            affector = std::make_shared<GravityAffector>();
                        else
                            affector = std::make_shared<AttractionAffector>();
                        affector->load(child);
                        system->addAffector(affector);
                    }
                }
                effect->addSystem(system);
            }
        }
        // Listed only once it is fully built: if any load above throws, the partial effect is
        // released and poll does not see it.
        m_effects.push_back(effect);
        return effect;
    } catch (const stdext::exception& e) {
        g_logger.error(fmt::format(fmt::runtime(CreateFailed), name, e.what()));
        return nullptr;
    }
}

void ParticleManager::removeEffect(const ParticleEffectPtr& effect)
{
    m_effects.remove(effect);
}

void ParticleManager::terminate()
{
    m_effects.clear();
    m_effectsTypes.clear();
    m_particleTypes.clear();
}

void ParticleManager::poll()
{
    // erase returns the next valid iterator, so the iterator is advanced only when the entry
    // stays.
    for (auto it = m_effects.begin(); it != m_effects.end();) {
        // An effect whose last system went in the previous step leaves now.
        if ((*it)->hasFinished()) {
            it = m_effects.erase(it);
        } else {
            (*it)->update();
            ++it;
        }
    }
}

ParticleTypePtr ParticleManager::getParticleType(const std::string& name) const
{
    // find leaves the map unchanged for an unknown name, where operator[] would insert a null
    // type.
    const auto found = m_particleTypes.find(name);
    return found != m_particleTypes.end() ? found->second : nullptr;
}
