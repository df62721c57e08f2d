// A hostile server flooding the client over a real connection on the loopback: rising value texts,
// map descriptions at new places, new creatures, VIP entries and long missile flights. The frame
// clock stays where it is while a flood arrives, so nothing leaves by its time; what the client
// holds is counted, and stays within its bounds.
#include "engine/core/EventDispatcher.h"
#include "engine/net/NetworkContext.h"
#include "engine/script/LuaInterface.h"
#include "game/map/Map.h"
#include "game/map/MapTables.h"
#include "game/map/Minimap.h"
#include "game/map/Tile.h"
#include "game/session/Game.h"
#include "game/session/MessageModes.h"
#include "game/session/ProtocolGame.h"
#include "game/world/AnimatedText.h"
#include "game/world/AttachedEffectManager.h"
#include "game/world/Creature.h"
#include "game/world/LocalPlayer.h"
#include "game/world/Missile.h"
#include "game/world/StaticText.h"
#include "tests/game/session/ProtocolGameMessageFixture.h"
#include "tools/gameserver/CreatureBlock.h"
#include "tools/gameserver/MapDescriptionEncoder.h"

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using gameserver::MsgBuilder;

class ProtocolGameFlood : public ProtocolGameMessageFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameMessageFixture::SetUp();
        // A plain notice reading "done" closes each flood.
        ASSERT_EQ(run("g_game.onTextMessage = function(mode, text) if text == 'done' then "
                      "__scriptSpy.record('done') end end",
                      0),
                  0);
    }

    // Sends the messages packed into frames of about 30 KB, then the closing notice, and runs the
    // connection until the client has handled them all; the text queue has not run yet. Answers
    // the script events and the warning and error lines on the way.
    struct Seen
    {
        std::vector<std::string> events;
        std::vector<std::string> log;
    };
    Seen flood(const std::vector<MsgBuilder>& messages)
    {
        nettest::LogLines log;
        MsgBuilder frame;
        for (const MsgBuilder& message : messages) {
            // A message longer than a frame goes in a frame of its own.
            if (!frame.build().empty() && frame.build().size() + message.build().size() > 30000) {
                m_server->send(frame.build());
                frame = MsgBuilder();
            }
            frame.bytes(message.build());
        }
        frame.u8(0xB4).u8(17).string("done");
        m_server->send(frame.build());
        Seen seen;
        EXPECT_TRUE(nettest::runUntil([&] {
            for (const std::string& event : events())
                seen.events.push_back(event);
            return std::find(seen.events.begin(), seen.events.end(), "done()") != seen.events.end();
        }));
        seen.log = log.take();
        return seen;
    }

    // The bytes the heap has handed out, in every arena and in mapped chunks.
    static size_t heapInUse()
    {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }

    static size_t countStarting(const std::vector<std::string>& lines, std::string_view start)
    {
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [start](const std::string& line) { return line.starts_with(start); }));
    }

    // A one-value text message ("onTextMessage" mode 23) at the position.
    static MsgBuilder valueText(const Position& position, uint32_t value, uint8_t colour)
    {
        MsgBuilder b;
        b.u8(0xB4).u8(25).position(position.x, position.y, position.z).u32(value).u8(colour).string("");
        return b;
    }
};

