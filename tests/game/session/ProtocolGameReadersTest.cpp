// The shared readers of items, outfits and creature blocks, fed raw bytes on a logged-in protocol
// over the readers' thing catalogue: the bytes each layout takes, the values stored, the refusals
// with their exact texts.
#include "game/assets/Outfit.h"
#include "game/base/Position.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/world/AttachedEffect.h"
#include "game/world/AttachedEffectManager.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"
#include "game/world/Monster.h"
#include "game/world/Npc.h"
#include "game/world/Player.h"
#include "tests/game/session/ProtocolGameFixture.h"
#include "tools/assets/AssetFixtures.h"
#include "tools/gameserver/CreatureBlock.h"
#include "tools/gameserver/ThingFixture.h"

#include "engine/core/Color.h"
#include "engine/core/Exception.h"

using gameserver::Bytes;
using gameserver::MsgBuilder;
using gameserver::ThingFixture;

// Builds messages byte by byte, hands them to the protocol's readers and compares the objects that
// come back. A test picks a client version, then the features, then an item id from the loaded
// catalogue; that order matters because choosing a version replaces the catalogue. An unread size
// of zero together with no exception shows that a reader took exactly the bytes of its layout:
// reading too little leaves a rest, reading too much throws. Creatures, features, thing types and
// attached effects live in globals, so tests reset what they change or use fresh creature ids.
class ProtocolGameReaders : public ProtocolGameFixture
{
protected:
    // Connects first and picks the version afterwards, so a test that calls neither useVersion nor
    // features runs as 1098 with the features off.
    void SetUp() override
    {
        ProtocolGameFixture::SetUp();
        connect(1098, {});
        useVersion(1098);
    }

    void TearDown() override
    {
        // The map is global: a creature left in it would be found by id in the next test, and a
        // block meant to create one would reuse the old object.
        g_map.clean();
        ProtocolGameFixture::TearDown();
    }

    // The client version and the catalogue of its attribute band, every feature off.
    // Below 860 the catalogue of 860 serves: the creature blocks need no item attributes.
    void useVersion(uint16_t version)
    {
        m_fixture = loadThingFixture(std::max<uint16_t>(version, 860));
        // The game gets the version as given, not the raised one: 853 loads the catalogue of 860,
        // but the readers still choose their layouts for 853.
        g_game.setClientVersion(version);
    }

    // Exactly these features on.
    void features(const std::vector<Feature>& on)
    {
        // Switching everything off first keeps features of an earlier call or table row from
        // leaking in; an empty list therefore means no features. LastGameFeature itself is
        // included in the walk.
        for (int feature = 0; feature <= static_cast<int>(Feature::LastGameFeature); ++feature)
            g_game.disableFeature(static_cast<Feature>(feature));
        for (const Feature feature : on)
            g_game.enableFeature(feature);
    }

    // The id belongs to the catalogue loaded last, so ask for it after useVersion and not before.
    uint16_t itemWith(ThingAttr attribute) const { return m_fixture.itemWith(attribute); }

    // Gives the item a classification through the hybrid flags of an appearances file; the legacy
    // file of the catalogue has no field for it. The next useVersion drops it again.
    void classify(uint16_t id)
    {
        // The switch is on just for the load. The item is afterwards read with the features the
        // caller chose, which this method otherwise leaves alone.
        g_game.enableFeature(Feature::HybridAssets);
        m_dir.write("things/hybrid.dat",
                    assetfixtures::appearancesFromText(fmt::format(
                        "object {{ id: {} flags {{ upgradeclassification {{ upgrade_classification: 2 }} }} }}", id)));
        ASSERT_TRUE(g_things.loadAppearances("/things/hybrid"));
        g_game.disableFeature(Feature::HybridAssets);
        // Checks that the flag reached the thing type, so that a wrong tier later points to the
        // item reader and not to this preparation.
        ASSERT_EQ(g_things.getThingType(id, ThingCategory::Item)->getClassification(), 2);
    }

    // Replaced as a whole by useVersion; itemWith reads from it.
    ThingFixture m_fixture;
};

