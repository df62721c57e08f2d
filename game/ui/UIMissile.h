#pragma once

#include "engine/ui/UIWidget.h"
#include "game/base/GameConst.h"
#include "game/ui/declarations.h"
#include "game/world/declarations.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// Shows one missile of the catalogue by id, turned to a direction and scaled into the padding
// rectangle. A missile made from an id belongs to the widget; one handed in is shared. Logic
// thread; drawSelf where the FOREGROUND pool is prepared, which only reads the missile.
class UIMissile : public UIWidget
{
public:
    UIMissile() { setDraggable(true); }
    static std::shared_ptr<UIMissile> create() { return std::make_shared<UIMissile>(); }

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(std::string_view name) override;
    bool hasShader() const override;
    void onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode) override;

    // 0 releases the missile; otherwise it is turned South, and an id outside the catalogue
    // gives 0.
    void setMissileId(int id);
    void setMissileVisible(bool visible) { m_missileVisible = visible; }
    void setMissile(const MissilePtr& missile) { m_missile = missile; }
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    void clearMissile() { m_missile = nullptr; }
    // Turns the held missile: its direction and the sprite pattern pointing that way.
    void setDirection(Qmr::Direction direction);

    int getMissileId() const;
    const MissilePtr& getMissile() const { return m_missile; }
    bool isVirtual() const { return m_virtual; }
    bool isMissileVisible() const { return m_missileVisible; }
    // Invalid without a missile.
    Qmr::Direction getDirection() const;

    // The sprite pattern (x, y) of a direction in the missiles' 3 x 3 grid; the centre (1, 1) for
    // any value that is not a direction.
    static std::pair<uint8_t, uint8_t> patternOf(uint8_t direction);

private:
    std::string m_shaderName;
    MissilePtr m_missile;
    bool m_virtual = false;
    bool m_missileVisible = true;
};
