#pragma once

#include "engine/core/LuaObject.h"
#include "engine/resources/declarations.h"

#include <string>

// A named recipe of particle systems: an "Effect" block of a particle file, kept whole and read
// again each time an effect is created from it. Registered by the particle manager on the script
// thread; scripts see it as "ParticleEffectType". Held by shared pointer.
class ParticleEffectType : public LuaObject
{
public:
    ParticleEffectType() = default;
    ~ParticleEffectType() override;

    // Keeps a deep copy of the block and reads its "name" and "description" (later ones win).
    void load(const QMMLNodePtr& node);

    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    const QMMLNodePtr& getNode() const { return m_node; }

private:
    std::string m_name;
    std::string m_description;
    QMMLNodePtr m_node;
};