// Each row: the item's attribute, the features on, the bytes after the id, and what the item holds.
TEST_F(ProtocolGameReaders, ItemFieldsFollowAttributesAndFeatures)
{
    struct Case
    {
        // Shown by SCOPED_TRACE when a check fails, since the rows share the same assertion lines.
        const char* name;
        ThingAttr attribute;
        std::vector<Qmr::GameFeature> features;
        Bytes bytes;
        // Holds the subtype too: the fluid and splash rows expect their one byte here, just as a
        // stackable expects its count.
        int count;
        uint32_t duration;
        uint32_t charges;
        std::string shader;
        std::string tooltip;
        // The defaults let the rows that have nothing to do with tiers leave out the last two
        // values.
        bool classified = false;
        int tier = 0;
    };
    using F = Qmr::GameFeature;
    // No bytes after the id. If the reader took a field here by mistake, it would run past the end
    // and throw.
    const Bytes plain;
    // Several rows come in pairs that isolate one condition. The tier byte needs both the feature
    // and a classified item: with either missing, the row has no byte and expects tier 0. In the
    // podium rows a look type of 3 is followed by five bytes, while 0 is followed by the u16 120
    // instead; the second look type 2 brings four more bytes, and 0 brings none. The untyped
    // container has the flag 1 with a u32 behind it, then the flag 0 with nothing.
    const std::vector<Case> cases = {
        {"stackable u8", ThingAttr::Stackable, {}, MsgBuilder().u8(7).build(), 7, 0, 0, "", ""},
        {"stackable u16", ThingAttr::Stackable, {F::ItemCountU16}, MsgBuilder().u16(300).build(), 300, 0, 0, "", ""},
        {"fluid", ThingAttr::FluidContainer, {}, MsgBuilder().u8(2).build(), 2, 0, 0, "", ""},
        {"splash", ThingAttr::Splash, {}, MsgBuilder().u8(3).build(), 3, 0, 0, "", ""},
        {"plain", ThingAttr::NotMoveable, {}, plain, 0, 0, 0, "", ""},
        {"mark", ThingAttr::NotMoveable, {F::CreatureTypeAndMark}, MsgBuilder().u8(9).build(), 0, 0, 0, "", ""},
        {"container untyped", ThingAttr::Container, {F::ContainerInfoFirst, F::ContainerInfoSecond},
         MsgBuilder().u8(1).u32(5).u8(0).build(), 0, 0, 0, "", ""},
        {"duration", ThingAttr::ClockExpire, {F::ItemDuration}, MsgBuilder().u32(600).u8(1).build(), 0, 600, 0, "",
         ""},
        {"duration off", ThingAttr::ClockExpire, {}, plain, 0, 0, 0, "", ""},
        {"charges", ThingAttr::WearOut, {F::ItemCharges}, MsgBuilder().u32(40).u8(1).build(), 0, 0, 40, "", ""},
        {"extra value", ThingAttr::ItemExtraValue, {F::ItemExtraU16}, MsgBuilder().u16(1).build(), 0, 0, 0, "", ""},
        {"shader and text", ThingAttr::NotMoveable, {F::ItemShader, F::ItemText},
         MsgBuilder().string("glow").string("a note").build(), 0, 0, 0, "glow", "a note"},
        {"podium look", ThingAttr::Podium, {F::PodiumDisplay},
         MsgBuilder().u16(3).u8(1).u8(2).u8(3).u8(4).u8(5).u16(2).u8(1).u8(2).u8(3).u8(4).u8(0).u8(1).build(), 0, 0,
         0, "", ""},
        {"podium item look", ThingAttr::Podium, {F::PodiumDisplay, F::PodiumLookTypeEx},
         MsgBuilder().u16(0).u16(120).u16(0).u8(0).u8(1).build(), 0, 0, 0, "", ""},
        {"tier", ThingAttr::NotMoveable, {F::ItemTierByte}, MsgBuilder().u8(4).build(), 0, 0, 0, "", "", true, 4},
        {"tier off", ThingAttr::NotMoveable, {}, plain, 0, 0, 0, "", "", true, 0},
        {"tier unclassified", ThingAttr::NotMoveable, {F::ItemTierByte}, plain, 0, 0, 0, "", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reloading for each row drops a classification added by an earlier one. Without it, "tier
        // unclassified" could meet the item that "tier" had classified and expect a byte that is
        // not there.
        useVersion(1098);
        features(c.features);
        const uint16_t id = itemWith(c.attribute);
        // Has to follow features, which would otherwise be free to change the switches classify
        // relies on, and needs the id from the catalogue just loaded.
        if (c.classified)
            classify(id);
        Bytes bytes = MsgBuilder().u16(id).bytes(c.bytes).build();
        const auto msg = packet(bytes);
        ItemPtr item;
        // Reading past the end is reported as a failure under the name of the row, before the item
        // is looked at.
        ASSERT_NO_THROW(item = protocol()->getItem(msg));
        ASSERT_TRUE(item);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        EXPECT_EQ(item->getId(), id);
        EXPECT_EQ(item->getCountOrSubType(), c.count);
        EXPECT_EQ(item->getDurationTime(), c.duration);
        EXPECT_EQ(item->getCharges(), c.charges);
        EXPECT_EQ(item->getTooltip(), c.tooltip);
        EXPECT_EQ(item->getTier(), c.tier);
    }
}

// Duration precedes charges; 23398 skips the duration although it expires by the clock, but
// always carries the extra u16.
TEST_F(ProtocolGameReaders, DurationBeforeChargesAndTheItemWithoutDuration)
{
    using F = Qmr::GameFeature;
    // All three features are on at once, so what an item takes depends on its own attributes: the
    // first has both fields, the second just the extra u16, the third just the charges.
    features({F::ItemDuration, F::ItemCharges, F::ItemExtraU16});
    // The three items share one message. A field read in the wrong order or once too often shifts
    // everything behind it, so a mistake in one item also shows in the next. Duration and charges
    // are each a u32 with one more byte behind it.
    const auto msg = packet(MsgBuilder()
                                .u16(ThingFixture::BothExpiryItem)
                                .u32(11)
                                .u8(0)
                                .u32(22)
                                .u8(0)
                                .u16(ThingFixture::ItemWithoutDuration)
                                .u16(0xBEEF)
                                .u16(itemWith(ThingAttr::WearOut))
                                .u32(33)
                                .u8(0)
                                .build());
    const ItemPtr both = protocol()->getItem(msg);
    EXPECT_EQ(both->getDurationTime(), 11u);
    EXPECT_EQ(both->getCharges(), 22u);
    const ItemPtr special = protocol()->getItem(msg);
    EXPECT_EQ(special->getId(), ThingFixture::ItemWithoutDuration);
    EXPECT_EQ(special->getDurationTime(), 0u);
    // A duration read for 23398 would have taken the next item's id and more.
    EXPECT_EQ(protocol()->getItem(msg)->getCharges(), 33u);
    EXPECT_EQ(msg->getUnreadSize(), 0);
}

// The kind byte after the id decides how many u32 values follow. From 1332 on, kinds 9 and 11 take
// one more than at 1331: kind 11 grows from two values to three, so its item takes 2 + 1 + 12 = 15
// bytes instead of 11.
TEST_F(ProtocolGameReaders, TypedContainerInformationByKindAndVersion)
{
    struct Case
    {
        uint16_t version;
        uint8_t kind;
        // How many u32 values follow the kind byte.
        int values;
    };
    const std::vector<Case> cases = {{1331, 0, 0}, {1331, 1, 1}, {1331, 2, 1}, {1331, 3, 2},  {1331, 4, 0},
                                     {1331, 8, 1}, {1331, 9, 1}, {1332, 9, 2}, {1331, 11, 2}, {1332, 11, 3},
                                     {1332, 10, 0}, {1332, 12, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("version {} kind {}", c.version, c.kind));
        useVersion(c.version);
        features({Qmr::GameFeature::ContainerInfoTyped});
        MsgBuilder builder;
        builder.u16(itemWith(ThingAttr::Container)).u8(c.kind);
        // The numbers written are arbitrary and not compared; this test is about how many bytes
        // are consumed. Kinds without values end right after the kind byte.
        for (int i = 0; i < c.values; ++i)
            builder.u32(i);
        const auto msg = packet(builder.build());
        protocol()->getItem(msg);
        EXPECT_EQ(msg->getUnreadSize(), 0);
    }
}

TEST_F(ProtocolGameReaders, RefusalsThrowTheirTexts)
{
    // Takes a callable so that the read happens inside the try block. The text is compared whole,
    // not searched for, and a read that does not throw is recorded as a failure while the
    // remaining refusals still run.
    const auto expectThrow = [](const auto& call, const std::string& text) {
        try {
            call();
            ADD_FAILURE() << "no exception, expected " << text;
        } catch (const stdext::exception& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    };
    expectThrow([&] { protocol()->getThing(packet(MsgBuilder().u16(0).build())); },
                "ProtocolGame::getThing: invalid thing id");
    // Item ids start at FirstItemId and there are ItemCount of them, so the sum is the first id
    // past the catalogue.
    const int beyond = ThingFixture::FirstItemId + ThingFixture::ItemCount;
    expectThrow([&] { protocol()->getItem(packet(MsgBuilder().u16(beyond).build())); },
                fmt::format("ProtocolGame::getItem: unable to create item with invalid id {}", beyond));
    // The markers of creature blocks used here are 0x61, 0x62 and 0x63; 0x64 is the next value
    // after them.
    expectThrow([&] { protocol()->getCreature(packet(MsgBuilder().u16(0x64).build())); },
                "ProtocolGame::getCreature: invalid creature opcode");
    // The id is valid, but the count byte a stackable needs is missing, so the refusal comes from
    // the message and not from the item reader.
    expectThrow([&] { protocol()->getItem(packet(MsgBuilder().u16(itemWith(ThingAttr::Stackable)).build())); },
                "InputMessage eof reached");
}

// The order of the scopes matters: the first is read with the features still off, where the look
// type is one byte. The features call after it widens the look type to a u16 and adds the addons,
// mount and extras for the other two.
TEST_F(ProtocolGameReaders, OutfitForms)
{
    using F = Qmr::GameFeature;
    {
        // Look type 0 and item look type 0: the invisible outfit.
        const Outfit outfit = ProtocolGame::getOutfit(packet(MsgBuilder().u8(0).u16(0).build()), true);
        EXPECT_EQ(outfit.getCategory(), ThingCategory::Effect);
        EXPECT_EQ(outfit.getAuxType(), 13);
    }
    features({F::OutfitLookTypeU16, F::OutfitAddonsByte, F::OutfitMount, F::OutfitExtras});
    {
        // parseMount false reads neither the mount nor the extras.
        const auto msg = packet(MsgBuilder().u16(2).u8(1).u8(2).u8(3).u8(4).u8(1).build());
        // The seven bytes end with the addons. Reading a mount in spite of the false would run
        // past the end and throw.
        const Outfit outfit = ProtocolGame::getOutfit(msg, false);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        EXPECT_EQ(outfit.getCategory(), ThingCategory::Creature);
        EXPECT_EQ(outfit.getType(), 2);
        EXPECT_EQ(outfit.getFeet(), 4);
        EXPECT_EQ(outfit.getAddons(), 1);
    }
    {
        nettest::LogLines log;
        // The catalogue has no look type 500, yet the fields behind it are still written: four
        // colours, addons, the mount 7, three u16 values and a string. The reader must take them
        // all the same, or whatever follows the outfit in a message would be misread.
        const auto msg =
            packet(MsgBuilder().u16(500).u8(1).u8(2).u8(3).u8(4).u8(0).u16(7).u16(1).u16(2).u16(3).string("s").build());
        const Outfit outfit = ProtocolGame::getOutfit(msg, true);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        // Just the look type falls back to 0. The mount and the shader of the same record are
        // kept.
        EXPECT_EQ(outfit.getType(), 0);
        EXPECT_EQ(outfit.getCategory(), ThingCategory::Creature);
        EXPECT_EQ(outfit.getMount(), 7);
        EXPECT_EQ(outfit.getShader(), "s");
        const auto lines = log.take();
        // Fatal, because the next line indexes the first entry.
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find("invalid outfit looktype 500"), std::string::npos);
    }
}

namespace {

// A creature block with every feature off at `version`: the header of `marker`, then the body;
// an emblem from 0 on is written as its byte after the shield.
Bytes creatureBlock(uint16_t version, uint16_t marker, uint32_t id, const std::string& name, uint8_t type = 1,
                    uint32_t removeId = 0, uint8_t iconCount = 0, int emblem = -1)
{
    // The version alone decides the layout here, so a caller that switches on a feature which adds
    // bytes has to account for them itself; the emblem is the one such byte this helper can write.
    MsgBuilder b;
    b.u16(marker);
    // 0x61 announces a new creature: first the id to forget, then its own id, and its name. The
    // other marker used with this helper, 0x62, carries just the id of a creature the client
    // should already hold.
    if (marker == 0x61) {
        b.u32(removeId).u32(id);
        // From 910 the kind is sent as a byte; below that it follows from the id. From 1281 type 3
        // also brings a u32, the master's id.
        if (version >= 910) {
            b.u8(type);
            if (version >= 1281 && type == 3)
                b.u32(77);
        }
        b.string(name);
    } else {
        b.u32(id);
    }
    // Starts with the health, 80, and ends with the speed, 220. The look type is the one-byte 1;
    // being non-zero, it is followed by its four colours, 10 to 40, and not by an item look type.
    b.u8(80).u8(2).u8(1).u8(10).u8(20).u8(30).u8(40).u8(3).u8(215).u16(220);
    // An icon takes four bytes, so a count of 3 adds twelve behind the count byte.
    if (version >= 1281) {
        b.u8(iconCount);
        for (int i = 0; i < iconCount; ++i)
            b.u8(i).u8(1).u16(9);
    }
    // Skull 1, then shield 2.
    b.u8(1).u8(2);
    // Minus one means no byte at all, which is different from an emblem of 0, a byte that is
    // written.
    if (emblem >= 0)
        b.u8(uint8_t(emblem));
    if (version >= 1281)
        b.u8(4).u8(0);
    // The last byte, 1, makes the creature not passable. Version 853 has no such byte, and the
    // tests expect the same answer there.
    if (version >= 854)
        b.u8(1);
    return b.build();
}

} // namespace

// With the emblem switch on, only a new creature's block carries the emblem byte; a known
// creature's block keeps the emblem it had.
TEST_F(ProtocolGameReaders, CreatureBlocksTakeTheirBytesAcrossVersions)
{
    struct Case
    {
        uint16_t version;
        bool emblem;
    };
    // The versions stand on both sides of the steps in the layout: 853 and 854, 909 and 910, 952
    // and 953, 1280 and 1281. The last two rows repeat a version from each side of 1281 with the
    // emblem on.
    const std::vector<Case> cases = {{853, false}, {854, false},  {909, false},  {910, false}, {952, false},
                                     {953, false}, {1280, false}, {1281, false}, {1098, true}, {1281, true}};
    for (const auto [version, emblem] : cases) {
        SCOPED_TRACE(fmt::format("version {} emblem {}", version, emblem));
        // The id is the same in all rows, so the creature of the previous version has to go before
        // a block can create it anew.
        g_map.clean();
        useVersion(version);
        features(emblem ? std::vector<Feature>{Feature::CreatureEmblemByte} : std::vector<Feature>{});
        // This id lies in the monster range, so versions below 910, which derive the kind from the
        // id, agree with type 1 sent by the later ones.
        const uint32_t id = 0x40000001;
        auto msg = packet(creatureBlock(version, 0x61, id, "rat", 1, 0, 0, emblem ? 5 : -1));
        const CreaturePtr creature = protocol()->getCreature(msg);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        ASSERT_TRUE(creature);
        EXPECT_TRUE(creature->isMonster());
        EXPECT_EQ(creature->getId(), id);
        EXPECT_EQ(g_map.getCreatureById(id), creature);
        EXPECT_EQ(creature->getHealthPercent(), 80);
        EXPECT_EQ(creature->getSpeed(), 220);
        EXPECT_EQ(creature->getSkull(), 1);
        EXPECT_EQ(creature->getShield(), 2);
        EXPECT_EQ(creature->isPassable(), false);
        EXPECT_EQ(creature->getEmblem(), emblem ? 5 : 0);

        // Leaves out the emblem byte even when the feature is on. A reader that expected it would
        // take the following bytes wrongly, and the emblem 5 from the first block has to survive.
        msg = packet(creatureBlock(version, 0x62, id, ""));
        CreaturePtr known;
        ASSERT_NO_THROW(known = protocol()->getCreature(msg));
        EXPECT_EQ(known, creature);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        EXPECT_EQ(creature->isPassable(), false);
        EXPECT_EQ(creature->getEmblem(), emblem ? 5 : 0);

        // The turn block is the third form: marker, id and direction, with one more byte from 953.
        // The blocks before it sent direction 2, so the 3 read as West shows that the turn was
        // applied.
        MsgBuilder turn;
        turn.u16(0x63).u32(id).u8(3);
        if (version >= 953)
            turn.u8(0);
        msg = packet(turn.build());
        EXPECT_EQ(protocol()->getCreature(msg), creature);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        EXPECT_EQ(creature->getDirection(), Qmr::Direction::West);
    }
}

TEST_F(ProtocolGameReaders, UnknownCreatureBlocksAreConsumedAndYieldNull)
{
    useVersion(1281);
    nettest::LogLines log;
    // A known block for an id that was never announced. The three icons make the part to skip
    // longer: the reader has to walk through the full body although it has no creature to store it
    // in.
    const auto msg = packet(creatureBlock(1281, 0x62, 1234, "", 1, 0, 3));
    EXPECT_EQ(protocol()->getCreature(msg), nullptr);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    const auto lines = log.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("ProtocolGame::getCreature: server said that a creature is known, but it's not"),
              std::string::npos);

    // Type 6 is logged and the block still consumed.
    nettest::LogLines typeLog;
    // The type is the one thing wrong with this block. The id is a new one, so the map lookup
    // below shows that nothing was registered for it.
    const auto invalid = packet(creatureBlock(1281, 0x61, 0x40000002, "x", 6));
    EXPECT_EQ(protocol()->getCreature(invalid), nullptr);
    EXPECT_EQ(invalid->getUnreadSize(), 0);
    EXPECT_EQ(g_map.getCreatureById(0x40000002), nullptr);
    const auto typeLines = typeLog.take();
    ASSERT_FALSE(typeLines.empty());
    EXPECT_NE(typeLines[0].find("ProtocolGame::getCreature: creature type is invalid"), std::string::npos);
}

