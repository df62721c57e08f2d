/*
 * Keeps its own clone of an effect block and reads the name and description from the direct
 * children; a missing key leaves its member unchanged.
 */
#include "engine/graphics/ParticleEffectType.h"

#include "engine/resources/QMMLNode.h"

ParticleEffectType::~ParticleEffectType() = default;

void ParticleEffectType::load(const QMMLNodePtr& node)
{
    m_node = node->clone();
    for (const QMMLNodePtr& child : node->children()) {
        if (child->tag() == "name")
            m_name = child->value<std::string>();
        else if (child->tag() == "description")
            m_description = child->value<std::string>();
    }
}
