// World change messages through the dispatch of a logged-in protocol onto the real map: things
// replaced, removed and moved, effects, missiles and texts, creature properties, the world light,
// the map shader and the automap flags; every message closed by the sentinel, and hostile lengths.
#include "engine/core/EventDispatcher.h"
#include "engine/core/X11Window.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "engine/graphics/ShaderManager.h"
#include "game/assets/Outfit.h"
#include "game/base/Position.h"
#include "game/map/MapView.h"
#include "game/map/Tile.h"
#include "game/session/ProtocolGame.h"
#include "game/world/AnimatedText.h"
#include "game/world/AttachedEffect.h"
#include "game/world/AttachedEffectManager.h"
#include "game/world/Creature.h"
#include "game/world/Effect.h"
#include "game/world/Item.h"
#include "game/world/Missile.h"
#include "tests/game/session/ProtocolGameMessageFixture.h"
#include "tools/gameserver/CreatureBlock.h"
#include "tests/game/map/MapViewTestPeer.h"

#include <fmt/format.h>

#include <cstdlib>
#include <functional>
#include <memory>

using gameserver::Bytes;
using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

class ProtocolGameWorld : public ProtocolGameMessageFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameMessageFixture::SetUp();
        // Animated texts are placed by its jobs.
        if (g_textDispatcher.bufferCount() == 0)
            g_textDispatcher.init();
        // Light tables and positions are shown by their fields.
        ASSERT_EQ(run(R"(
function __light(light) return light.intensity .. '/' .. light.color end
function __position(p) return p.x .. ',' .. p.y .. ',' .. p.z end
g_game.onWorldLightChange = function(new, old)
  __scriptSpy.record('onWorldLightChange', __light(new), __light(old))
end
)",
                      0),
                  0);
    }

    // A creature known to the map and standing on a tile at the position.
    CreaturePtr placeCreature(uint32_t id, const Position& position)
    {
        auto creature = std::make_shared<Creature>();
        creature->setId(id);
        creature->setName("rat");
        Outfit outfit;
        outfit.setCategory(ThingCategory::Creature);
        outfit.setType(1);
        creature->setOutfit(outfit, false);
        creature->setSpeed(220);
        g_map.addCreature(creature);
        g_map.addThing(creature, position, -1);
        // The appearance's own events are not what the tests look at.
        g_dispatcher.poll();
        return creature;
    }

    // Records the creature's "onWalk" with both positions.
    void watchWalk(const CreaturePtr& creature)
    {
        m_spy->setObjectFunction(creature, "onWalk",
                                 "local from, to = ... __scriptSpy.record('onWalk', __position(from), __position(to))");
    }

    static MsgBuilder& tileReference(MsgBuilder& b, const Position& position, uint8_t stackPos)
    {
        return b.position(position.x, position.y, position.z).u8(stackPos);
    }
};

// 0x6D moves the creature a step with its walk and "onWalk" (old, new); a creature reference by id
// moves it too.
TEST_F(ProtocolGameWorld, CreatureMoveWalksTheCreature)
{
    const Position from(100, 100, 7);
    const CreaturePtr creature = placeCreature(0x10000001, from);
    watchWalk(creature);

    MsgBuilder b;
    b.u8(0x6D);
    tileReference(b, from, 0).position(101, 100, 7);
    ASSERT_TRUE(dispatchExact(b, 0x6D));
    EXPECT_EQ(m_log, Lines{});
    EXPECT_EQ(creature->getPosition().toString(), Position(101, 100, 7).toString());
    EXPECT_FALSE(g_map.getTile(from) && g_map.getTile(from)->getThingCount() > 0);
    EXPECT_EQ(g_map.getTile(Position(101, 100, 7))->getTopCreature(), creature);
    EXPECT_TRUE(creature->isWalking());
    EXPECT_EQ(events(), Lines{"onWalk(100,100,7, 101,100,7)"});

    // By id: 0xFFFF, then the u32 id.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x6D).u16(0xFFFF).u32(0x10000001).position(101, 101, 7), 0x6D));
    EXPECT_EQ(creature->getPosition().toString(), Position(101, 101, 7).toString());
    EXPECT_EQ(events(), Lines{"onWalk(101,100,7, 101,101,7)"});
}