TEST_F(ProtocolGameReaders, CreatureTypeFromIdBelowVersion910)
{
    useVersion(909);
    // At 909 the block has no type byte, so the id's range decides. The rows probe the edges:
    // 0x0FFFFFFF is the last id before the players, 0x10000000 the first player, 0x40000000 the
    // first monster, and 0x80000000 is an Npc again.
    const std::vector<std::pair<uint32_t, const char*>> cases = {
        {0x0FFFFFFF, "Npc"}, {0x10000000, "Player"}, {0x40000000, "Monster"}, {0x80000000, "Npc"}};
    for (const auto& [id, kind] : cases) {
        SCOPED_TRACE(fmt::format("0x{:08X} {}", id, kind));
        const CreaturePtr creature = protocol()->getCreature(packet(creatureBlock(909, 0x61, id, "c")));
        ASSERT_TRUE(creature);
        EXPECT_EQ(creature->isNpc(), std::string(kind) == "Npc");
        EXPECT_EQ(creature->isPlayer(), std::string(kind) == "Player");
        EXPECT_EQ(creature->isMonster(), std::string(kind) == "Monster");
    }
}

TEST_F(ProtocolGameReaders, ReuseAndLocalPlayerBinding)
{
    useVersion(1098);
    const CreaturePtr first = protocol()->getCreature(packet(creatureBlock(1098, 0x61, 0x40000005, "wolf")));
    ASSERT_TRUE(first);
    // Watching starts after the first creature exists, so its own creation is not recorded and an
    // empty list below means that nothing was created again.
    m_spy->watchObject(first, "onCreate");
    // The id to forget is its own: the same object, no "onCreate".
    const CreaturePtr again =
        protocol()->getCreature(packet(creatureBlock(1098, 0x61, 0x40000005, "wolf", 1, 0x40000005)));
    EXPECT_EQ(again, first);
    EXPECT_EQ(m_spy->take(), std::vector<std::string>{});
    // Another id to forget drops that creature and makes a new one.
    const CreaturePtr fresh =
        protocol()->getCreature(packet(creatureBlock(1098, 0x61, 0x40000006, "wolf", 1, 0x40000005)));
    EXPECT_NE(fresh, first);
    EXPECT_EQ(g_map.getCreatureById(0x40000005), nullptr);

    // Before it has an id, a player block of the local player's name binds to it.
    const LocalPlayerPtr player = protocol()->getLocalPlayer();
    ASSERT_TRUE(player);
    // Binding by name needs a local player without an id, so the one it may have is cleared and a
    // known name is set.
    player->setId(0);
    player->setName("Hero");
    EXPECT_FALSE(player->isKnown());
    // Type 0 is a player. The block supplies the missing id, which the local player takes over,
    // and the reader returns that same object instead of a new one.
    const CreaturePtr byName = protocol()->getCreature(packet(creatureBlock(1098, 0x61, 0x10000009, "Hero", 0)));
    EXPECT_EQ(byName, player);
    EXPECT_EQ(player->getId(), 0x10000009u);
    EXPECT_TRUE(player->isKnown());
    // Now that the id is set it decides alone: a different name in the block still leads to the
    // local player.
    const CreaturePtr byId = protocol()->getCreature(packet(creatureBlock(1098, 0x61, 0x10000009, "Other", 0)));
    EXPECT_EQ(byId, player);
}

