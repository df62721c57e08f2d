/*
 * Checks how ThingType::applyAppearanceFlags turns a protobuf flags message into the bits and
 * values of a thing type. Messages are written as protobuf text, parsed by flagsOf and applied to
 * a ThingType, whose flags and getters are then compared with expectations built by bitsOf and
 * bitOf. A table covers messages applied to types that hold only a name; two further tests start
 * from types that already hold data, where repeated application and the HybridAssets feature
 * change the outcome. The last test pins the protobuf behaviour underneath: defaults, unknown enum
 * numbers and unknown fields.
 */
#include "game/assets/ThingType.h"

#include "tests/game/base/TestProfile.h"

#include "schemas/appearances.pb.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace {

namespace appearances = quillmar::protobuf::appearances;
using google::protobuf::TextFormat;

// A text that does not parse marks the test as failed and prints itself, but the message is still
// returned and the caller goes on, since EXPECT does not stop a test.
appearances::AppearanceFlags flagsOf(const std::string& text)
{
    appearances::AppearanceFlags flags;
    EXPECT_TRUE(TextFormat::ParseFromString(text, &flags)) << text;
    return flags;
}

// The masks are OR-ed, so order and duplicates do not matter, and an empty list gives 0.
uint64_t bitsOf(std::initializer_list<ThingAttr> attrs)
{
    uint64_t bits = 0;
    for (const ThingAttr attr : attrs)
        bits |= thingAttrFlag(attr);
    return bits;
}

uint64_t bitOf(ThingFlag flag)
{
    // The enumerator is a bit position, not a mask. The 1 is widened before the shift, as a plain
    // int could not hold the higher positions of the 64-bit word.
    return uint64_t(1) << static_cast<int>(flag);
}