// 0x6D for an item, for an empty place or an unknown id logs its text, reads the new position all
// the same and leaves the map as it was.
TEST_F(ProtocolGameWorld, CreatureMoveRefusesWhatIsNoCreature)
{
    const Position at(100, 100, 7);
    const ItemPtr item = Item::create(plainItem());
    g_map.addThing(item, at, -1);
    const std::string refused = "ERROR: ProtocolGame::parseCreatureMove: no creature found to move";

    MsgBuilder onItem;
    onItem.u8(0x6D);
    tileReference(onItem, at, 0).position(101, 100, 7);
    ASSERT_TRUE(dispatchExact(onItem, 0x6D));
    ASSERT_FALSE(m_log.empty());
    EXPECT_EQ(m_log.back().substr(0, refused.size()), refused);
    EXPECT_EQ(g_map.getTile(at)->getThing(0), item);
    EXPECT_FALSE(g_map.getTile(Position(101, 100, 7)));

    MsgBuilder nothing;
    nothing.u8(0x6D);
    tileReference(nothing, at, 3).position(101, 100, 7);
    ASSERT_TRUE(dispatchExact(nothing, 0x6D));
    ASSERT_EQ(m_log.size(), 2u);
    EXPECT_TRUE(m_log[0].starts_with("ERROR: no thing at pos:100,100,7, stackpos:3")) << m_log[0];
    EXPECT_TRUE(m_log[1].starts_with(refused)) << m_log[1];

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x6D).u16(0xFFFF).u32(77).position(101, 100, 7), 0x6D));
    ASSERT_EQ(m_log.size(), 2u);
    EXPECT_TRUE(m_log[0].starts_with("ERROR: ProtocolGame::getMappedThing: no creature with id 77")) << m_log[0];
    EXPECT_TRUE(m_log[1].starts_with(refused)) << m_log[1];
}

// 0x82 sets the map's light and raises "onWorldLightChange" (new, old) only when it changed.
TEST_F(ProtocolGameWorld, WorldLightRaisesOnlyAChange)
{
    g_map.setLight(Light(0, 215));
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x82).u8(250).u8(215), 0x82));
    EXPECT_EQ(g_map.getLight(), Light(250, 215));
    EXPECT_EQ(events(), Lines{"onWorldLightChange(250/215, 0/215)"});

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x82).u8(250).u8(215), 0x82));
    EXPECT_EQ(events(), Lines{});

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x82).u8(250).u8(12), 0x82));
    EXPECT_EQ(g_map.getLight(), Light(250, 12));
    EXPECT_EQ(events(), Lines{"onWorldLightChange(250/12, 250/215)"});
    EXPECT_EQ(m_log, Lines{});
}

// 0x6B replaces the referenced thing at its stack position with the new thing; 0x6C removes it.
// A reference that finds nothing logs "no thing" and still reads the new thing.
TEST_F(ProtocolGameWorld, TransformAndRemoveThings)
{
    const Position at(100, 100, 7);
    g_map.addThing(Item::create(plainItem()), at, -1);
    g_map.addThing(Item::create(plainItem()), at, -1);

    MsgBuilder transform;
    transform.u8(0x6B);
    tileReference(transform, at, 1).u16(stackableItem()).u8(9);
    ASSERT_TRUE(dispatchExact(transform, 0x6B));
    EXPECT_EQ(m_log, Lines{});
    const TilePtr tile = g_map.getTile(at);
    ASSERT_EQ(tile->getThingCount(), 2);
    const auto replaced = std::dynamic_pointer_cast<Item>(tile->getThing(1));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->getId(), stackableItem());
    EXPECT_EQ(replaced->getCountOrSubType(), 9);

    MsgBuilder missing;
    missing.u8(0x6B);
    tileReference(missing, at, 5).u16(stackableItem()).u8(3);
    ASSERT_TRUE(dispatchExact(missing, 0x6B));
    ASSERT_EQ(m_log.size(), 2u);
    EXPECT_TRUE(m_log[1].starts_with("ERROR: ProtocolGame::parseTileTransformThing: no thing")) << m_log[1];
    EXPECT_EQ(tile->getThingCount(), 2);

    MsgBuilder remove;
    remove.u8(0x6C);
    tileReference(remove, at, 1);
    ASSERT_TRUE(dispatchExact(remove, 0x6C));
    EXPECT_EQ(m_log, Lines{});
    ASSERT_EQ(tile->getThingCount(), 1);
    EXPECT_EQ(tile->getThing(0)->getId(), plainItem());

    MsgBuilder removeMissing;
    removeMissing.u8(0x6C);
    tileReference(removeMissing, at, 4);
    ASSERT_TRUE(dispatchExact(removeMissing, 0x6C));
    ASSERT_EQ(m_log.size(), 2u);
    EXPECT_TRUE(m_log[1].starts_with("ERROR: ProtocolGame::parseTileRemoveThing: no thing")) << m_log[1];
}

// What the effects and missiles of one message put onto the map.
struct Shown
{
    std::vector<int> effects;
    // "id from->to" for each missile of floor 7.
    std::vector<std::string> missiles;
};

class ProtocolGameWorldEffects : public ProtocolGameWorld
{
protected:
    static Shown shownAt(const Position& position)
    {
        Shown shown;
        const TilePtr& tile = g_map.getTile(position);
        if (tile && tile->getEffects()) {
            for (const EffectPtr& effect : *tile->getEffects())
                shown.effects.push_back(static_cast<int>(effect->getId()));
        }
        for (const MissilePtr& missile : g_map.getFloorMissiles(7)) {
            const Point delta = missile->getPixelDelta();
            shown.missiles.push_back(fmt::format("{} {},{}", missile->getId(), delta.x / 32, delta.y / 32));
        }
        return shown;
    }

    static void clear()
    {
        g_map.cleanDynamicThings();
    }
};

