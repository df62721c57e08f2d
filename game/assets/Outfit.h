#pragma once

#include "engine/core/Color.h"
#include "game/assets/ThingCategory.h"

#include <cstdint>
#include <string>

// The look of a creature or of an outfit preview: the thing type that draws it, its four palette
// indices with their colours cached beside them, addons, mount and the extra decorations. A plain
// value copied by its users; any thread may use its own copies.
class Outfit
{
public:
    Outfit() = default;

    // The colour of an index of the 7 x 19 outfit palette; opaque white above 132.
    static Color getColor(int index);

    // Compared without the temporary flag (it only says who lent the look).
    bool operator==(const Outfit& other) const;

    ThingCategory getCategory() const { return m_category; }
    void setCategory(ThingCategory category) { m_category = category; }
    bool isTemporary() const { return m_temporary; }
    void setTemporary(bool temporary) { m_temporary = temporary; }

    uint16_t getType() const { return m_type; }
    void setType(uint16_t type) { m_type = type; }
    uint16_t getAuxType() const { return m_auxType; }
    void setAuxType(uint16_t auxType) { m_auxType = auxType; }
    uint16_t getMount() const { return m_mount; }
    void setMount(uint16_t mount) { m_mount = mount; }
    uint16_t getFamiliar() const { return m_familiar; }
    void setFamiliar(uint16_t familiar) { m_familiar = familiar; }
    uint16_t getWings() const { return m_wings; }
    void setWings(uint16_t wings) { m_wings = wings; }
    uint16_t getAura() const { return m_aura; }
    void setAura(uint16_t aura) { m_aura = aura; }
    uint16_t getEffect() const { return m_effect; }
    void setEffect(uint16_t effect) { m_effect = effect; }
    const std::string& getShader() const { return m_shader; }
    void setShader(const std::string& shader) { m_shader = shader; }
    uint8_t getAddons() const { return m_addons; }
    void setAddons(uint8_t addons) { m_addons = addons; }

    // Each stores the index and recomputes its colour only when the index changes.
    void setHead(uint8_t head);
    void setBody(uint8_t body);
    void setLegs(uint8_t legs);
    void setFeet(uint8_t feet);

    uint8_t getHead() const { return m_head; }
    uint8_t getBody() const { return m_body; }
    uint8_t getLegs() const { return m_legs; }
    uint8_t getFeet() const { return m_feet; }
    const Color& getHeadColor() const { return m_headColor; }
    const Color& getBodyColor() const { return m_bodyColor; }
    const Color& getLegsColor() const { return m_legsColor; }
    const Color& getFeetColor() const { return m_feetColor; }

private:
    ThingCategory m_category = ThingCategory::Invalid;
    bool m_temporary = false;
    uint16_t m_type = 0;
    uint16_t m_auxType = 0;
    uint16_t m_mount = 0;
    uint16_t m_familiar = 0;
    uint16_t m_wings = 0;
    uint16_t m_aura = 0;
    uint16_t m_effect = 0;
    std::string m_shader;
    uint8_t m_head = 0;
    uint8_t m_body = 0;
    uint8_t m_legs = 0;
    uint8_t m_feet = 0;
    uint8_t m_addons = 0;
    Color m_headColor;
    Color m_bodyColor;
    Color m_legsColor;
    Color m_feetColor;
};
