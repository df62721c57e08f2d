#pragma once

#include <array>
#include <cstdint>

// The attribute numbers of the legacy thing-type file (after its version remap), the argument of
// ThingType::hasAttr and ThingTypeManager::findThingTypeByAttr. Each maps to at most one flag bit of
// ThingType through thingAttrFlag.
enum class ThingAttr : uint8_t
{
    Ground = 0,
    GroundBorder = 1,
    OnBottom = 2,
    OnTop = 3,
    Container = 4,
    Stackable = 5,
    ForceUse = 6,
    MultiUse = 7,
    Writable = 8,
    WritableOnce = 9,
    FluidContainer = 10,
    Splash = 11,
    NotWalkable = 12,
    NotMoveable = 13,
    BlockProjectile = 14,
    NotPathable = 15,
    Pickupable = 16,
    Hangable = 17,
    HookSouth = 18,
    HookEast = 19,
    Rotateable = 20,
    Light = 21,
    DontHide = 22,
    Translucent = 23,
    Displacement = 24,
    Elevation = 25,
    LyingCorpse = 26,
    AnimateAlways = 27,
    MinimapColor = 28,
    LensHelp = 29,
    FullGround = 30,
    IgnoreLook = 31,
    Cloth = 32,
    Market = 33,
    Usable = 34,
    Wrapable = 35,
    Unwrapable = 36,
    TopEffect = 37,
    WearOut = 39,
    ClockExpire = 40,
    Expire = 41,
    ExpireStop = 42,
    Podium = 43,
    ItemExtraValue = 44,
    DefaultAction = 251,
    NoFlag252 = 252,
    NoFlag253 = 253,
    Chargeable = 254,
    LastAttr = 255
};

namespace thingattr_detail {

constexpr std::array<uint64_t, 256> makeFlagTable()
{
    std::array<uint64_t, 256> table{};
    for (int attr = 0; attr <= 8; ++attr)
        table[attr] = uint64_t(1) << attr;
    table[9] = uint64_t(1) << 10;
    for (int attr = 10; attr <= 36; ++attr)
        table[attr] = uint64_t(1) << (attr + 1);
    table[37] = uint64_t(1) << 43;
    for (int attr = 39; attr <= 43; ++attr)
        table[attr] = uint64_t(1) << (attr - 1);
    table[44] = uint64_t(1) << 45;
    table[251] = uint64_t(1) << 44;
    table[254] = uint64_t(1) << 9;
    return table;
}

inline constexpr std::array<uint64_t, 256> FlagTable = makeFlagTable();

} // namespace thingattr_detail

// The flag bit (as a mask) that an attribute sets; 0 for attributes without one.
constexpr uint64_t thingAttrFlag(ThingAttr attr)
{
    return thingattr_detail::FlagTable[static_cast<uint8_t>(attr)];
}