// From protocol 1203 on, 0x83 carries a list of typed entries up to type 0: effects (3), missiles
// out from the position (4) and in to it (5); types 1, 2, 6 and 7 carry dropped fields, types 8 to
// 255 none. An invalid id is logged and its entry skipped; the list goes on.
TEST_F(ProtocolGameWorldEffects, EffectListEntries)
{
    g_game.setProtocolVersion(1203);
    const Position at(100, 100, 7);
    struct Case
    {
        std::vector<uint8_t> list;
        bool wideIds;
        std::vector<int> effects;
        std::vector<std::string> missiles;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {{3, 10, 4, 20, 2, 254, 0}, false, {10}, {"20 2,-2"}, {}},
        {{3, 0, 3, 7, 0}, false, {7}, {}, {"invalid effect id 0"}},
        {{5, 3, 1, 0, 0}, false, {}, {"3 -1,0"}, {}},
        {{1, 9, 2, 9, 6, 9, 1, 1, 7, 9, 9, 2, 2, 8, 255, 3, 4, 0}, false, {4}, {}, {}},
        {{3, 31, 4, 31, 1, 1, 5, 0, 1, 1, 3, 30, 0}, false, {30}, {}, {"invalid effect id 31", "invalid missile id 31",
                                                                        "invalid missile id 0"}},
        {{3, 12, 0, 4, 21, 0, 3, 0, 0}, true, {12}, {"21 3,0"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.list));
        features(c.wideIds ? std::vector<Feature>{Feature::EffectListIdsU16} : std::vector<Feature>{});
        MsgBuilder b;
        b.u8(0x83).position(at.x, at.y, at.z);
        for (const uint8_t byte : c.list)
            b.u8(byte);
        ASSERT_TRUE(dispatchExact(b, 0x83));
        const Shown shown = shownAt(at);
        EXPECT_EQ(shown.effects, c.effects);
        EXPECT_EQ(shown.missiles, c.missiles);
        ASSERT_EQ(m_log.size(), c.errors.size());
        for (size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_TRUE(m_log[i].starts_with("ERROR: " + c.errors[i])) << m_log[i];
        clear();
    }
}

// Up to protocol 1202 0x83 shows one effect: a u8 id (u16 under EffectIdU16), one higher up to
// client version 750. An invalid id is logged and ends the message.
TEST_F(ProtocolGameWorldEffects, SingleEffectBeforeTheList)
{
    g_game.setProtocolVersion(1202);
    const Position at(100, 100, 7);
    struct Case
    {
        uint16_t clientVersion;
        bool wideId;
        uint16_t id;
        std::vector<int> effects;
        std::string error;
    };
    const std::vector<Case> cases = {
        {750, false, 4, {5}, ""},
        {751, false, 4, {4}, ""},
        {1098, true, 29, {29}, ""},
        {1098, false, 0, {}, "invalid effect id 0"},
        {750, false, 30, {}, "invalid effect id 31"},
        {1098, true, 300, {}, "invalid effect id 300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.clientVersion, c.wideId, c.id));
        useVersion(c.clientVersion);
        features(c.wideId ? std::vector<Feature>{Feature::EffectIdU16} : std::vector<Feature>{});
        MsgBuilder b;
        b.u8(0x83).position(at.x, at.y, at.z);
        if (c.wideId)
            b.u16(c.id);
        else
            b.u8(static_cast<uint8_t>(c.id));
        ASSERT_TRUE(dispatchExact(b, 0x83));
        EXPECT_EQ(shownAt(at).effects, c.effects);
        if (c.error.empty()) {
            EXPECT_EQ(m_log, Lines{});
        } else {
            ASSERT_EQ(m_log.size(), 1u);
            EXPECT_TRUE(m_log[0].starts_with("ERROR: " + c.error)) << m_log[0];
        }
        clear();
    }
}

// 0x85 flies a missile from the first position to the second, filed under the first one's floor;
// missile 0 logs "invalid missile id 0", adds nothing, and the message is still read whole.
TEST_F(ProtocolGameWorldEffects, DistanceMissile)
{
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x85).position(100, 100, 7).position(103, 101, 7).u8(0), 0x85));
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_TRUE(m_log[0].starts_with("ERROR: invalid missile id 0")) << m_log[0];
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x85).position(100, 100, 7).position(103, 101, 7).u8(30), 0x85));
    EXPECT_EQ(m_log, Lines{});
    ASSERT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    const MissilePtr missile = *g_map.getFloorMissiles(7).begin();
    EXPECT_EQ(missile->getId(), 30u);
    EXPECT_EQ(missile->getPosition().toString(), Position(100, 100, 7).toString());
    EXPECT_EQ(shownAt(Position(100, 100, 7)).missiles, std::vector<std::string>{"30 3,1"});

    features({Feature::MissileIdU16});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x85).position(100, 100, 7).position(100, 102, 7).u16(12), 0x85));
    EXPECT_EQ(g_map.getFloorMissiles(7).size(), 2u);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x85).position(100, 100, 7).position(100, 102, 7).u16(31), 0x85));
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_TRUE(m_log[0].starts_with("ERROR: invalid missile id 31")) << m_log[0];
}