TEST_F(ProtocolGameReaders, MarksAndSummonTypes)
{
    useVersion(1281);
    features({Qmr::GameFeature::CreatureTypeAndMark});
    // A known block at 1281 with the type and mark feature on. The three zeros after the speed are
    // no icons, no skull and no shield; then come the type, the master's id for type 3, and the
    // mark.
    const auto block = [](uint8_t type, uint32_t master, uint8_t mark) {
        MsgBuilder b;
        b.u16(0x62).u32(0x40000010);
        b.u8(80).u8(2).u8(1).u8(10).u8(20).u8(30).u8(40).u8(3).u8(215).u16(220).u8(0).u8(0).u8(0);
        b.u8(type);
        if (type == 3)
            b.u32(master);
        else if (type == 0)
            b.u8(4);
        b.u8(mark).u8(0).u8(1);
        return b.build();
    };
    // Put into the map directly, so that the known blocks below find it without a new-creature
    // block first.
    const CreaturePtr creature = std::make_shared<Monster>();
    creature->setId(0x40000010);
    g_map.addCreature(creature);
    const LocalPlayerPtr player = protocol()->getLocalPlayer();
    // Gives the local player the id that the first summon block names as its master.
    player->setId(0x10000001);

    struct Case
    {
        uint8_t mark;
        bool visible;
        Color color;
    };
    // 215 is the last mark taken as an 8-bit colour; 0 and 216 still show the square, but with
    // Color::alpha. 255 hides it and comes last, after marks that made it visible, so the row
    // proves that the square is switched off. Its colour is not compared.
    for (const Case& c : {Case{0, true, Color::alpha}, Case{215, true, Color::from8bit(215)},
                          Case{216, true, Color::alpha}, Case{255, false, Color::alpha}}) {
        SCOPED_TRACE(int(c.mark));
        const auto msg = packet(block(1, 0, c.mark));
        EXPECT_EQ(protocol()->getCreature(msg), creature);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        EXPECT_EQ(creature->isStaticSquareVisible(), c.visible);
        if (c.visible)
            EXPECT_EQ(creature->getStaticSquareColor(), c.color);
    }
    // Type 3 stays 3 when the master is the local player. The second block names another master,
    // and the same type byte is then stored as 4, together with that master's id.
    auto msg = packet(block(3, 0x10000001, 1));
    protocol()->getCreature(msg);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    EXPECT_EQ(creature->getType(), 3);
    msg = packet(block(3, 0x12345678, 1));
    protocol()->getCreature(msg);
    EXPECT_EQ(creature->getType(), 4);
    EXPECT_EQ(creature->getMasterId(), 0x12345678u);
}