// Value texts each on a square of its own and value texts piled on one square: the map keeps the
// newest MaxAnimatedTexts, at most MaxAnimatedTextsPerTile of them on a square, and the texts it
// pushed out are gone at once, not held by their removal jobs until their time. When the time has
// passed every text has left.
TEST_F(ProtocolGameFlood, RisingTextsAreBounded)
{
    constexpr int Spread = 20000;
    std::vector<MsgBuilder> messages;
    const auto spreadAt = [](int i) { return Position(uint16_t(100 + i % 500), uint16_t(100 + i / 500), 7); };
    for (int i = 0; i < Spread; ++i)
        messages.push_back(valueText(spreadAt(i), uint32_t(i + 1), 180));
    flood({messages.begin(), messages.begin() + Map::MaxAnimatedTexts});
    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getAnimatedTexts().size(), Map::MaxAnimatedTexts);
    std::vector<std::weak_ptr<AnimatedText>> first(g_map.getAnimatedTexts().begin(), g_map.getAnimatedTexts().end());

    flood({messages.begin() + Map::MaxAnimatedTexts, messages.end()});
    g_textDispatcher.poll();
    const Map::AnimatedTextList& texts = g_map.getAnimatedTexts();
    ASSERT_EQ(texts.size(), Map::MaxAnimatedTexts);
    EXPECT_EQ(texts.front()->getPosition(), spreadAt(Spread - int(Map::MaxAnimatedTexts)));
    EXPECT_EQ(texts.back()->getPosition(), spreadAt(Spread - 1));
    EXPECT_EQ(texts.back()->getText(), std::to_string(Spread));
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](const auto& text) { return text.expired(); }));

    // Colours that differ from one text to the next do not merge.
    const Position pile(300, 300, 7);
    messages.clear();
    for (int i = 0; i < 1000; ++i)
        messages.push_back(valueText(pile, uint32_t(i + 1), uint8_t(1 + i % 200)));
    flood(messages);
    g_textDispatcher.poll();
    const std::vector<AnimatedTextPtr> piled = g_map.getAnimatedTextsAt(pile);
    ASSERT_EQ(piled.size(), Map::MaxAnimatedTextsPerTile);
    EXPECT_EQ(piled.front()->getText(), std::to_string(1000 - Map::MaxAnimatedTextsPerTile + 1));
    EXPECT_EQ(piled.back()->getText(), "1000");
    EXPECT_EQ(texts.size(), Map::MaxAnimatedTexts);
    EXPECT_EQ(texts.back(), piled.back());

    advanceTo(AnimatedText::lifetime() + 1);
    g_textDispatcher.poll();
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(g_map.getAnimatedTextsAt(pile).empty());
}

// Map descriptions, each at a new place and with one item on every floor: the client's heap grows by
// little, as the text queue holds a job or two per description instead of one per cleaned tile
// (2016 of them) and the minimap keeps at most its bound of blocks, forgetting the least recently
// used ones first but never the blocks the player can see.
TEST_F(ProtocolGameFlood, MapDescriptionsAtNewPlacesAreBounded)
{
    constexpr size_t Blocks = 64;
    g_minimap.init();
    g_minimap.setMaxBlocks(Blocks);
    struct Restore
    {
        ~Restore()
        {
            g_minimap.setMaxBlocks(Minimap::MaxBlocks);
            g_minimap.clean();
        }
    } restore;

    constexpr int Descriptions = 1500;
    const auto placeOf = [](int i) {
        return gameserver::MapPosition{uint16_t(1000 + i % 100 * 128), uint16_t(1000 + i / 100 * 128), 7};
    };
    std::vector<MsgBuilder> messages;
    for (int i = 0; i < Descriptions; ++i) {
        const gameserver::MapPosition centre = placeOf(i);
        gameserver::MapDescriptionEncoder world;
        // The square under the centre on floors 7 to 0, each carried one square south-east per floor up.
        for (int z = 0; z <= 7; ++z)
            world.setTile({uint16_t(centre.x + 7 - z), uint16_t(centre.y + 7 - z), uint8_t(z)},
                          {gameserver::MapThing::item(plainItem())});
        MsgBuilder b;
        world.mapDescription(b, centre);
        messages.push_back(b);
    }
    const size_t before = heapInUse();
    flood(messages);
    // One job per cleaned tile would hold 96 MB, the minimap without its bound 147 MB.
    EXPECT_LT(heapInUse(), before + (32u << 20));
    EXPECT_LE(g_minimap.getBlockCount(), Blocks);
    const auto seen = [](const gameserver::MapPosition& p) {
        return g_minimap.getTile(Position(p.x, p.y, p.z)).hasFlag(MinimapTileWasSeen);
    };
    const gameserver::MapPosition last = placeOf(Descriptions - 1);
    EXPECT_TRUE(seen(last));
    EXPECT_FALSE(seen(placeOf(0)));
    g_textDispatcher.poll();

    // Squares updated far away push out other blocks, not the ones in sight.
    for (int i = 0; i < int(2 * Blocks); ++i)
        g_minimap.setTile(Position(uint16_t(30000 + i * 64), 30000, 7), MinimapTile::fromMap(10, 100, true, true));
    EXPECT_LE(g_minimap.getBlockCount(), Blocks);
    EXPECT_TRUE(seen(last));
    EXPECT_FALSE(g_minimap.getTile(Position(30000, 30000, 7)).hasFlag(MinimapTileWasSeen));
}

