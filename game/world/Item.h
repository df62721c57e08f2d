#pragma once

#include "game/world/Thing.h"

#include "engine/core/Color.h"
#include "game/assets/declarations.h"
#include "game/map/declarations.h"
#include "game/world/declarations.h"

#include <cstdint>
#include <string>

// A thing of the item catalogue: ground, walls, coins, potions, corpses, anything on a tile, on a
// wall or in a container or inventory slot. Carries the server's count or subtype, tier, charges
// and duration, its colour and tooltip, and picks its sprite pattern from its count, fluid kind,
// the wall it hangs on or its map position whenever one of them changes. Made by the game
// protocol, the game widgets and the scripts through create(); held by shared pointers. Changed on
// the logic thread; the draw-pool jobs draw it.
class Item : public Thing
{
public:
    // A new item whose id is `id` taken as an unsigned 16-bit number when that is not 0 and lies
    // inside the item catalogue, else 0. Patterns stay 0 until a count or position is set.
    static ItemPtr create(int id);
    // A new item with every field of this one, its own attachment record listing the same attached
    // effects and widgets, no particle effects and an empty script field table.
    ItemPtr clone();

    void draw(const Point& dest, DrawContent content = DrawContent::Sprites, LightView* lightView = nullptr) override;
    void drawLight(const Point& dest, LightView* lightView) override;
    bool drawsStill() override;

    // The create() range rule; the patterns are not recomputed. The id's type is looked up here once
    // and kept while the catalogue's lists stay as they are.
    void setId(uint32_t id) override;
    // A different position resets the patterns and recomputes them; onPositionChange is not called.
    void setPosition(const Position& position, uint8_t stackPos = 0) override;
    bool isItem() override { return true; }
    // The exact size of `layer` in the item's own patterns and current phase; the other arguments
    // are ignored.
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0,
                     int animationPhase = 0) override;
    void onPositionChange(const Position& newPosition, const Position& oldPosition) override;
    // The item catalogue's entry for the id; null after an error line for an id beyond it.
    ThingType* getThingType() override;

    // Stores the count or subtype and recomputes the patterns.
    void setCount(int count);
    // The count of a stackable item, else 1.
    int getCount();
    // The fluid kind of a splash or fluid container, else 1 before client version 863 and 0 from it.
    int getSubType();
    uint16_t getCountOrSubType() const { return m_countOrSubType; }

    uint32_t getDurationTime() const { return m_durationTime; }
    void setDurationTime(uint32_t durationTime) { m_durationTime = durationTime; }
    uint32_t getCharges() const { return m_charges; }
    void setCharges(uint32_t charges) { m_charges = charges; }
    uint8_t getTier() const { return m_tier; }
    void setTier(uint8_t tier) { m_tier = tier; }
    const Color& getColor() const { return m_color; }
    void setColor(const Color& color) { m_color = color; }
    const std::string& getTooltip() const { return m_tooltip; }
    void setTooltip(const std::string& tooltip) { m_tooltip = tooltip; }

    // The type's flags of these names; false without a type (hasWearOut and hasExpireStop are
    // Thing's).
    bool hasClockExpire();
    bool hasExpire();

    // The phase drawn now: the type's idle animator's, else the clock's step through the phases
    // that all items of the type share; 0 for types of fewer than two phases or a still item.
    int calculateAnimationPhase();

    // The x pattern of a hangable item of `patternsX` patterns on a tile with these wall hooks: the
    // south hook wins, and each needs its pattern to exist. Without a tile the patterns stay 0.
    static uint8_t hangingPattern(bool hookSouth, bool hookEast, int patternsX);

private:
    void resetPatterns();
    // The pattern rules, run after the patterns were reset, when the type exists.
    void updatePatterns(const ThingType& type);
    // The look in its own colours with its attached effects, or the pulsing mark over it in one
    // colour through the replace-colour shader.
    enum class Layer : uint8_t
    {
        Look,
        Mark,
    };
    void internalDraw(ThingType& type, int phase, const Point& dest, const Color& color, DrawContent content,
                      Layer layer, LightView* lightView);

    // The type of m_id as the catalogue's lists of revision m_typeRevision held it; set by setId only,
    // on the logic thread, so that the draw jobs read it without a race.
    ThingType* m_type = nullptr;
    uint32_t m_typeRevision = 0;
    uint16_t m_countOrSubType = 0;
    uint32_t m_durationTime = 0;
    uint32_t m_charges = 0;
    uint8_t m_tier = 0;
    Color m_color = Color::white;
    std::string m_tooltip;
};