// 0x84 is the animated text below client version 1320 and the removal of an effect from 1320 on,
// which changes nothing and warns only of an invalid id.
TEST_F(ProtocolGameWorldEffects, AnimatedTextOrRemoveEffectByVersion)
{
    useVersion(1319);
    struct Text
    {
        uint8_t color;
        Color expected;
    };
    const std::vector<Text> texts = {
        {215, Color::from8bit(215)}, {1, Color::from8bit(1)}, {0, Color::alpha}, {216, Color::alpha}, {255, Color::alpha}};
    uint16_t x = 100;
    for (const Text& t : texts) {
        SCOPED_TRACE(int(t.color));
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x84).position(x, 100, 7).u8(t.color).string("123"), 0x84));
        g_textDispatcher.poll();
        ASSERT_FALSE(g_map.getAnimatedTexts().empty());
        const AnimatedTextPtr text = g_map.getAnimatedTexts().back();
        EXPECT_EQ(text->getText(), "123");
        EXPECT_EQ(text->getPosition().toString(), Position(x, 100, 7).toString());
        EXPECT_EQ(text->getColor().rgba(), t.expected.rgba());
        ++x;
    }
    g_map.cleanTexts();

    useVersion(1320);
    g_game.setProtocolVersion(1320);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x84).position(100, 100, 7).u8(7), 0x84));
    EXPECT_EQ(m_log, Lines{});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x84).position(100, 100, 7).u8(0), 0x84));
    EXPECT_EQ(m_log, Lines{"WARNING: [ProtocolGame::parseRemoveMagicEffect] - Invalid effectId type 0"});
    features({Feature::EffectListIdsU16});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x84).position(100, 100, 7).u16(31), 0x84));
    EXPECT_EQ(m_log, Lines{"WARNING: [ProtocolGame::parseRemoveMagicEffect] - Invalid effectId type 31"});
    g_textDispatcher.poll();
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
}

// The properties of a known creature; each message is read whole whether or not the map holds the
// creature, and nothing is applied to an unknown one.
class ProtocolGameWorldCreatures : public ProtocolGameWorld
{
protected:
    void SetUp() override
    {
        ProtocolGameWorld::SetUp();
        creature = placeCreature(Id, Position(100, 100, 7));
        for (const char* field : {"onSkullChange", "onShieldChange", "onTypeChange", "onBaseSpeedChange",
                                  "onSpeedChange", "onOutfitChange"})
            m_spy->watchObject(creature, field);
        watch({"onPlayerHelpersUpdate"});
    }

    static constexpr uint32_t Id = 0x10000001;
    static constexpr uint32_t Unknown = 0x10000099;
    CreaturePtr creature;
};

// 0x90, 0x91 and 0x95: a new value is stored and raised once; the same value again is silent.
TEST_F(ProtocolGameWorldCreatures, SkullShieldAndTypeRaiseOnlyChanges)
{
    struct Case
    {
        uint8_t opcode;
        std::string event;
        std::function<uint8_t()> value;
    };
    const std::vector<Case> cases = {
        {0x90, "onSkullChange", [this] { return creature->getSkull(); }},
        {0x91, "onShieldChange", [this] { return creature->getShield(); }},
        {0x95, "onTypeChange", [this] { return creature->getType(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(c.opcode).u32(Id).u8(3), c.opcode));
        EXPECT_EQ(c.value(), 3);
        EXPECT_EQ(events(), Lines{c.event + "(3)"});
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(c.opcode).u32(Id).u8(3), c.opcode));
        EXPECT_EQ(events(), Lines{});
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(c.opcode).u32(Unknown).u8(4), c.opcode));
        EXPECT_EQ(c.value(), 3);
        EXPECT_EQ(events(), Lines{});
        EXPECT_EQ(m_log, Lines{});
    }
}

// 0x8F carries only the speed below client version 1059; from 1059 on a base speed before it,
// where 0 leaves the base speed as it was.
TEST_F(ProtocolGameWorldCreatures, SpeedAndBaseSpeedByVersion)
{
    useVersion(1058);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x8F).u32(Id).u16(300), 0x8F));
    EXPECT_EQ(creature->getSpeed(), 300);
    EXPECT_EQ(events(), Lines{"onSpeedChange(300, 220)"});

    useVersion(1059);
    const uint16_t base = creature->getBaseSpeed();
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x8F).u32(Id).u16(0).u16(310), 0x8F));
    EXPECT_EQ(creature->getSpeed(), 310);
    EXPECT_EQ(creature->getBaseSpeed(), base);
    EXPECT_EQ(events(), Lines{"onSpeedChange(310, 300)"});

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x8F).u32(Id).u16(250).u16(310), 0x8F));
    EXPECT_EQ(creature->getBaseSpeed(), 250);
    EXPECT_EQ(events(), Lines{fmt::format("onBaseSpeedChange(250, {})", base)});

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x8F).u32(Unknown).u16(1).u16(2), 0x8F));
    EXPECT_EQ(creature->getSpeed(), 310);
    EXPECT_EQ(events(), Lines{});
}