// New creatures by the ten thousand, some standing on tiles far outside the aware area, some on no
// tile at all, after a hundred in sight: the map knows at most MaxKnownCreatures; the ones it
// forgets are those out of sight, which leave their tiles, while the creatures in sight and the
// local player stay known. One warning tells of it.
TEST_F(ProtocolGameFlood, KnownCreaturesAreBounded)
{
    features({});
    g_map.setCentralPosition(Position(100, 100, 7));
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    ASSERT_TRUE(player);
    player->setId(1);
    g_map.addCreature(player);

    const gameserver::CreatureLayout layout;
    const auto newCreature = [&](uint32_t id, const Position& position) {
        gameserver::CreatureBlock block;
        block.id = id;
        block.type = 1;
        block.name = "rat";
        MsgBuilder b;
        b.u8(0x6A).position(position.x, position.y, position.z).bytes(block.encode(layout));
        return b;
    };
    constexpr uint32_t Sighted = 100;
    const auto sightedAt = [](uint32_t i) { return Position(uint16_t(95 + i % 10), uint16_t(95 + i / 10), 7); };
    const auto farAt = [](uint32_t i) { return Position(uint16_t(2000 + i % 512), uint16_t(2000 + i / 512), 7); };
    constexpr uint32_t Flood = Map::MaxKnownCreatures + Map::KnownCreaturesSlack + 1000;
    std::vector<MsgBuilder> messages;
    for (uint32_t i = 0; i < Sighted; ++i)
        messages.push_back(newCreature(0x40000000 + i, sightedAt(i)));
    for (uint32_t i = 0; i < Flood; ++i)
        messages.push_back(newCreature(0x50000000 + i, i % 2 == 0 ? farAt(i) : Position()));
    const Seen seen = flood(messages);

    const Map::KnownCreatureMap& known = g_map.getKnownCreatures();
    EXPECT_LE(known.size(), Map::MaxKnownCreatures);
    EXPECT_EQ(g_map.getCreatureById(1), player);
    for (uint32_t i = 0; i < Sighted; ++i) {
        const CreaturePtr creature = g_map.getCreatureById(0x40000000 + i);
        ASSERT_TRUE(creature) << i;
        EXPECT_GE(g_map.getTile(sightedAt(i))->getThingStackPos(creature), 0) << i;
    }
    EXPECT_TRUE(g_map.getCreatureById(0x50000000 + Flood - 1));
    EXPECT_FALSE(g_map.getCreatureById(0x50000000));
    const TilePtr& first = g_map.getTile(farAt(0));
    EXPECT_TRUE(!first || !first->hasCreatures());
    EXPECT_EQ(countStarting(seen.log, fmt::format("WARNING: {}", fmt::format(fmt::runtime(Map::TooManyCreatures),
                                                                             Map::MaxKnownCreatures))),
              1u);
}