// Each flags message, applied to a fresh type, sets exactly these bits and these values.
TEST(AppearanceFlags, EachFieldSetsItsAttributeAndValues)
{
    struct Case
    {
        const char* text;
        // Compared for equality with the whole flag word, so a bit too many fails a row just as a
        // missing one does.
        uint64_t bits;
        std::function<void(const ThingType&)> values;
    };
    const auto none = [](const ThingType&) {};
    // The rows also pin when a field counts. "clip: false" sets nothing, while "bottom: false" and
    // "top: false" still set their bits, so there presence decides. A hook's direction likewise
    // comes from which field is present, not from its value, and east wins over south. Numbers are
    // cut to the width of their target: 70000 & 0xFFFF is 4464, 264 becomes 8 and 1112 & 0xFF is
    // 88. With both write fields the second length, 50, replaces the first.
    const Case cases[] = {
        {"", 0, none},
        {"bank { waypoints: 70000 }", bitsOf({ThingAttr::Ground}),
         [](const ThingType& t) { EXPECT_EQ(t.getGroundSpeed(), 70000 & 0xFFFF); }},
        {"bank {}", bitsOf({ThingAttr::Ground}), [](const ThingType& t) { EXPECT_EQ(t.getGroundSpeed(), 0); }},
        {"clip: true", bitsOf({ThingAttr::GroundBorder}), none},
        {"clip: false", 0, none},
        {"bottom: false", bitsOf({ThingAttr::OnBottom}), none},
        {"top: false", bitsOf({ThingAttr::OnTop}), none},
        {"container: true cumulative: true forceuse: true multiuse: true",
         bitsOf({ThingAttr::Container, ThingAttr::Stackable, ThingAttr::ForceUse, ThingAttr::MultiUse}), none},
        {"usable: true no_movement_animation: true corpse: true player_corpse: true reportable: true "
         "dual_wielding: true hook_south: true hook_east: true transparencylevel { level: 3 } "
         "changedtoexpire { former_object_typeid: 5 } cyclopediaitem { cyclopedia_type: 2 } reverse_addons_east: true",
         0, none},
        {"write { max_text_length: 100 }", bitsOf({ThingAttr::Writable}),
         [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 100); }},
        {"write { max_text_length: 100 } write_once { max_text_length_once: 50 }",
         bitsOf({ThingAttr::Writable, ThingAttr::WritableOnce}),
         [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 50); }},
        {"liquidpool: true unpass: true unmove: true unsight: true avoid: true take: true liquidcontainer: true hang: true",
         bitsOf({ThingAttr::Splash, ThingAttr::NotWalkable, ThingAttr::NotMoveable, ThingAttr::BlockProjectile,
                 ThingAttr::NotPathable, ThingAttr::Pickupable, ThingAttr::FluidContainer, ThingAttr::Hangable}),
         none},
        {"hook { south: HOOK_TYPE_SOUTH }", bitsOf({ThingAttr::HookSouth}), none},
        {"hook { east: HOOK_TYPE_SOUTH }", bitsOf({ThingAttr::HookEast}), none},
        {"hook { south: HOOK_TYPE_SOUTH east: HOOK_TYPE_EAST }", bitsOf({ThingAttr::HookEast}), none},
        {"hook {}", 0, none},
        {"light { brightness: 300 color: 215 }", bitsOf({ThingAttr::Light}),
         [](const ThingType& t) {
             // Only the low 8 bits remain: 300 - 256 = 44.
             EXPECT_EQ(t.getLight().intensity, 44);
             EXPECT_EQ(t.getLight().color, 215);
         }},
        {"rotate: true dont_hide: true translucent: true",
         bitsOf({ThingAttr::Rotateable, ThingAttr::DontHide, ThingAttr::Translucent}), none},
        {"shift { x: 8 y: 4294967288 }", bitsOf({ThingAttr::Displacement}),
         [](const ThingType& t) {
             EXPECT_EQ(t.getDisplacementX(), 8);
             // 4294967288 is 2^32 - 8, the unsigned form of -8, so a negative shift has to survive
             // the conversion to a signed value.
             EXPECT_EQ(t.getDisplacementY(), -8);
         }},
        {"height { elevation: 264 }", bitsOf({ThingAttr::Elevation}),
         [](const ThingType& t) { EXPECT_EQ(t.getElevation(), 8); }},
        {"lying_object: true animate_always: true", bitsOf({ThingAttr::LyingCorpse, ThingAttr::AnimateAlways}), none},
        {"automap { color: 0x1D2 }", bitsOf({ThingAttr::MinimapColor}),
         [](const ThingType& t) { EXPECT_EQ(t.getMinimapColor(), 0xD2); }},
        {"lenshelp { id: 1112 }", bitsOf({ThingAttr::LensHelp}),
         [](const ThingType& t) { EXPECT_EQ(t.getLensHelp(), 1112 & 0xFF); }},
        {"fullbank: true ignore_look: true", bitsOf({ThingAttr::FullGround, ThingAttr::IgnoreLook}), none},
        {"clothes { slot: 9 }", bitsOf({ThingAttr::Cloth}), [](const ThingType& t) { EXPECT_EQ(t.getClothSlot(), 9); }},
        {"default_action { action: PLAYER_ACTION_OPEN }", 0,
         [](const ThingType& t) { EXPECT_EQ(t.getDefaultAction(), 3); }},
        {"market { trade_as_object_id: 3031 show_as_object_id: 65537 minimum_level: 8 "
         "restrict_to_profession: PLAYER_PROFESSION_KNIGHT restrict_to_profession: PLAYER_PROFESSION_PALADIN }",
         bitsOf({ThingAttr::Market}),
         [](const ThingType& t) {
             const MarketData& market = t.getMarketData();
             EXPECT_EQ(market.category, 1); // absent: the enum's first value
             EXPECT_EQ(market.tradeAs, 3031);
             // 65537 is 0x10001, and its low 16 bits are 1.
             EXPECT_EQ(market.showAs, 1);
             EXPECT_EQ(market.requiredLevel, 8);
             // Each profession adds one bit: 1 | 2 = 3. ANY and NONE add none, which is why the
             // next row expects 0.
             EXPECT_EQ(market.restrictVocation, 3);
             // The message carries no market name, so the type's own name, set before the flags
             // were applied, is taken.
             EXPECT_EQ(market.name, "sword");
         }},
        {"market { restrict_to_profession: PLAYER_PROFESSION_ANY restrict_to_profession: PLAYER_PROFESSION_NONE }",
         bitsOf({ThingAttr::Market}), [](const ThingType& t) { EXPECT_EQ(t.getMarketData().restrictVocation, 0); }},
        {"market { restrict_to_profession: PLAYER_PROFESSION_DRUID restrict_to_profession: PLAYER_PROFESSION_MONK "
         "restrict_to_profession: PLAYER_PROFESSION_PROMOTED }",
         bitsOf({ThingAttr::Market}),
         [](const ThingType& t) { EXPECT_EQ(t.getMarketData().restrictVocation, (1 << 3) | (1 << 4) | (1 << 9)); }},
        {"wrap: true unwrap: true topeffect: true",
         bitsOf({ThingAttr::Wrapable, ThingAttr::Unwrapable, ThingAttr::TopEffect}), none},
        {"npcsaledata { name: \"Ann\" location: \"Port\" sale_price: 4000000000 buy_price: 5 currency_object_type_id: 7 "
         "currency_quest_flag_display_name: \"tokens\" }",
         bitOf(ThingFlag::NpcSaleData),
         [](const ThingType& t) {
             // ASSERT rather than EXPECT, because the next line indexes the first entry. It leaves
             // only this lambda, so the remaining rows still run.
             ASSERT_EQ(t.getNpcSaleData().size(), 1u);
             const NPCData& npc = t.getNpcSaleData()[0];
             EXPECT_EQ(npc.name, "Ann");
             EXPECT_EQ(npc.location, "Port");
             // Above the largest signed 32-bit value, 2147483647, so a signed price on the way
             // would show here.
             EXPECT_EQ(npc.salePrice, 4000000000u);
             EXPECT_EQ(npc.buyPrice, 5u);
             EXPECT_EQ(npc.currencyObjectTypeId, 7u);
             EXPECT_EQ(npc.currencyQuestFlagDisplayName, "tokens");
         }},
        {"ammo: true", bitOf(ThingFlag::Ammo), [](const ThingType& t) { EXPECT_TRUE(t.isAmmo()); }},
        {"show_off_socket: true", bitsOf({ThingAttr::Podium}), none},
        {"upgradeclassification { upgrade_classification: 4 }", 0,
         [](const ThingType& t) { EXPECT_EQ(t.getClassification(), 4); }},
        {"wearout: true clockexpire: true expire: true expirestop: true",
         bitsOf({ThingAttr::WearOut, ThingAttr::ClockExpire, ThingAttr::Expire, ThingAttr::ExpireStop}), none},
        {"deco_kit: true", bitsOf({ThingAttr::ExpireStop}), [](const ThingType& t) { EXPECT_TRUE(t.hasExpireStop()); }},
    };
    for (const Case& c : cases) {
        // All rows share the same expectations, so the trace is what tells which message failed.
        SCOPED_TRACE(c.text);
        // A new type for each row, since applying flags adds to the bits already there and would
        // carry them into the next row.
        ThingType type;
        type.setName("sword");
        type.applyAppearanceFlags(flagsOf(c.text));
        EXPECT_EQ(type.getFlags(), c.bits);
        c.values(type);
    }
}