// 0x93 from client version 1076: permanent 0 shows or hides the static square by the mark,
// permanent 1 starts a timed square instead; up to 1075 the mark alone starts a timed square.
TEST_F(ProtocolGameWorldCreatures, MarksAndTheirColours)
{
    useVersion(1076);
    struct Case
    {
        uint8_t mark;
        bool visible;
        Color color;
    };
    const std::vector<Case> cases = {{0, true, Color(uint8_t(0), uint8_t(0), uint8_t(51))},
                                     {5, true, Color::from8bit(5)},
                                     {215, true, Color::from8bit(215)},
                                     {216, true, Color::alpha},
                                     {254, true, Color::alpha},
                                     {255, false, Color::alpha}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mark));
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x93).u32(Id).u8(0).u8(c.mark), 0x93));
        EXPECT_EQ(creature->isStaticSquareVisible(), c.visible);
        if (c.visible) {
            EXPECT_EQ(creature->getStaticSquareColor().rgba(), c.color.rgba());
        }
        EXPECT_FALSE(creature->isTimedSquareVisible());
    }
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x93).u32(Id).u8(1).u8(255), 0x93));
    EXPECT_TRUE(creature->isTimedSquareVisible());
    EXPECT_EQ(creature->getTimedSquareColor().rgba(), Color::from8bit(255).rgba());
    EXPECT_FALSE(creature->isStaticSquareVisible());
    creature->hideTimedSquare();

    useVersion(1075);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x93).u32(Id).u8(12), 0x93));
    EXPECT_TRUE(creature->isTimedSquareVisible());
    EXPECT_EQ(creature->getTimedSquareColor().rgba(), Color::from8bit(12).rgba());
    creature->hideTimedSquare();

    // 0x86 up to 1280: a timed square.
    useVersion(1280);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x86).u32(Id).u8(40), 0x86));
    EXPECT_TRUE(creature->isTimedSquareVisible());
    EXPECT_EQ(creature->getTimedSquareColor().rgba(), Color::from8bit(40).rgba());
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x86).u32(Unknown).u8(40), 0x86));
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x93).u32(Unknown).u8(1).u8(40), 0x93));
}

// 0x8B: kind 0 carries a creature block, 11 to 13 a vocation, 14 an icon block, any other kind
// nothing; the bytes are read for a creature the map does not hold as well.
TEST_F(ProtocolGameWorldCreatures, CreatureDataKinds)
{
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x8B).u32(Id).u8(12).u8(4), 0x8B));
    EXPECT_EQ(creature->getVocation(), 4);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x8B).u32(Unknown).u8(12).u8(6), 0x8B));
    EXPECT_EQ(creature->getVocation(), 4);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x8B).u32(Unknown).u8(14).u8(2).u8(1).u8(2).u16(3).u8(4).u8(5).u16(6),
                              0x8B));
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x8B).u32(Unknown).u8(5), 0x8B));
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x8B).u32(Id).u8(14).u8(1).u8(7).u8(1).u16(9), 0x8B));
    ASSERT_EQ(creature->iconRenderData().icons.size(), 1u);

    gameserver::CreatureBlock block;
    block.id = 0x10000042;
    block.type = 1;
    block.name = "wolf";
    MsgBuilder b;
    b.u8(0x8B).u32(Unknown).u8(0).bytes(block.encode({}));
    ASSERT_TRUE(dispatchExact(b, 0x8B));
    EXPECT_EQ(m_log, Lines{});
    const CreaturePtr wolf = g_map.getCreatureById(0x10000042);
    ASSERT_TRUE(wolf);
    EXPECT_EQ(wolf->getName(), "wolf");
}

// 0x8E sets the outfit with its event; 0x36 the shader by name; 0x94 raises the helpers on
// "g_game" only for a creature the map holds.
TEST_F(ProtocolGameWorldCreatures, OutfitShaderAndHelpers)
{
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x8E).u32(Id).u8(3).u8(1).u8(2).u8(3).u8(4), 0x8E));
    EXPECT_EQ(creature->getOutfit().getType(), 3);
    EXPECT_EQ(creature->getOutfit().getBody(), 2);
    const Lines outfit = events();
    ASSERT_EQ(outfit.size(), 1u);
    EXPECT_TRUE(outfit[0].starts_with("onOutfitChange(")) << outfit[0];
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x8E).u32(Unknown).u8(4).u8(1).u8(2).u8(3).u8(4), 0x8E));
    EXPECT_EQ(creature->getOutfit().getType(), 3);

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x36).u32(Unknown).string("Outfit - Rainbow"), 0x36));
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x36).u32(Id).string(""), 0x36));
    EXPECT_EQ(creature->getShaderId(), 0);

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x94).u32(Id).u16(512), 0x94));
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x94).u32(Unknown).u16(7), 0x94));
    EXPECT_EQ(events(), Lines{"onPlayerHelpersUpdate(512)"});
    EXPECT_EQ(m_log, Lines{});
}