// A VIP entry for a new id in every message, by adds and by status changes: the table stops at
// MaxVips with one warning, and the refused ids reach no script.
TEST_F(ProtocolGameFlood, VipEntriesAreBounded)
{
    features({});
    constexpr uint32_t Flood = Game::MaxVips + 500;
    std::vector<MsgBuilder> messages;
    watch({"onAddVip"});
    for (uint32_t id = 1; id <= Flood; ++id) {
        MsgBuilder b;
        if (id % 2 == 0)
            b.u8(0xD2).u32(id).string("vip").u8(1);
        else
            b.u8(0xD3).u32(id).u8(1);
        messages.push_back(b);
    }
    const Seen seen = flood(messages);
    EXPECT_EQ(g_game.getVips().size(), Game::MaxVips);
    EXPECT_EQ(countStarting(seen.events, "onAddVip(") + countStarting(seen.events, "onVipStateChange("), Game::MaxVips);
    EXPECT_EQ(countStarting(seen.log, fmt::format("WARNING: {}", fmt::format(fmt::runtime(Game::TooManyVips),
                                                                             Game::MaxVips, Game::MaxVips + 1))),
              1u);
    // A known id still changes.
    const Seen again = flood({MsgBuilder().u8(0xD3).u32(1).u8(0)});
    EXPECT_EQ(countStarting(again.events, "onVipStateChange(1, 0"), 1u);
    EXPECT_TRUE(again.log.empty());
}

// Missiles across the whole map, each flying for a long time: a floor holds at most
// MaxMissilesPerFloor, the newest; the dropped ones are gone at once, not held by their removal
// until they would have arrived. One warning tells of it, and the clock takes the rest away.
TEST_F(ProtocolGameFlood, MissilesInFlightAreBounded)
{
    features({});
    const auto missile = [](int i) {
        MsgBuilder b;
        b.u8(0x85).position(100, 100, 7).position(uint16_t(60000 + i % 1000), 60000, 7).u8(3);
        return b;
    };
    std::vector<MsgBuilder> messages;
    for (int i = 0; i < int(Map::MaxMissilesPerFloor); ++i)
        messages.push_back(missile(i));
    Seen seen = flood(messages);
    const MissileList& missiles = g_map.getFloorMissiles(7);
    ASSERT_EQ(missiles.size(), Map::MaxMissilesPerFloor);
    EXPECT_TRUE(seen.log.empty());
    const std::vector<std::weak_ptr<Missile>> first(missiles.begin(), missiles.end());
    float longest = 0;
    for (const MissilePtr& m : missiles)
        longest = std::max(longest, m->getDuration());

    // Each dropped missile's removal is cancelled; the dispatcher must let it go before it falls
    // due, 45 s on, or the removals of the whole flood (nine floors' worth) stay held.
    messages.clear();
    for (int i = 0; i < int(8 * Map::MaxMissilesPerFloor); ++i)
        messages.push_back(missile(i));
    seen = flood(messages);
    g_dispatcher.poll();
    EXPECT_LE(g_dispatcher.scheduledEventCount(), 4 * Map::MaxMissilesPerFloor);
    EXPECT_EQ(missiles.size(), Map::MaxMissilesPerFloor);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](const auto& m) { return m.expired(); }));
    EXPECT_EQ(seen.log,
              (std::vector<std::string>{fmt::format(
                  "WARNING: {}", fmt::format(fmt::runtime(Map::TooManyMissiles), Map::MaxMissilesPerFloor, 7))}));

    advanceTo(int64_t(longest) + 1000);
    EXPECT_TRUE(missiles.empty());
}

// Attach messages by the ten thousand on the local player, with a registered effect that stays
// until detached: the player keeps MaxAttachedEffectsPerCreature of them (all drawn every frame)
// and the rest are dropped with one warning, so the heap grows by little.
TEST_F(ProtocolGameFlood, AttachedEffectsAreBounded)
{
    features({});
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    ASSERT_TRUE(player);
    player->setId(1);
    g_map.addCreature(player);
    struct Registry
    {
        ~Registry() { g_attachedEffects.clear(); }
    } registry;
    ASSERT_EQ(run("local effect = g_attachedEffects.registerByThing(7, 'aura', 3, 2) "
                  "effect:setPermanent(true)",
                  0),
              0);
    constexpr int Flood = 50000;
    std::vector<MsgBuilder> messages;
    for (int i = 0; i < Flood; ++i)
        messages.push_back(MsgBuilder().u8(0x34).u32(1).u16(7));
    const size_t before = heapInUse();
    const Seen seen = flood(messages);
    g_dispatcher.poll();
    EXPECT_EQ(player->getAttachedEffects().size(), ProtocolGame::MaxAttachedEffectsPerCreature);
    // Kept for the session, the effects alone would hold 33 MB.
    EXPECT_LT(heapInUse(), before + (4u << 20));
    EXPECT_EQ(countStarting(seen.log, "WARNING: " + fmt::format(fmt::runtime(ProtocolGame::TooManyAttachedEffects), 1,
                                                                ProtocolGame::MaxAttachedEffectsPerCreature)),
              1u);
    player->clearAttachedEffects(true);
}

