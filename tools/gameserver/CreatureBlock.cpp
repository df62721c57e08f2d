/*
 * Serialises one creature into the bytes a client of a given version reads. encode picks one of
 * three shapes by marker and writes the fields in wire order, handing the outfit to writeOutfit;
 * the layout's switches and version thresholds decide which optional fields appear. The fields
 * carry no tags, so one byte too many or too few shifts everything behind it.
 */
#include "tools/gameserver/CreatureBlock.h"

#include "tools/gameserver/MsgBuilder.h"

namespace gameserver {

namespace {

constexpr uint8_t OwnSummon = 3;

void writeOutfit(MsgBuilder& b, const CreatureBlock& c, const CreatureLayout& layout)
{
    if (layout.outfitLookTypeU16)
        b.u16(c.lookType);
    else
        b.u8(static_cast<uint8_t>(c.lookType));
    if (c.lookType != 0) {
        b.u8(c.head).u8(c.body).u8(c.legs).u8(c.feet);
        if (layout.outfitAddonsByte)
            b.u8(c.addons);
    } else {
        b.u16(c.lookTypeEx);
    }
    if (layout.outfitMount) {
        b.u16(c.mount);
        // From 1281 a nonzero mount brings 4 more bytes; mount 0 ends right after its u16.
        if (layout.clientVersion >= 1281 && c.mount != 0)
            b.u8(0).u8(0).u8(0).u8(0);
    }
    if (layout.outfitExtras)
        b.u16(0).u16(0).u16(0).string("");
}

} // namespace

Bytes CreatureBlock::encode(const CreatureLayout& layout) const
{
    const uint16_t version = layout.clientVersion;
    MsgBuilder b;
    b.u16(marker);
    if (marker == Turn) {
        b.u32(id).u8(direction);
        if (version >= 953)
            b.u8(unpassable ? 1 : 0);
        return b.build();
    }
    if (marker == New) {
        b.u32(removeId).u32(id);
        if (version >= 910) {
            b.u8(type);
            if (version >= 1281 && type == OwnSummon)
                b.u32(masterId);
        }
        b.string(name);
    } else {
        b.u32(id);
    }
    b.u8(healthPercent).u8(direction);
    writeOutfit(b, *this, layout);
    b.u8(lightIntensity).u8(lightColor).u16(speed);
    if (version >= 1281)
        b.u8(0); // no icons
    b.u8(skull).u8(shield);
    if (layout.emblemByte && marker == New)
        b.u8(emblem);
    // A New block from 910 on has already carried the type behind the id; for a Known block this
    // is the only place that tells it.
    if (layout.typeAndMark) {
        b.u8(type);
        if (version >= 1281 && type == OwnSummon)
            b.u32(masterId);
    }
    // With typeAndMark on, only type 0 gets this byte; with it off, every creature does.
    if (version >= 1281 && (!layout.typeAndMark || type == 0))
        b.u8(vocation);
    if (layout.iconByte)
        b.u8(icon);
    if (layout.typeAndMark) {
        b.u8(mark);
        if (version <= 1280)
            b.u16(0);
    }
    if (version >= 1281)
        b.u8(0);
    if (version >= 854)
        b.u8(unpassable ? 1 : 0);
    if (layout.shader)
        b.string(shaderName);
    if (layout.attachedEffects) {
        b.u8(static_cast<uint8_t>(attachedEffects.size()));
        for (const uint16_t effect : attachedEffects)
            b.u16(effect);
    }
    return b.build();
}

} // namespace gameserver
