#pragma once

#include "engine/core/Point.h"
#include "engine/graphics/declarations.h"
#include "engine/ui/UIWidget.h"

#include <string>
#include <vector>

// A widget that shows running particle effects inside its padding rectangle, with their origin at
// a reference point given as fractions of the widget's width and height (both negative: the
// centre). The effects run in the particle manager's running list from the moment they are added
// until they are cleared or the widget goes; effects, keys and destruction belong to the thread
// that runs the UI, the drawing to the thread that prepares the FOREGROUND pool.
class UIParticles : public UIWidget
{
public:
    UIParticles();
    static std::shared_ptr<UIParticles> create() { return std::make_shared<UIParticles>(); }
    // Destroying or freeing the widget takes its effects out of the running list: nothing would
    // show them any more.
    ~UIParticles() override;

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode) override;

    // Starts the named effect type and keeps the effect; an unknown or broken type changes nothing.
    void addEffect(const std::string& name);
    void setEffect(const std::string& name);
    void clearEffects();

    const std::vector<ParticleEffectPtr>& getEffects() const { return m_effects; }
    const PointF& getReferencePos() const { return m_referencePos; }
    void setReferencePos(const PointF& position) { m_referencePos = position; }

private:
    std::vector<ParticleEffectPtr> m_effects;
    PointF m_referencePos{-1.0f, -1.0f};
};