TEST_F(ProtocolGameReaders, IconBlocks)
{
    const CreaturePtr creature = std::make_shared<Monster>();
    creature->setId(0x40000020);
    g_map.addCreature(creature);
    m_spy->watchObject(creature, "onIconsChange");
    // A count, then two bytes and a u16 per icon. The list is replaced by what the message holds,
    // and the script event fires once per icon in the order sent.
    protocol()->addCreatureIcon(packet(MsgBuilder().u8(2).u8(1).u8(2).u16(3).u8(4).u8(5).u16(6).build()),
                                0x40000020);
    ASSERT_EQ(creature->getIcons().size(), 2u);
    EXPECT_EQ(creature->getIcons()[1], std::make_tuple(uint8_t(4), uint8_t(5), uint16_t(6)));
    EXPECT_EQ(m_spy->take(), (std::vector<std::string>{"onIconsChange(1, 2, 3)", "onIconsChange(4, 5, 6)"}));
    // A count of 0 empties the list, and since the event belongs to single icons, none is fired.
    protocol()->addCreatureIcon(packet(MsgBuilder().u8(0).build()), 0x40000020);
    EXPECT_TRUE(creature->getIcons().empty());
    EXPECT_EQ(m_spy->take(), std::vector<std::string>{});
    // A creature the map does not hold: consumed and dropped.
    const auto msg = packet(MsgBuilder().u8(1).u8(1).u8(2).u16(3).build());
    protocol()->addCreatureIcon(msg, 99);
    EXPECT_EQ(msg->getUnreadSize(), 0);
}