// New creatures on no tile, each with a name of 60,000 bytes: every name the map keeps is cut to
// MaxCreatureNameLength, one warning tells of it, and the known creatures' names hold no more
// than that bound each.
TEST_F(ProtocolGameFlood, LongCreatureNamesAreBounded)
{
    features({});
    // In floods of a few frames each: the test serves the connection only once a flood is sent.
    constexpr uint32_t Count = 400;
    constexpr uint32_t PerFlood = 10;
    const size_t before = heapInUse();
    size_t warnings = 0;
    for (uint32_t sent = 0; sent < Count; sent += PerFlood) {
        std::vector<MsgBuilder> messages;
        for (uint32_t i = sent; i < sent + PerFlood; ++i) {
            gameserver::CreatureBlock block;
            block.id = 0x50000000 + i;
            block.type = 1;
            block.name = std::string(60000, char('a' + i % 26));
            MsgBuilder b;
            b.u8(0x6A).position(0, 0, 0).bytes(block.encode({}));
            messages.push_back(b);
        }
        warnings += countStarting(flood(messages).log,
                                  "WARNING: " + fmt::format(fmt::runtime(ProtocolGame::CreatureNameTooLong), 60000,
                                                            ProtocolGame::MaxCreatureNameLength));
    }
    size_t nameBytes = 0;
    for (const auto& [id, creature] : g_map.getKnownCreatures())
        nameBytes += creature->getName().size();
    EXPECT_EQ(g_map.getKnownCreatures().size(), size_t(Count));
    EXPECT_LE(nameBytes, Count * ProtocolGame::MaxCreatureNameLength);
    // The names kept whole would hold 24 MB.
    EXPECT_LT(heapInUse(), before + (4u << 20));
    EXPECT_EQ(warnings, 1u);
}

// A frame of hundreds of messages held the loop until its last one, however long they took: once
// the network poll's slice is spent the protocol stops after a whole message and the rest of the
// frame follows in the next polls, in order, before the next frame. Every reading of the clock
// moves it on by a millisecond, so a poll has time for a few messages only.
TEST_F(ProtocolGameFlood, AFrameOfManyMessagesIsParsedOverSeveralPolls)
{
    watch({"onChangeWorldTime"});
    constexpr int Messages = 600;
    MsgBuilder frame;
    for (int i = 0; i < Messages; ++i)
        frame.u8(0xEF).u8(uint8_t(i / 60)).u8(uint8_t(i % 60));
    m_server->send(frame.build());
    m_server->send(MsgBuilder().u8(0xB4).u8(17).string("done").build());

    static int64_t now = 0;
    const auto stepping = +[] { return now += 1000; };
    std::vector<std::string> seen;
    size_t busiest = 0;
    for (int polls = 0; polls < 100000 && (seen.empty() || seen.back() != "done()"); ++polls) {
        const size_t before = seen.size();
        netcontext::pollWithClock(stepping);
        for (const std::string& event : events())
            seen.push_back(event);
        busiest = std::max(busiest, seen.size() - before);
    }
    ASSERT_EQ(seen.size(), size_t(Messages + 1));
    for (int i = 0; i < Messages; ++i)
        ASSERT_EQ(seen[size_t(i)], fmt::format("onChangeWorldTime({}, {})", i / 60, i % 60)) << i;
    EXPECT_EQ(seen.back(), "done()");
    EXPECT_LE(busiest, 4u);
}