TEST(AppearanceFlags, MergeIntoWhatTheRecordHolds)
{
    ThingType type;
    // Set by hand before any message is applied, to show that applying flags keeps bits it knows
    // nothing about.
    type.setFlag(ThingFlag::Chargeable);
    const auto flags = flagsOf("clip: false npcsaledata { name: \"Ann\" } market { restrict_to_profession: PLAYER_PROFESSION_DRUID }");
    type.applyAppearanceFlags(flags);
    type.applyAppearanceFlags(flags);
    EXPECT_TRUE(type.isChargeable());
    EXPECT_EQ(type.getNpcSaleData().size(), 2u); // appended twice, as a hybrid reload does
    // Druid alone is 1 << 3 = 8. The second application leaves the mask as it was, unlike the sale
    // list, which grows.
    EXPECT_EQ(type.getMarketData().restrictVocation, 8);
}

TEST(AppearanceFlags, HybridModeKeepsALegacyMarketName)
{
    TestProfile profile;
    profile.set(Qmr::GameFeature::HybridAssets);
    // The same message serves all three types below, so the different names come only from what
    // each type holds and from the feature switch.
    const auto flags = flagsOf("market { name: \"catalogue name\" }");

    ThingType named;
    named.setName("type name");
    MarketData legacy;
    legacy.name = "legacy name";
    named.setMarketData(legacy);
    named.applyAppearanceFlags(flags);
    EXPECT_EQ(named.getMarketData().name, "legacy name");

    ThingType unnamed;
    unnamed.setName("type name");
    unnamed.applyAppearanceFlags(flags);
    // With no legacy market name to keep, the message's name is used, and it goes before the
    // type's own name.
    EXPECT_EQ(unnamed.getMarketData().name, "catalogue name");

    // Must come before the next application, whose result depends on the feature.
    profile.set(Qmr::GameFeature::HybridAssets, false);
    ThingType normal;
    normal.setName("type name");
    normal.setMarketData(legacy);
    normal.applyAppearanceFlags(flags);
    // Without the feature the type's own name replaces the legacy market name, and the name in the
    // message is not used either.
    EXPECT_EQ(normal.getMarketData().name, "type name");
}