// A mapped thing is a creature by id (0xFFFF) or the thing at a tile's stack position; what the map
// does not hold is traced with its exact text and answered with null, the bytes consumed.
TEST_F(ProtocolGameReaders, MappedThings)
{
    const CreaturePtr creature = std::make_shared<Monster>();
    creature->setId(0x40000030);
    g_map.addCreature(creature);
    const Position position(100, 100, 7);
    const ItemPtr ground = Item::create(itemWith(ThingAttr::NotMoveable));
    // The ground takes stack position 0 and the creature 1; the stack rows below rely on exactly
    // these two.
    g_map.addThing(ground, position, 0);
    g_map.addThing(creature, position, 1);

    struct Case
    {
        const char* name;
        Bytes bytes;
        ThingPtr thing;
        std::string traced;
    };
    // The first u16 tells the forms apart: 0xFFFF is followed by a creature id, while another
    // value is already the x of a position. The trace prints ids in decimal, so 0x40000031 appears
    // as 1073741873. With two things on the tile, 2 is the first stack position past the end.
    const std::vector<Case> cases = {
        {"creature by id", MsgBuilder().u16(0xFFFF).u32(0x40000030).build(), creature, ""},
        {"unknown id", MsgBuilder().u16(0xFFFF).u32(0x40000031).build(), nullptr,
         "ProtocolGame::getMappedThing: no creature with id 1073741873"},
        {"stack position 0", MsgBuilder().position(100, 100, 7).u8(0).build(), ground, ""},
        {"stack position 1", MsgBuilder().position(100, 100, 7).u8(1).build(), creature, ""},
        {"past the stack", MsgBuilder().position(100, 100, 7).u8(2).build(), nullptr,
         "no thing at pos:100,100,7, stackpos:2"},
        {"no tile", MsgBuilder().position(101, 100, 7).u8(0).build(), nullptr, "no thing at pos:101,100,7, stackpos:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::LogLines log;
        const auto msg = packet(c.bytes);
        EXPECT_EQ(protocol()->getMappedThing(msg), c.thing);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        const auto lines = log.take();
        // A thing that is found must leave no trace, so an empty text here means no log line at
        // all.
        if (c.traced.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_FALSE(lines.empty());
            EXPECT_NE(lines[0].find(c.traced), std::string::npos) << lines[0];
        }
    }
}

// Every block drops the creature's effects that are not permanent, with or without the feature; a
// permanent one stays, the same object, and an id it carries is never attached beside it. Ids the
// registry lacks are skipped; the others are attached as fresh, non-permanent copies.
TEST_F(ProtocolGameReaders, AttachedEffectsKeepThePermanentOnes)
{
    // Id 9 is left out on purpose: the record below names it to show that an unregistered id is
    // skipped.
    for (const uint16_t id : {5, 6, 7})
        ASSERT_TRUE(g_attachedEffects.registerByThing(id, "effect", 1, ThingCategory::Effect));
    const CreaturePtr creature = std::make_shared<Monster>();
    creature->setId(0x40000040);
    g_map.addCreature(creature);
    // Returns the attached object so that the test can later compare it by pointer, not just by
    // id.
    const auto attach = [&](uint16_t id, bool permanent) {
        const AttachedEffectPtr effect = g_attachedEffects.getById(id);
        effect->setPermanent(permanent);
        creature->attachEffect(effect);
        return effect;
    };
    // Lists the effects in their order, with a p behind permanent ones, so one comparison covers
    // ids, order and permanence.
    const auto ids = [&] {
        std::vector<std::string> list;
        for (const AttachedEffectPtr& effect : creature->getAttachedEffects())
            list.push_back(fmt::format("{}{}", effect->getId(), effect->isPermanent() ? "p" : ""));
        return list;
    };
    const auto block = [](std::vector<uint16_t> effects, bool feature) {
        gameserver::CreatureBlock known;
        known.marker = gameserver::CreatureBlock::Known;
        known.id = 0x40000040;
        known.attachedEffects = std::move(effects);
        // The encoder's switch has to match the feature set on the client; otherwise the block
        // would carry a list the reader does not expect, or lack one it does.
        return known.encode({.clientVersion = 1098, .attachedEffects = feature});
    };

    const AttachedEffectPtr permanent = attach(5, true);
    attach(6, false);
    features({Qmr::GameFeature::CreatureAttachedEffects});
    {
        nettest::LogLines log;
        // Starting from 5 permanent and 6 not: 6 is dropped, 5 is already carried and not added
        // again, 7 is attached and 9 is skipped, which leaves 5p and 7.
        const auto msg = packet(block({5, 7, 9}, true));
        EXPECT_EQ(protocol()->getCreature(msg), creature);
        EXPECT_EQ(msg->getUnreadSize(), 0);
    }
    EXPECT_EQ(ids(), (std::vector<std::string>{"5p", "7"}));
    EXPECT_EQ(creature->getAttachedEffects()[0], permanent);

    features({});
    // This block has no effect list at all, and still the 7 attached by the previous one is
    // dropped.
    const auto msg = packet(block({}, false));
    EXPECT_EQ(protocol()->getCreature(msg), creature);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    EXPECT_EQ(ids(), (std::vector<std::string>{"5p"}));
    // The registry is global, and the test of the bound below registers these ids again.
    g_attachedEffects.clear();
}

// The map may know 65,536 creatures, each keeping its name: past MaxCreatureNameLength bytes a
// name is cut, never inside a UTF-8 character, with one warning.
TEST_F(ProtocolGameReaders, LongCreatureNamesAreCutWithOneWarning)
{
    constexpr size_t Max = ProtocolGame::MaxCreatureNameLength;
    struct Case
    {
        const char* label;
        std::string name;
        std::string kept;
    };
    // The two-byte character begins on the last allowed byte, so keeping it would exceed the bound
    // by one and the cut moves back to Max - 1. The three-byte one begins a byte earlier and also
    // sticks out by one, so two bytes of room are given up.
    const std::string twoByteCut = std::string(Max - 1, 'a') + "\xC3\xA9" + "b";
    const std::string threeByteCut = std::string(Max - 2, 'a') + "\xE2\x82\xAC" + "b";
    const Case cases[] = {
        {"at the bound", std::string(Max, 'a'), std::string(Max, 'a')},
        {"one past", std::string(Max + 1, 'b'), std::string(Max, 'b')},
        {"60,000 bytes", std::string(60000, 'c'), std::string(Max, 'c')},
        {"cut inside a two-byte character", twoByteCut, std::string(Max - 1, 'a')},
        {"cut inside a three-byte character", threeByteCut, std::string(Max - 2, 'a')},
        {"a character ending at the bound", std::string(Max - 2, 'a') + "\xC3\xA9" + "b",
         std::string(Max - 2, 'a') + "\xC3\xA9"},
    };
    // One capture spans all the rows, because the point is a single warning for several long
    // names.
    nettest::LogLines log;
    uint32_t id = 0x40000100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        gameserver::CreatureBlock block;
        // A fresh id per row, so that no block reuses the creature of the row before.
        block.id = ++id;
        block.type = 1;
        block.name = c.name;
        const auto msg = packet(block.encode({}));
        const CreaturePtr creature = protocol()->getCreature(msg);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        ASSERT_TRUE(creature);
        EXPECT_EQ(creature->getName(), c.kept);
    }
    // Five of the names are too long, but the one warning reports Max + 1 bytes, the length in the
    // row "one past": the first long name is the one that is reported.
    EXPECT_EQ(log.take(), std::vector<std::string>{fmt::format(
                              "WARNING: {}", fmt::format(fmt::runtime(ProtocolGame::CreatureNameTooLong), Max + 1, Max))});
}