// Talk turned into speech bubbles by the start script, as the demo's does: 40,000 lines from
// distinct speakers on the squares in sight, lines of 60,000 bytes piled on one square, and talk
// at squares far outside the aware range. The map keeps the newest MaxStaticTexts bubbles, at most
// MaxStaticTextsPerTile on a square and none far away, each with at most MaxMessageBytes of a
// line; what it let go is not held by the bubbles' expiries, so the heap grows by little.
TEST_F(ProtocolGameFlood, SpeechBubblesAreBounded)
{
    ASSERT_EQ(run("function g_game.onTalk(name, level, mode, text, channelId, position) "
                  "if not position or position.x == 65535 then return end "
                  "local words = StaticText.create() "
                  "if words:addMessage(name, mode, text) then g_map.addStaticText(words, position) end "
                  "end",
                  0),
              0);
    const Position centre(100, 100, 7);
    g_map.setCentralPosition(centre);
    const uint8_t say = Proto::translateMessageModeToServer(Qmr::MessageMode::Say);
    const auto talk = [say](uint32_t speaker, const Position& position, size_t length) {
        MsgBuilder b;
        b.u8(0xAA).string(fmt::format("speaker {}", speaker)).u8(say);
        b.position(position.x, position.y, position.z).string(std::string(length, 'x'));
        return b;
    };
    // The 18 x 14 squares in sight of the centre.
    const auto inSight = [](uint32_t i) { return Position(uint16_t(92 + i % 18), uint16_t(94 + i / 18 % 14), 7); };
    const Position pile(100, 100, 7);

    constexpr uint32_t Spoken = 40000;
    std::vector<MsgBuilder> messages;
    for (uint32_t i = 0; i < Spoken; ++i)
        messages.push_back(talk(i, inSight(i), 40));
    for (uint32_t i = 0; i < 200; ++i)
        messages.push_back(talk(Spoken + i, pile, 60000));
    for (uint32_t i = 0; i < 5000; ++i)
        messages.push_back(talk(Spoken + 200 + i, Position(uint16_t(2000 + i % 500), uint16_t(2000 + i / 500), 7), 40));
    g_lua.collectGarbage();
    const size_t before = heapInUse();
    // In floods of about 1 MB: the server's writes block while the client does not read.
    for (size_t first = 0, size = 0, at = 0; at <= messages.size(); ++at) {
        if (at == messages.size() || size + messages[at].build().size() > (1u << 20)) {
            flood({messages.begin() + std::ptrdiff_t(first), messages.begin() + std::ptrdiff_t(at)});
            first = at;
            size = 0;
        }
        if (at < messages.size())
            size += messages[at].build().size();
    }
    g_textDispatcher.poll();
    g_lua.collectGarbage();
    // The bubbles kept and their expiries take about 2 MB; 40,000 bubbles, or lines of 60,000
    // bytes, held till their time take far more.
    EXPECT_LT(heapInUse(), before + (16u << 20));

    const Map::StaticTextList& texts = g_map.getStaticTexts();
    ASSERT_EQ(texts.size(), Map::MaxStaticTexts);
    EXPECT_EQ(texts.back()->getName(), fmt::format("speaker {}", Spoken + 199));
    const std::vector<StaticTextPtr> piled = g_map.getStaticTextsAt(pile);
    ASSERT_EQ(piled.size(), Map::MaxStaticTextsPerTile);
    EXPECT_EQ(piled.front()->getName(), fmt::format("speaker {}", Spoken + 200 - Map::MaxStaticTextsPerTile));
    for (const StaticTextPtr& text : texts) {
        ASSERT_TRUE(g_map.isAwareOfPosition(text->getPosition()));
        ASSERT_EQ(text->getMessages().size(), 1u);
        ASSERT_LE(text->getMessages().front().first.size(), StaticText::MaxMessageBytes);
        ASSERT_LE(g_map.getStaticTextsAt(text->getPosition()).size(), Map::MaxStaticTextsPerTile);
    }
    g_map.setCentralPosition(Position());
}

} // namespace