// 0x34 attaches a copy of a registered effect with the registry's permanent flag; an id the
// registry does not hold is ignored.
TEST_F(ProtocolGameWorldCreatures, AttachedEffectFromTheRegistry)
{
    const AttachedEffectPtr registered = g_attachedEffects.registerByThing(5, "spark", 3, ThingCategory::Effect);
    ASSERT_TRUE(registered);
    registered->setPermanent(true);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x34).u32(Id).u16(5), 0x34));
    ASSERT_EQ(creature->getAttachedEffects().size(), 1u);
    EXPECT_NE(creature->getAttachedEffects()[0], registered);
    EXPECT_EQ(creature->getAttachedEffects()[0]->getId(), 5);
    EXPECT_TRUE(creature->getAttachedEffects()[0]->isPermanent());
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x34).u32(Unknown).u16(5), 0x34));
    dispatchExact(MsgBuilder().u8(0x34).u32(Id).u16(6), 0x34);
    EXPECT_EQ(creature->getAttachedEffects().size(), 1u);
    g_attachedEffects.clear();
}

// A flood of 0x34 on one creature: each attach is kept and drawn every frame, so a creature takes
// MaxAttachedEffectsPerCreature of the server's and drops the rest with one warning; the count of
// effects hiding their owner (a byte) stays true instead of wrapping.
TEST_F(ProtocolGameWorldCreatures, AttachedEffectFloodStopsAtTheBound)
{
    struct Registry
    {
        ~Registry() { g_attachedEffects.clear(); }
    } registry;
    const AttachedEffectPtr registered = g_attachedEffects.registerByThing(5, "spark", 3, ThingCategory::Effect);
    ASSERT_TRUE(registered);
    registered->setPermanent(true);
    registered->setHideOwner(true);
    constexpr size_t Flood = 1000;
    MsgBuilder b;
    for (size_t i = 0; i < Flood; ++i)
        b.u8(0x34).u32(Id).u16(5);
    ASSERT_TRUE(dispatchExact(b, 0x34));
    EXPECT_EQ(creature->getAttachedEffects().size(), ProtocolGame::MaxAttachedEffectsPerCreature);
    EXPECT_EQ(creature->getOwnerHiddenCount(), ProtocolGame::MaxAttachedEffectsPerCreature);
    EXPECT_EQ(m_log, Lines{fmt::format("WARNING: {}", fmt::format(fmt::runtime(ProtocolGame::TooManyAttachedEffects), Id,
                                                                  ProtocolGame::MaxAttachedEffectsPerCreature))});

    // Room made by a detach is taken again, without a second warning.
    creature->detachEffect(creature->getAttachedEffects().front());
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x34).u32(Id).u16(5).u8(0x34).u32(Id).u16(5), 0x34));
    EXPECT_EQ(creature->getAttachedEffects().size(), ProtocolGame::MaxAttachedEffectsPerCreature);
    EXPECT_EQ(m_log, Lines{});
}

// 0x87 up to 1280: each id is looked up; more than eight are logged, and all are read.
TEST_F(ProtocolGameWorldCreatures, Trappers)
{
    useVersion(1280);
    MsgBuilder eight;
    eight.u8(0x87).u8(8);
    for (uint32_t i = 0; i < 8; ++i)
        eight.u32(i == 0 ? Id : Unknown + i);
    ASSERT_TRUE(dispatchExact(eight, 0x87));
    EXPECT_EQ(m_log, Lines{});

    MsgBuilder nine;
    nine.u8(0x87).u8(9);
    for (uint32_t i = 0; i < 9; ++i)
        nine.u32(Unknown + i);
    ASSERT_TRUE(dispatchExact(nine, 0x87));
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_TRUE(m_log[0].starts_with("ERROR: ProtocolGame::parseTrappers: too many trappers")) << m_log[0];
}

// The map shader goes to the first view; without a view the name is read and dropped.
TEST_F(ProtocolGameWorld, MapShaderWithoutAView)
{
    ASSERT_TRUE(g_map.getMapViews().empty());
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x37).string("Map - Party"), 0x37));
    EXPECT_EQ(m_log, Lines{});
}

// The world messages with the window's GL context current, for what makes shader programs.
class X11ProtocolGameWorld : public ProtocolGameWorld
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the GL tests run under the X server of scripts/test";
        if (g_mainDispatcher.bufferCount() == 0)
            g_mainDispatcher.init();
        ProtocolGameWorld::SetUp();
        window.init();
        g_graphics.init();
    }
    void TearDown() override
    {
        g_mainDispatcher.poll();
        g_shaders.clear();
        g_graphics.terminate();
        window.terminate();
        ProtocolGameWorld::TearDown();
    }
};

