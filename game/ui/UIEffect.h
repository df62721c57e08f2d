#pragma once

#include "engine/ui/UIWidget.h"
#include "game/ui/declarations.h"
#include "game/world/declarations.h"

#include <memory>
#include <string>
#include <string_view>

// Shows one magic effect of the catalogue by id, its animation scaled into the padding rectangle.
// An effect made from an id belongs to the widget; one handed in is shared, and may be drawn by the
// map at the same time. Logic thread; drawSelf where the FOREGROUND pool is prepared. While a game
// is online that is a pool job, which only reads the effect: its phase (whose timer a timed
// animation restarts) is taken on the logic thread (syncEffects) before the pool jobs start.
class UIEffect : public UIWidget
{
public:
    UIEffect();
    ~UIEffect() override;
    static std::shared_ptr<UIEffect> create() { return std::make_shared<UIEffect>(); }

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(std::string_view name) override;
    bool hasShader() const override;
    void onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode) override;

    // 0 releases the effect; an id outside the catalogue keeps the effect's previous id.
    void setEffectId(int id);
    void setEffectVisible(bool visible) { m_effectVisible = visible; }
    void setEffect(const EffectPtr& effect) { m_effect = effect; }
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    void clearEffect() { m_effect = nullptr; }

    int getEffectId() const;
    const EffectPtr& getEffect() const { return m_effect; }
    bool isVirtual() const { return m_virtual; }
    bool isEffectVisible() const { return m_effectVisible; }

    // Takes every live effect widget's phase for the coming preparation. Logic thread only, before
    // the interface is prepared.
    static void syncEffects();

private:
    std::string m_shaderName;
    EffectPtr m_effect;
    bool m_virtual = false;
    bool m_effectVisible = true;
    // The phase syncEffects took, which a pool job draws.
    int m_phase = -1;
};