// The proto2 rules the readers rely on: absent enums read their first value, an enum number the
// schema does not list is kept aside and reads as absent, undeclared fields are skipped.
TEST(AppearancesSchema, DefaultsUnknownValuesAndUnknownFields)
{
    appearances::SpriteAnimation animation;
    EXPECT_EQ(animation.loop_type(), appearances::ANIMATION_LOOP_TYPE_PINGPONG);
    EXPECT_EQ(appearances::AppearanceFlagMarket().category(), appearances::ITEM_CATEGORY_ARMORS);
    const appearances::AppearanceFlagHook hook;
    EXPECT_EQ(hook.south(), appearances::HOOK_TYPE_SOUTH);
    // An unset direction still reads as a real hook type, so a reader must ask has_south or
    // has_east instead of trusting the value. The "hook {}" row above, which expects no bits,
    // depends on this.
    EXPECT_EQ(hook.east(), appearances::HOOK_TYPE_SOUTH);

    // AppearanceFlagHook with south = 0 (not a HOOK_TYPE) and an undeclared field 9 = 1.
    const std::string wire("\x08\x00\x48\x01", 4);
    appearances::AppearanceFlagHook parsed;
    ASSERT_TRUE(parsed.ParseFromString(wire));
    // The unlisted number does not make the parse fail; the field just counts as not set.
    EXPECT_FALSE(parsed.has_south());
    EXPECT_FALSE(parsed.unknown_fields().empty());

    ThingType type;
    appearances::AppearanceFlags flags;
    *flags.mutable_hook() = parsed;
    // The assignment through mutable_hook makes the hook itself present, but with neither
    // direction set, so no hook bit may appear.
    type.applyAppearanceFlags(flags);
    EXPECT_EQ(type.getFlags(), 0u);

    appearances::Appearances empty;
    // Zero bytes are a valid message as long as the schema has no required field at this level;
    // the parse then succeeds with an empty object list.
    EXPECT_TRUE(empty.ParseFromString(""));
    EXPECT_EQ(empty.object_size(), 0);
}

} // namespace
