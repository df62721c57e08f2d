#pragma once

#include "tools/gameserver/FrameReference.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gameserver {

// The client version and the feature switches that shape a creature block on the wire; set them to
// what the test switched on in the client (g_game.enableFeature), every switch off by default.
struct CreatureLayout
{
    uint16_t clientVersion = 1098;
    bool outfitLookTypeU16 = false; // Qmr::GameFeature::OutfitLookTypeU16
    bool outfitAddonsByte = false;  // OutfitAddonsByte
    bool outfitMount = false;       // OutfitMount
    bool outfitExtras = false;      // OutfitExtras: wings, aura, effect, shader
    bool emblemByte = false;        // CreatureEmblemByte (new creatures only)
    bool typeAndMark = false;       // CreatureTypeAndMark
    bool iconByte = false;          // CreatureIconByte
    bool shader = false;            // CreatureShader
    bool attachedEffects = false;   // CreatureAttachedEffects
};

// A creature as a thing of a map description or of any message that carries one: the full block
// that starts with the marker 0x61 (a creature the client may not know: id to forget, id, type,
// name, then the body) or 0x62 (a known creature: id, then the body), or the short 0x63 turn.
// Fill the fields, then encode() for the layout the client reads with:
//   CreatureBlock monster; monster.id = 0x40000001; monster.type = 1; monster.name = "rat";
//   encoder.setTile({100, 101, 7}, {MapThing::item(ground), MapThing::creature(monster.encode(layout))});
struct CreatureBlock
{
    static constexpr uint16_t New = 0x61;
    static constexpr uint16_t Known = 0x62;
    static constexpr uint16_t Turn = 0x63;

    uint16_t marker = New;
    uint32_t removeId = 0;
    uint32_t id = 0;
    // 0 player, 1 monster, 2 npc, 3 own summon (carries masterId from 1281 on), 4 other summon.
    uint8_t type = 0;
    uint32_t masterId = 0;
    std::string name;
    uint8_t healthPercent = 100;
    uint8_t direction = 2; // south
    // Outfit: a look type with its colours, or look type 0 and an item look type (0: invisible).
    uint16_t lookType = 1;
    uint8_t head = 0, body = 0, legs = 0, feet = 0, addons = 0;
    uint16_t lookTypeEx = 0;
    uint16_t mount = 0;
    uint8_t lightIntensity = 0;
    uint8_t lightColor = 0;
    uint16_t speed = 220;
    uint8_t skull = 0;
    uint8_t shield = 0;
    uint8_t emblem = 0;
    uint8_t vocation = 0;
    uint8_t icon = 0;
    uint8_t mark = 255;
    bool unpassable = true;
    std::string shaderName;
    std::vector<uint16_t> attachedEffects;

    Bytes encode(const CreatureLayout& layout) const;
};

} // namespace gameserver