// With views the first one takes the shader at once, without fading; the others keep theirs, and a
// name no shader has clears the first one's.
TEST_F(X11ProtocolGameWorld, MapShaderGoesToTheFirstView)
{
    const auto party = std::make_shared<PainterShaderProgram>();
    g_shaders.putShader("Map - Party", party);
    const auto first = std::make_shared<MapView>();
    const auto second = std::make_shared<MapView>();
    g_map.addMapView(first);
    g_map.addMapView(second);
    struct Views
    {
        ~Views()
        {
            for (const MapViewPtr& view : views)
                g_map.removeMapView(view);
        }
        std::vector<MapViewPtr> views;
    } cleanup{{first, second}};

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x37).string("Map - Party"), 0x37));
    g_mainDispatcher.poll();
    EXPECT_EQ(first->getShader(), party);
    EXPECT_EQ(first->getNextShader(), nullptr);
    EXPECT_TRUE(first->isShaderSwitchDone());
    EXPECT_EQ(MapViewTestPeer(*first).getFadeInTime(), 0.0f);
    EXPECT_EQ(MapViewTestPeer(*first).getFadeOutTime(), 0.0f);
    EXPECT_EQ(second->getShader(), nullptr);

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x37).string("Map - Unknown"), 0x37));
    g_mainDispatcher.poll();
    EXPECT_EQ(first->getShader(), nullptr);
    EXPECT_EQ(m_log, Lines{});
}

// 0xDD raises "onAddAutomapFlag" (position, icon, description); with AutomapFlagRemove a remove
// byte follows, and a non-zero one raises "onRemoveAutomapFlag".
TEST_F(ProtocolGameWorld, AutomapFlags)
{
    ASSERT_EQ(run(R"(
g_game.onAddAutomapFlag = function(p, icon, text) __scriptSpy.record('onAddAutomapFlag', __position(p), icon, text) end
g_game.onRemoveAutomapFlag = function(p, icon, text) __scriptSpy.record('onRemoveAutomapFlag', __position(p), icon, text) end
)",
                  0),
              0);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xDD).position(100, 101, 7).u8(3).string("cave"), 0xDD));
    EXPECT_EQ(events(), Lines{"onAddAutomapFlag(100,101,7, 3, cave)"});

    features({Feature::AutomapFlagRemove});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xDD).position(100, 101, 7).u8(3).string("cave").u8(0), 0xDD));
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xDD).position(100, 101, 7).u8(3).string("cave").u8(2), 0xDD));
    EXPECT_EQ(events(), (Lines{"onAddAutomapFlag(100,101,7, 3, cave)", "onRemoveAutomapFlag(100,101,7, 3, cave)"}));
}

// Every message of this family cut after each of its bytes ends the packet with the reader's eof
// failure and applies nothing: all fields are read before the creature, the thing or the tile is
// touched. The client takes the whole message afterwards.
TEST_F(ProtocolGameWorldCreatures, EachMessageCutAtEachLength)
{
    const Position itemAt(103, 100, 7);
    g_map.addThing(Item::create(plainItem()), itemAt, -1);
    const auto snapshot = [this, itemAt] {
        const TilePtr& tile = g_map.getTile(itemAt);
        return fmt::format("{} {} {} {} {} {} {} {} {} {} {} {} {} {} {}/{}", creature->getSkull(), creature->getShield(),
                           creature->getType(), creature->getSpeed(), creature->getBaseSpeed(),
                           creature->getOutfit().getType(), creature->getVocation(),
                           creature->isStaticSquareVisible(), creature->isTimedSquareVisible(),
                           creature->getPosition().toString(), creature->getAttachedEffects().size(),
                           creature->getShaderId(), tile ? tile->getThingCount() : -1,
                           g_map.getFloorMissiles(7).size(), g_map.getLight().intensity, g_map.getLight().color);
    };
    const std::string initial = snapshot();
    std::string before = initial;
    useVersion(1280);
    g_attachedEffects.registerByThing(5, "spark", 3, ThingCategory::Effect);

    const std::vector<MsgBuilder> messages = {
        MsgBuilder().u8(0x6B).position(itemAt.x, itemAt.y, itemAt.z).u8(0).u16(stackableItem()).u8(2),
        MsgBuilder().u8(0x6D).u16(0xFFFF).u32(Id).position(101, 100, 7),
        MsgBuilder().u8(0x85).position(100, 100, 7).position(102, 100, 7).u8(3),
        MsgBuilder().u8(0x84).position(100, 100, 7).u8(5).string("12"),
        MsgBuilder().u8(0x8E).u32(Id).u8(3).u8(1).u8(2).u8(3).u8(4),
        MsgBuilder().u8(0x8F).u32(Id).u16(100).u16(200),
        MsgBuilder().u8(0x90).u32(Id).u8(2),
        MsgBuilder().u8(0x91).u32(Id).u8(2),
        MsgBuilder().u8(0x95).u32(Id).u8(2),
        MsgBuilder().u8(0x93).u32(Id).u8(0).u8(5),
        MsgBuilder().u8(0x86).u32(Id).u8(5),
        MsgBuilder().u8(0x8B).u32(Id).u8(12).u8(3),
        MsgBuilder().u8(0x8B).u32(Id).u8(14).u8(1).u8(1).u8(1).u16(1),
        MsgBuilder().u8(0x34).u32(Id).u16(5),
        MsgBuilder().u8(0x36).u32(Id).string("x"),
        MsgBuilder().u8(0x94).u32(Id).u16(5),
        MsgBuilder().u8(0x87).u8(2).u32(Id).u32(Id),
        MsgBuilder().u8(0x82).u8(9).u8(9),
        MsgBuilder().u8(0x37).string("x"),
        MsgBuilder().u8(0xDD).position(100, 100, 7).u8(1).string("x"),
    };
    watch({"onAddAutomapFlag"});
    for (const MsgBuilder& message : messages) {
        const Bytes& bytes = message.build();
        for (size_t length = 1; length < bytes.size(); ++length) {
            SCOPED_TRACE(fmt::format("0x{:02X} cut at {}", bytes[0], length));
            const Lines lines = dispatch(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(length)));
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), isEofFailure));
            EXPECT_EQ(snapshot(), before);
            g_dispatcher.poll();
            EXPECT_EQ(events(), Lines{});
        }
        SCOPED_TRACE(fmt::format("0x{:02X} whole", bytes[0]));
        EXPECT_TRUE(dispatchExact(message, bytes[0]));
        g_dispatcher.poll();
        events();
        before = snapshot();
    }
    EXPECT_NE(snapshot(), initial);
}