// A record's ids fill a creature up to MaxAttachedEffectsPerCreature, then stop with one warning.
TEST_F(ProtocolGameReaders, RecordEffectsStopAtTheBound)
{
    // Clears the global registry in a destructor because a failed ASSERT returns from the test
    // early and would skip a call at its end.
    struct Registered
    {
        ~Registered() { g_attachedEffects.clear(); }
    } registered;
    // Has to stay above MaxAttachedEffectsPerCreature, or the bound would not be reached.
    constexpr uint16_t Ids = 200;
    for (uint16_t id = 1; id <= Ids; ++id)
        ASSERT_TRUE(g_attachedEffects.registerByThing(id, "effect", 1, ThingCategory::Effect));
    gameserver::CreatureBlock block;
    block.id = 0x40000200;
    block.type = 1;
    block.name = "rat";
    for (uint16_t id = 1; id <= Ids; ++id)
        block.attachedEffects.push_back(id);
    features({Qmr::GameFeature::CreatureAttachedEffects});
    nettest::LogLines log;
    const auto msg = packet(block.encode({.clientVersion = 1098, .attachedEffects = true}));
    const CreaturePtr creature = protocol()->getCreature(msg);
    // The ids beyond the bound are not attached, but they are still read, so the message ends
    // where it should.
    EXPECT_EQ(msg->getUnreadSize(), 0);
    ASSERT_TRUE(creature);
    const auto& effects = creature->getAttachedEffects();
    ASSERT_EQ(effects.size(), ProtocolGame::MaxAttachedEffectsPerCreature);
    // The ids were sent as 1, 2, 3 and so on, so the last effect's id equals the bound exactly
    // when the first ones are kept and the later ones are left out.
    EXPECT_EQ(effects.back()->getId(), ProtocolGame::MaxAttachedEffectsPerCreature);
    EXPECT_EQ(log.take(), std::vector<std::string>{fmt::format(
                              "WARNING: {}", fmt::format(fmt::runtime(ProtocolGame::TooManyAttachedEffects),
                                                         block.id, ProtocolGame::MaxAttachedEffectsPerCreature))});
}
