#pragma once

#include "engine/ui/UIWidget.h"
#include "game/base/GameConst.h"
#include "game/assets/Outfit.h"
#include "game/ui/declarations.h"
#include "game/world/declarations.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Shows a creature in the interface: a live creature of the world it mirrors, or a private one
// made for an outfit that scripts or styles describe, drawn centred or anchored in a frame of two
// tiles scaled into the padding rectangle, pulsing while marked or highlighted. Logic thread;
// drawSelf where the FOREGROUND pool is prepared, which only reads the creature: the widget's outfit
// and image colour reach a shared creature, and its mark takes the pulse, on the logic thread
// (syncCreatures) before the pool jobs start.
class UICreature : public UIWidget
{
public:
    UICreature();
    ~UICreature() override;
    static std::shared_ptr<UICreature> create() { return std::make_shared<UICreature>(); }

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(std::string_view name) override;
    bool hasShader() const override;
    void onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode) override;

    // Holds the creature (or none) and takes its direction and outfit; none resets the outfit.
    void setCreature(const CreaturePtr& creature);
    // The widget's outfit, given to the held creature (made when none is held) with its change
    // event, turned to the widget's direction and with the widget's shader.
    void setOutfit(const Outfit& outfit);
    // Cut to 8 bits; the widget becomes that square, its top-left corner kept.
    void setCreatureSize(int size);
    // Turns a held creature unless the direction is Invalid.
    void setDirection(Qmr::Direction direction);
    void setCenter(bool centered) { m_centered = centered; }

    const CreaturePtr& getCreature() const { return m_creature; }
    int getCreatureSize() const { return m_creatureSize; }
    // The held creature's direction; Invalid without one.
    Qmr::Direction getDirection() const;
    bool isCentered() const { return m_centered; }
    // The held creature's outfit; without one a creature is made for the default outfit first.
    Outfit getOutfit();

    // Brings the held creature of every shown creature widget up to date: the widget's outfit and
    // image colour, and the pulse of its mark. Logic thread only, before the interface is prepared.
    static void syncCreatures();

private:
    // The creature takes the widget's outfit and its image colour as its mark; a drawable creature
    // that is marked or highlighted takes the pulse, kept as the overlay colour the drawing uses.
    void syncCreature();
    // Visible, under visible parents, in the interface's tree: what the interface draws.
    bool isShown() const;
    // Whether the held creature has taken a look at all (its outfit names a category).
    bool hasLook() const;
    // Gives the creature the widget's outfit and remembers what came of it.
    void applyOutfit(bool raiseEvent);
    // Whether the frame's update must give the creature the widget's outfit: it differs, and
    // something changed since the last try (a refused look, a type the catalogue lacks, stays
    // refused until the outfit, the creature's own look or the catalogue changes).
    bool outfitNeedsApplying() const;

    std::string m_shaderName;
    CreaturePtr m_creature;
    uint8_t m_creatureSize = 0;
    Qmr::Direction m_direction = Qmr::Direction::South;
    Outfit m_outfit;
    // The last outfit given to the creature, the look the creature had after it and the catalogue
    // revision then; none before the first, and after a new creature is held.
    struct AppliedOutfit
    {
        Outfit given;
        Outfit taken;
        uint32_t catalogueRevision;
    };
    std::optional<AppliedOutfit> m_applied;
    bool m_centered = true;
    // The pulsing mark or highlight colour of the last update; none when the creature shows neither.
    std::optional<Color> m_overlay;
};