// A string that claims 60000 bytes in a short packet is refused by the reader: no text, flag or
// shader comes of it.
TEST_F(ProtocolGameWorldCreatures, StringLongerThanThePacket)
{
    useVersion(1280);
    watch({"onAddAutomapFlag"});
    const std::vector<MsgBuilder> messages = {
        MsgBuilder().u8(0x84).position(100, 100, 7).u8(5).u16(60000).u8('a').u8('b'),
        MsgBuilder().u8(0x36).u32(Id).u16(60000).u8('a'),
        MsgBuilder().u8(0x37).u16(60000).u8('a'),
        MsgBuilder().u8(0xDD).position(100, 100, 7).u8(1).u16(60000).u8('a'),
    };
    for (const MsgBuilder& message : messages) {
        SCOPED_TRACE(fmt::format("0x{:02X}", message.build()[0]));
        const Lines lines = dispatch(message.build());
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), isEofFailure));
        g_textDispatcher.poll();
        EXPECT_TRUE(g_map.getAnimatedTexts().empty());
        EXPECT_EQ(events(), Lines{});
    }
    EXPECT_EQ(creature->getShaderId(), 0);
}

// A server flooding effects and missiles: an effect repeated on its tile before its time is
// dropped, so a tile holds a bounded number; every missile stays listed until the driven clock
// passes its flight time and then leaves, short flights before long ones, and the removals cost
// work in proportion to the number of missiles, not to its square.
TEST_F(ProtocolGameWorldEffects, FloodIsBoundedAndCleanedByTheClock)
{
    g_game.setProtocolVersion(1203);
    constexpr int EffectPackets = 4;
    constexpr int EntriesPerPacket = 20000;
    for (int packet = 0; packet < EffectPackets; ++packet) {
        MsgBuilder b;
        b.u8(0x83).position(100 + packet, 100, 7);
        for (int i = 0; i < EntriesPerPacket; ++i)
            b.u8(3).u8(static_cast<uint8_t>(1 + i % gameserver::ThingFixture::EffectCount));
        b.u8(0);
        ASSERT_TRUE(dispatchExact(b, 0x83));
        const TilePtr& tile = g_map.getTile(Position(100 + packet, 100, 7));
        ASSERT_TRUE(tile && tile->getEffects());
        EXPECT_LE(tile->getEffects()->size(), size_t(gameserver::ThingFixture::EffectCount));
    }

    // Flights of 1 to 8 squares in turn, so that the missiles leave in another order than they came;
    // as many as a floor holds in flight.
    constexpr int Missiles = int(Map::MaxMissilesPerFloor);
    constexpr int PerPacket = 512;
    for (int sent = 0; sent < Missiles; sent += PerPacket) {
        MsgBuilder b;
        for (int i = sent; i < sent + PerPacket; ++i)
            b.u8(0x85).position(100, 100, 7).position(static_cast<uint16_t>(101 + i % 8), 100, 7).u8(3);
        ASSERT_TRUE(dispatchExact(b, 0x85));
    }
    const MissileList& missiles = g_map.getFloorMissiles(7);
    ASSERT_EQ(missiles.size(), size_t(Missiles));

    const auto longest = [&missiles] {
        float duration = 0;
        for (const MissilePtr& missile : missiles)
            duration = std::max(duration, missile->getDuration());
        return duration;
    };
    const float shortest = (*missiles.begin())->getDuration();
    const float last = longest();
    ASSERT_LT(shortest, last);
    // Halfway between the shortest and the longest flight only the longer ones are left.
    advanceTo(static_cast<int64_t>((shortest + last) / 2));
    EXPECT_GT(missiles.size(), 0u);
    EXPECT_LT(missiles.size(), size_t(Missiles));
    advanceTo(static_cast<int64_t>(last) + 1000);
    EXPECT_TRUE(missiles.empty());
    EXPECT_LE(missiles.getSqueezeWork(), uint64_t(3 * Missiles));
    for (int packet = 0; packet < EffectPackets; ++packet) {
        const TilePtr& tile = g_map.getTile(Position(100 + packet, 100, 7));
        EXPECT_TRUE(!tile || !tile->getEffects() || tile->getEffects()->empty());
    }
}
