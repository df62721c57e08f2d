// Map descriptions through the dispatch of a logged-in protocol onto the real map, each packet
// closed by the sentinel so that a reader taking too few or too many bytes shows.
#include "engine/core/Clock.h"
#include "engine/core/LogFloodFilter.h"
#include "engine/core/Logger.h"
#include "game/base/Position.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/map/Minimap.h"
#include "game/map/Tile.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"
#include "tests/game/session/ProtocolGameFixture.h"
#include "tests/game/session/ProtocolGameTestPeer.h"
#include "tests/support/LogCapture.h"
#include "tools/gameserver/CreatureBlock.h"
#include "tools/gameserver/MapDescriptionEncoder.h"
#include "tools/gameserver/ThingFixture.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using gameserver::Bytes;
using gameserver::CreatureBlock;
using gameserver::MapDescriptionEncoder;
using gameserver::MapPosition;
using gameserver::MapThing;
using gameserver::MsgBuilder;
using gameserver::ThingFixture;

namespace {

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

} // namespace

class ProtocolGameMap : public ProtocolGameFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameFixture::SetUp();
        connect(1098, {});
        const ThingFixture fixture(1098);
        m_item = fixture.itemWith(ThingAttr::NotMoveable);
        m_stackable = fixture.itemWith(ThingAttr::Stackable);
        m_plain = ThingFixture::FirstItemId + 1000;
        m_dir.write("things/fixture.dat", fixture.dat());
        ASSERT_TRUE(g_things.loadDat("/things/fixture"));
        m_spy->watchGlobal("g_game", {"onMapKnown", "onMapDescription", "onTeleport"});
    }

    void TearDown() override
    {
        g_map.clean();
        ProtocolGameFixture::TearDown();
    }

    // Dispatches the packet with the sentinel after it; answers whether the dispatch reached it.
    bool dispatchExact(const MsgBuilder& builder, int opcode)
    {
        nettest::LogLines log;
        protocol()->parseMessage(packet(builder.withSentinel()));
        const auto lines = log.take();
        return !lines.empty() && lines.back() == MsgBuilder::sentinelLine(opcode);
    }

    static void skipTiles(MsgBuilder& builder, int count) { MapDescriptionEncoder::skipTiles(builder, count); }

    uint16_t m_item = 0;
    uint16_t m_stackable = 0;
    uint16_t m_plain = 0;
};

// A full view at floor 7: 8 floors of 18 x 14; the first tile carries two things, every other
// position is skipped, and the first view makes the map known before it is described.
TEST_F(ProtocolGameMap, WholeViewAtTheSeaFloor)
{
    MsgBuilder b;
    b.u8(0x64).position(100, 100, 7);
    b.u16(m_item).u16(m_item).u16(0xFF00 | 255);
    skipTiles(b, 8 * 18 * 14 - 1 - 255);
    ASSERT_TRUE(dispatchExact(b, 0x64));
    EXPECT_EQ(g_map.getCentralPosition().toString(), Position(100, 100, 7).toString());
    const TilePtr& tile = g_map.getTile(Position(92, 94, 7));
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->getThingCount(), 2);
    EXPECT_TRUE(protocol()->isMapKnown());
    EXPECT_EQ(protocol()->getLocalPlayer()->getPosition().toString(), Position(100, 100, 7).toString());
    g_dispatcher.poll();
    const auto lines = events();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "onMapKnown()");
    EXPECT_EQ(lines.back(), "onMapDescription()");
}

// A second view describes the first tile again: the tile is cleaned and refilled, and ends with the
// new stack in its order and the square the minimap had item by item (seen, the ground's speed 150,
// walkable until the blocking item comes).
TEST_F(ProtocolGameMap, ASecondViewRefillsATileWithItsStackAndSquare)
{
    g_minimap.init();
    const ThingFixture fixture(1098);
    const uint16_t ground = fixture.itemWith(ThingAttr::Ground);
    const uint16_t blocking = fixture.itemWith(ThingAttr::NotWalkable);
    const Position position(92, 94, 7);
    const struct
    {
        std::vector<uint16_t> stack;
        MinimapTile square;
    } views[] = {
        {{ground, m_stackable, m_plain}, {MinimapTileWasSeen, 255, 15}},
        {{ground, blocking, m_plain}, {MinimapTileWasSeen | MinimapTileNotWalkable, 255, 15}},
        {{ground, m_plain, m_plain}, {MinimapTileWasSeen, 255, 15}},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(::testing::PrintToString(view.stack));
        MsgBuilder b;
        b.u8(0x64).position(100, 100, 7);
        for (const uint16_t id : view.stack) {
            b.u16(id);
            if (id == m_stackable)
                b.u8(2);
        }
        b.u16(0xFF00 | 255);
        skipTiles(b, 8 * 18 * 14 - 1 - 255);
        ASSERT_TRUE(dispatchExact(b, 0x64));
        const TilePtr& tile = g_map.getTile(position);
        ASSERT_TRUE(tile);
        std::vector<uint16_t> ids;
        for (const ThingPtr& thing : tile->getThings())
            ids.push_back(uint16_t(thing->getId()));
        EXPECT_EQ(ids, view.stack);
        EXPECT_EQ(g_minimap.getTile(position), view.square);
    }
    g_minimap.clean();
}

// 0x65 with the centre at (100, 100, 7): row y 93 from x 92 to 109 on floor 7, shifted rows above.
TEST_F(ProtocolGameMap, NorthSliceReadsTheNewRow)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    MsgBuilder b;
    b.u8(0x65);
    b.u16(m_item).u16(0xFF00); // (92, 93, 7)
    skipTiles(b, 16);
    b.u16(m_item).u16(0xFF00); // (109, 93, 7)
    skipTiles(b, 7 * 18);
    ASSERT_TRUE(dispatchExact(b, 0x65));
    EXPECT_TRUE(g_map.getTile(Position(92, 93, 7)));
    EXPECT_TRUE(g_map.getTile(Position(109, 93, 7)));
    EXPECT_EQ(g_map.getCentralPosition().toString(), Position(100, 99, 7).toString());
}

// Floor changes that bring no floor into view still move the centre and raise "onTeleport"; 0x4B for
// another floor than the centre's moves nothing and raises nothing.
TEST_F(ProtocolGameMap, FloorChangesWithoutTiles)
{
    g_map.setCentralPosition(Position(100, 100, 6));
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xBE), 0xBE));
    EXPECT_EQ(g_map.getCentralPosition().toString(), Position(101, 101, 5).toString());

    g_map.setCentralPosition(Position(100, 100, 13));
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xBF), 0xBF));
    EXPECT_EQ(g_map.getCentralPosition().toString(), Position(99, 99, 14).toString());
    auto lines = events();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("onTeleport(", 0) == 0; }),
              2);

    MsgBuilder b;
    b.u8(0x4B).position(99, 99, 14).u8(13);
    skipTiles(b, 18 * 14);
    ASSERT_TRUE(dispatchExact(b, 0x4B));
    EXPECT_EQ(g_map.getCentralPosition().toString(), Position(99, 99, 14).toString());
    EXPECT_FALSE(protocol()->isMapKnown());
    g_dispatcher.poll();
    lines = events();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("onMap", 0) == 0; }),
              0);
}

namespace {

// What a tile holds, thing by thing: "item:<id>", "item:<id>:<count>" for a stackable, "creature:<id>".
std::vector<std::string> describeTile(const TilePtr& tile)
{
    std::vector<std::string> things;
    if (!tile)
        return things;
    for (const ThingPtr& thing : tile->getThings()) {
        if (thing->isCreature())
            things.push_back(fmt::format("creature:{}", thing->getId()));
        else if (thing->isStackable())
            things.push_back(
                fmt::format("item:{}:{}", thing->getId(), std::static_pointer_cast<Item>(thing)->getCountOrSubType()));
        else
            things.push_back(fmt::format("item:{}", thing->getId()));
    }
    return things;
}

struct Area
{
    int x, y, width, height;
    // Floor and its offset, in the order the message carries them.
    std::vector<std::pair<int, int>> floors;
};

std::vector<std::pair<int, int>> floorsFrom(int z, int first, int last)
{
    std::vector<std::pair<int, int>> floors;
    for (int floor = first; first <= last ? floor <= last : floor >= last; floor += first <= last ? 1 : -1)
        floors.emplace_back(floor, z - floor);
    return floors;
}

} // namespace

// The encoder's messages read back onto the map: every position the message covers holds exactly
// the things the world has there, in order, and no other tile appears. The world leaves whole floors
// empty (runs of more than 255 positions) and mixes plain, stackable and creature things.
TEST_F(ProtocolGameMap, EncoderRoundTripsEveryMessage)
{
    MapDescriptionEncoder world;
    std::map<MapPosition, std::vector<std::string>> expected;
    const uint32_t monsterId = 0x40000001;
    for (int z = 0; z <= 15; ++z) {
        if (z == 3 || z == 4)
            continue;
        for (int x = 80; x <= 125; ++x) {
            for (int y = 80; y <= 122; ++y) {
                const MapPosition at{uint16_t(x), uint16_t(y), uint8_t(z)};
                std::vector<MapThing> things;
                std::vector<std::string> names;
                switch ((x * 7 + y * 13 + z * 5) % 6) {
                case 5:
                    things.push_back(MapThing::item(m_plain));
                    names.push_back(fmt::format("item:{}", m_plain));
                    [[fallthrough]];
                case 4:
                    things.push_back(MapThing::item(m_stackable, uint8_t(x % 7 + 1)));
                    names.push_back(fmt::format("item:{}:{}", m_stackable, x % 7 + 1));
                    [[fallthrough]];
                case 3:
                    things.push_back(MapThing::item(m_item));
                    names.push_back(fmt::format("item:{}", m_item));
                    break;
                default:
                    break;
                }
                if (x == 101 && y == 101 && z == 7) {
                    CreatureBlock monster;
                    monster.id = monsterId;
                    monster.type = 1;
                    monster.name = "rat";
                    things.push_back(MapThing::creature(monster.encode({.clientVersion = 1098})));
                    names.push_back(fmt::format("creature:{}", monsterId));
                }
                if (!things.empty()) {
                    world.setTile(at, std::move(things));
                    expected[at] = names;
                }
            }
        }
    }

    struct Case
    {
        const char* name;
        MapPosition base;
        std::function<void(MsgBuilder&)> write;
        Area area;
    };
    const auto view = [](int x, int y, std::vector<std::pair<int, int>> floors) {
        return Area{x, y, 18, 14, std::move(floors)};
    };
    const MapPosition at7{100, 100, 7};
    const std::vector<Case> cases = {
        {"0x64 floor 7", at7, [&](MsgBuilder& b) { world.mapDescription(b, at7); }, view(92, 94, floorsFrom(7, 7, 0))},
        {"0x64 floor 8", {100, 100, 8}, [&](MsgBuilder& b) { world.mapDescription(b, {100, 100, 8}); },
         view(92, 94, floorsFrom(8, 6, 10))},
        {"0x64 floor 14", {100, 100, 14}, [&](MsgBuilder& b) { world.mapDescription(b, {100, 100, 14}); },
         view(92, 94, floorsFrom(14, 12, 15))},
        {"0x65", at7, [&](MsgBuilder& b) { world.moveNorth(b, at7); }, Area{92, 93, 18, 1, floorsFrom(7, 7, 0)}},
        {"0x66", at7, [&](MsgBuilder& b) { world.moveEast(b, at7); }, Area{110, 94, 1, 14, floorsFrom(7, 7, 0)}},
        {"0x67", at7, [&](MsgBuilder& b) { world.moveSouth(b, at7); }, Area{92, 108, 18, 1, floorsFrom(7, 7, 0)}},
        {"0x68", at7, [&](MsgBuilder& b) { world.moveWest(b, at7); }, Area{91, 94, 1, 14, floorsFrom(7, 7, 0)}},
        {"0x4B", at7, [&](MsgBuilder& b) { world.floorDescription(b, at7, 5); }, view(92, 94, {{5, 2}})},
        {"0xBE 8 to 7", {100, 100, 8}, [&](MsgBuilder& b) { world.floorChangeUp(b, {100, 100, 8}); },
         view(92, 94, {{5, 3}, {4, 4}, {3, 5}, {2, 6}, {1, 7}, {0, 8}})},
        {"0xBE 10 to 9", {100, 100, 10}, [&](MsgBuilder& b) { world.floorChangeUp(b, {100, 100, 10}); },
         view(92, 94, {{7, 3}})},
        {"0xBF 1 to 2", {100, 100, 1}, [&](MsgBuilder& b) { world.floorChangeDown(b, {100, 100, 1}); },
         view(92, 94, {{2, -1}, {3, -2}, {4, -3}})},
        {"0xBF 9 to 10", {100, 100, 9}, [&](MsgBuilder& b) { world.floorChangeDown(b, {100, 100, 9}); },
         view(92, 94, {{12, -3}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.clean();
        g_map.setCentralPosition(Position(c.base.x, c.base.y, c.base.z));
        MsgBuilder b;
        c.write(b);
        ASSERT_TRUE(dispatchExact(b, b.build()[0]));
        size_t described = 0;
        for (const auto& [floor, offset] : c.area.floors) {
            for (int i = 0; i < c.area.width; ++i) {
                for (int j = 0; j < c.area.height; ++j) {
                    const MapPosition at{uint16_t(c.area.x + offset + i), uint16_t(c.area.y + offset + j),
                                         uint8_t(floor)};
                    const auto it = expected.find(at);
                    const std::vector<std::string> want = it == expected.end() ? std::vector<std::string>{}
                                                                               : it->second;
                    ASSERT_EQ(describeTile(g_map.getTile(Position(at.x, at.y, at.z))), want)
                        << at.x << "," << at.y << "," << int(at.z);
                    described += want.empty() ? 0 : 1;
                }
            }
        }
        EXPECT_GT(described, 0u);
        EXPECT_EQ(g_map.getTiles(-1).size(), described);
    }
}

namespace {

// Every cleanTile and addThing call the readers make, in order: "clean x,y,z" and
// "add x,y,z @n item:<id>" (or creature:<id>).
class MapCallRecorder
{
public:
    explicit MapCallRecorder(ProtocolGamePtr protocol) : m_protocol(std::move(protocol))
    {
        ProtocolGameTestPeer::setMapCallObserver(
            *m_protocol, [this](const Position& position, const ThingPtr& thing, int16_t stackPos) {
                if (!thing) {
                    m_calls.push_back("clean " + position.toString());
                    return;
                }
                m_calls.push_back(fmt::format("add {} @{} {}:{}", position.toString(), stackPos,
                                              thing->isCreature() ? "creature" : "item", thing->getId()));
            });
    }
    ~MapCallRecorder() { ProtocolGameTestPeer::setMapCallObserver(*m_protocol, {}); }

    const std::vector<std::string>& calls() const { return m_calls; }

    // The floors the cleans went through, each with its first position and its number of cleans.
    std::vector<std::string> floors() const
    {
        std::vector<std::string> floors;
        int count = 0;
        std::string floor;
        for (const std::string& call : m_calls) {
            if (call.rfind("clean ", 0) != 0)
                continue;
            const std::string position = call.substr(6);
            const std::string z = position.substr(position.rfind(',') + 1);
            if (z != floor) {
                if (!floors.empty())
                    floors.back() += fmt::format(" x{}", count);
                floors.push_back(position);
                floor = z;
                count = 0;
            }
            ++count;
        }
        if (!floors.empty())
            floors.back() += fmt::format(" x{}", count);
        return floors;
    }

private:
    ProtocolGamePtr m_protocol;
    std::vector<std::string> m_calls;
};

} // namespace

// The floors a message reads, in order, each from its first position (the offset shows there):
// 0x64 at the sea floor and below it, the floor changes up and down with their fixed offsets, and
// the floor changes that bring no floor into view.
TEST_F(ProtocolGameMap, FloorsInTheirOrderWithTheirOffsets)
{
    const MapDescriptionEncoder empty;
    struct Case
    {
        const char* name;
        MapPosition base;
        std::function<void(MsgBuilder&, const MapPosition&)> write;
        std::vector<std::string> floors;
        Position centre;
    };
    const auto up = [&](MsgBuilder& b, const MapPosition& p) { empty.floorChangeUp(b, p); };
    const auto down = [&](MsgBuilder& b, const MapPosition& p) { empty.floorChangeDown(b, p); };
    const auto view = [&](MsgBuilder& b, const MapPosition& p) { empty.mapDescription(b, p); };
    const std::vector<Case> cases = {
        {"0x64 at 7",
         {100, 100, 7},
         view,
         {"92,94,7 x252", "93,95,6 x252", "94,96,5 x252", "95,97,4 x252", "96,98,3 x252", "97,99,2 x252",
          "98,100,1 x252", "99,101,0 x252"},
         {100, 100, 7}},
        {"0x64 at 8",
         {100, 100, 8},
         view,
         {"94,96,6 x252", "93,95,7 x252", "92,94,8 x252", "91,93,9 x252", "90,92,10 x252"},
         {100, 100, 8}},
        {"0x64 at 14",
         {100, 100, 14},
         view,
         {"94,96,12 x252", "93,95,13 x252", "92,94,14 x252", "91,93,15 x252"},
         {100, 100, 14}},
        {"0xBE 8 to 7",
         {100, 100, 8},
         up,
         {"95,97,5 x252", "96,98,4 x252", "97,99,3 x252", "98,100,2 x252", "99,101,1 x252", "100,102,0 x252"},
         {101, 101, 7}},
        {"0xBE 10 to 9", {100, 100, 10}, up, {"95,97,7 x252"}, {101, 101, 9}},
        {"0xBE 6 to 5", {100, 100, 6}, up, {}, {101, 101, 5}},
        {"0xBF 1 to 2 (the underground floor)",
         {100, 100, 1},
         down,
         {"91,93,2 x252", "90,92,3 x252", "89,91,4 x252"},
         {99, 99, 2}},
        {"0xBF 9 to 10", {100, 100, 9}, down, {"89,91,12 x252"}, {99, 99, 10}},
        {"0xBF 13 to 14", {100, 100, 13}, down, {}, {99, 99, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.clean();
        g_map.setCentralPosition(Position(c.base.x, c.base.y, c.base.z));
        m_spy->take();
        MsgBuilder b;
        c.write(b, c.base);
        MapCallRecorder recorder(protocol());
        ASSERT_TRUE(dispatchExact(b, b.build()[0]));
        EXPECT_EQ(recorder.floors(), c.floors);
        EXPECT_EQ(g_map.getCentralPosition().toString(), c.centre.toString());
        const auto lines = events();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.rfind("onTeleport(", 0) == 0; }),
                  1);
    }
}

// With "underground-floor" set to the floor below the sea floor, the step from 7 to 8 reads floors
// 8, 9 and 10 with the offsets -1, -2, -3.
TEST_F(ProtocolGameMap, FloorChangeDownIntoAConfiguredUndergroundFloor)
{
    m_dir.write("data/setup.qmml", "game\n  last-supported-version: 1500\n  map\n    underground-floor: 8\n");
    g_gameConfig.init();
    gameserver::MapGeometry geometry;
    geometry.undergroundFloor = 8;
    const MapDescriptionEncoder empty(geometry);
    g_map.setCentralPosition(Position(100, 100, 7));
    MsgBuilder b;
    empty.floorChangeDown(b, {100, 100, 7});
    MapCallRecorder recorder(protocol());
    const bool exact = dispatchExact(b, 0xBF);
    m_dir.write("data/setup.qmml", "game\n  last-supported-version: 1500\n  map\n    underground-floor: 2\n");
    g_gameConfig.init();
    ASSERT_TRUE(exact);
    EXPECT_EQ(recorder.floors(), (std::vector<std::string>{"91,93,8 x252", "90,92,9 x252", "89,91,10 x252"}));
}

// 0xFF03 as a tile's first u16: that tile is empty and so are the three after it, the last of them
// in the next column and the next floor; nothing is added there. The skip beyond the area is dropped.
TEST_F(ProtocolGameMap, SkipRunsAcrossColumnsAndFloors)
{
    MsgBuilder b;
    b.u16(m_item).u16(0xFF00); // (50, 50, 7)
    b.u16(0xFF03);             // (50, 51, 7), skipping (51, 50, 7), (51, 51, 7), (51, 51, 6)
    b.u16(m_item).u16(0xFF00 | 40); // (51, 52, 6), then 26 positions to the end and past it
    const auto msg = packet(b.build());
    MapCallRecorder recorder(protocol());
    protocol()->setMapDescription(msg, 50, 50, 7, 2, 2);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    std::vector<std::string> expected = {"clean 50,50,7",
                                         fmt::format("add 50,50,7 @0 item:{}", m_item),
                                         "clean 50,51,7",
                                         "clean 51,50,7",
                                         "clean 51,51,7",
                                         "clean 51,51,6",
                                         "clean 51,52,6",
                                         fmt::format("add 51,52,6 @0 item:{}", m_item)};
    ASSERT_GE(recorder.calls().size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(recorder.calls().begin(), recorder.calls().begin() + 8), expected);
    // The rest of the area, 2 + 6 x 4 positions, is cleaned without a read.
    EXPECT_EQ(recorder.calls().size(), expected.size() + 26);
    EXPECT_EQ(recorder.calls().back(), "clean 58,58,0");
}

// Twelve things: one warning, at stack position 11, and twelve adds at positions 0 to 11, while the
// tile keeps its own cap of "max-things" + 1. With the environment value it counts as the first
// entry: eleven things reach stack position 11.
TEST_F(ProtocolGameMap, TooManyThingsWarnsOncePerExtraEntry)
{
    for (const bool environment : {false, true}) {
        SCOPED_TRACE(environment ? "environment value" : "plain");
        g_map.clean();
        if (environment)
            g_game.enableFeature(Feature::TileEnvironmentValue);
        else
            g_game.disableFeature(Feature::TileEnvironmentValue);
        const int things = environment ? 11 : 12;
        MsgBuilder b;
        if (environment)
            b.u16(0x1234);
        for (int i = 0; i < things; ++i)
            b.u16(m_item);
        b.u16(0xFF00);
        const Position position(50, 50, 7);
        nettest::LogLines log;
        MapCallRecorder recorder(protocol());
        const auto msg = packet(b.build());
        EXPECT_EQ(protocol()->setTileDescription(msg, position), 0);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        const auto lines = log.take();
        std::vector<std::string> warnings;
        for (const auto& line : lines) {
            if (line.find("too many things") != std::string::npos)
                warnings.push_back(line.substr(line.find("ProtocolGame::")));
        }
        EXPECT_EQ(warnings, std::vector<std::string>{
                                "ProtocolGame::setTileDescription: too many things, pos=50,50,7, stackpos=11"});
        ASSERT_EQ(recorder.calls().size(), size_t(things + 1));
        EXPECT_EQ(recorder.calls()[1], fmt::format("add 50,50,7 @{} item:{}", environment ? 1 : 0, m_item));
        EXPECT_EQ(recorder.calls().back(), fmt::format("add 50,50,7 @11 item:{}", m_item));
        EXPECT_EQ(g_map.getTile(position)->getThingCount(), 11);
    }
    g_game.disableFeature(Feature::TileEnvironmentValue);
}

// Each entry past "max-things" logs its own position and stack position, so no two lines are alike:
// one view of 100 tiles of 300 things (a tile takes 256, the rest spill into the next) makes 27,800
// traced lines. With floods bounded the error level's burst is written as it came, each line with
// the native stack, and one summary counts the rest; the tiles are read all the same.
TEST_F(ProtocolGameMap, ACrowdedViewWritesABurstOfLinesAndOneSummary)
{
    MsgBuilder b;
    b.u8(0x64).position(100, 100, 7);
    for (int tile = 0; tile < 100; ++tile) {
        for (int thing = 0; thing < 300; ++thing)
            b.u16(m_item);
        b.u16(0xFF00);
    }
    skipTiles(b, 8 * 18 * 14 - 200);

    std::string output;
    {
        const testing_support::BoundedLogs bounds(90'000'000);
        ::testing::internal::CaptureStdout();
        protocol()->parseMessage(packet(b.withSentinel()));
        g_clock.setMicros(91'000'000);
        g_logger.flushRepeats();
        output = ::testing::internal::GetCapturedStdout();
    }
    EXPECT_NE(output.find(MsgBuilder::sentinelLine(0x64)), std::string::npos);
    EXPECT_EQ(g_map.getTile(Position(92, 94, 7))->getThingCount(), 11);
    EXPECT_EQ(g_map.getTile(Position(92, 95, 7))->getThingCount(), 11);

    const std::string head = "ERROR: ProtocolGame::setTileDescription: too many things, pos=";
    std::vector<std::string> lines;
    for (size_t at = output.find(head); at != std::string::npos; at = output.find(head, at + 1))
        lines.push_back(output.substr(at, output.find('\n', at) - at));
    ASSERT_EQ(lines.size(), size_t(LogFloodFilter::Burst)) << output.size() << " bytes written";
    for (int i = 0; i < LogFloodFilter::Burst; ++i)
        EXPECT_EQ(lines[i], fmt::format("{}92,94,7, stackpos={}", head, 11 + i));
    EXPECT_EQ(occurrences(output, "\n\t[C++]: Logger::traceError\n\t"), size_t(LogFloodFilter::Burst));
    EXPECT_NE(output.find(fmt::format("\nERROR: ... {} more lines held back\n", 27800 - LogFloodFilter::Burst)),
              std::string::npos);
}

// The environment value is only the first u16 of a tile that has things: an end marker first ends
// the tile at once.
TEST_F(ProtocolGameMap, EnvironmentValueOfEmptyAndFullTiles)
{
    g_game.enableFeature(Feature::TileEnvironmentValue);
    gameserver::MapDescriptionEncoder world;
    world.setEnvironmentValue(true, 0x0102);
    world.setTile({92, 94, 7}, {MapThing::item(m_item), MapThing::item(m_plain)});
    world.setTile({92, 96, 7}, {MapThing::item(m_item)});
    MsgBuilder b;
    world.mapDescription(b, {100, 100, 7});
    // The first tile: the value, two things, a marker skipping one; then the value, a thing.
    const Bytes& bytes = b.build();
    EXPECT_EQ(Bytes(bytes.begin() + 6, bytes.begin() + 14),
              MsgBuilder().u16(0x0102).u16(m_item).u16(m_plain).u16(0xFF01).build());
    ASSERT_TRUE(dispatchExact(b, 0x64));
    EXPECT_EQ(describeTile(g_map.getTile(Position(92, 94, 7))),
              (std::vector<std::string>{fmt::format("item:{}", m_item), fmt::format("item:{}", m_plain)}));
    EXPECT_FALSE(g_map.getTile(Position(92, 95, 7)));
    EXPECT_EQ(g_map.getTile(Position(92, 96, 7))->getThingCount(), 1);
    g_game.disableFeature(Feature::TileEnvironmentValue);
}

// "onMapKnown" comes once per protocol object, before "onMapDescription"; every later view raises
// only "onMapDescription", a slice neither. A new protocol object knows no map yet.
TEST_F(ProtocolGameMap, MapKnownOncePerProtocolObject)
{
    const MapDescriptionEncoder empty;
    const auto mapEvents = [this] {
        g_dispatcher.poll();
        std::vector<std::string> lines;
        for (const std::string& line : events())
            if (line.rfind("onMap", 0) == 0)
                lines.push_back(line);
        return lines;
    };
    m_spy->take();
    MsgBuilder first;
    empty.mapDescription(first, {100, 100, 7});
    ASSERT_TRUE(dispatchExact(first, 0x64));
    EXPECT_EQ(mapEvents(), (std::vector<std::string>{"onMapKnown()", "onMapDescription()"}));
    MsgBuilder again;
    empty.mapDescription(again, {100, 101, 7});
    ASSERT_TRUE(dispatchExact(again, 0x64));
    MsgBuilder floor;
    empty.floorDescription(floor, {100, 101, 7}, 7);
    ASSERT_TRUE(dispatchExact(floor, 0x4B));
    MsgBuilder north;
    empty.moveNorth(north, {100, 101, 7});
    ASSERT_TRUE(dispatchExact(north, 0x65));
    EXPECT_EQ(mapEvents(), (std::vector<std::string>{"onMapDescription()", "onMapDescription()"}));

    const auto other = std::make_shared<ProtocolGame>();
    nettest::LogLines log;
    other->parseMessage(packet(first.build()));
    EXPECT_TRUE(other->isMapKnown());
    EXPECT_EQ(mapEvents(), (std::vector<std::string>{"onMapKnown()", "onMapDescription()"}));
}

// A square's items wait for its next creature or its end before they reach the map; read so, and
// read thing by thing (a map-call observer sends each thing on as it is read), a view ends with the
// same stacks, stack indices, patterns, flags, highlights and minimap squares. A read that fails
// half-way leaves the items read before it on the square.
TEST_F(ProtocolGameMap, ItemsWaitingForACreatureEndAsThingByThing)
{
    g_minimap.init();
    const ThingFixture fixture(1098);
    const uint16_t ground = fixture.itemWith(ThingAttr::Ground);
    const uint16_t wall = fixture.itemWith(ThingAttr::OnBottom);
    const uint16_t elevated = fixture.itemWith(ThingAttr::Elevation);
    CreatureBlock monster;
    monster.id = 0x40000001;
    monster.type = 1;
    monster.name = "rat";
    const Bytes block = monster.encode({.clientVersion = 1098});
    MapDescriptionEncoder world;
    world.setTile({100, 100, 7}, {MapThing::item(ground), MapThing::creature(block), MapThing::item(m_plain),
                                  MapThing::item(m_stackable, 3)});
    world.setTile({101, 100, 7}, {MapThing::item(ground), MapThing::item(wall), MapThing::item(elevated),
                                  MapThing::item(elevated), MapThing::item(m_item)});
    world.setTile({102, 100, 6}, {MapThing::item(m_plain), MapThing::item(m_plain)});
    const auto squares = [] {
        std::vector<std::string> states;
        for (const TilePtr& tile : g_map.getTiles(-1)) {
            std::string state = tile->getPosition().toString() + ":";
            for (const ThingPtr& thing : tile->getThings())
                state += fmt::format(" {}@{}p{}{}", thing->getId(), thing->getStackPos(), thing->getXPattern(),
                                     thing->getYPattern());
            const MinimapTile square = g_minimap.getTile(tile->getPosition());
            states.push_back(state + fmt::format(" flags {:x} elevation {}/{} creatures {}..{} highlight {} "
                                                 "minimap {}/{}/{}",
                                                 tile->getFlags(), tile->getElevationCount(),
                                                 tile->getDrawElevation(), tile->getFirstCreatureIndex(),
                                                 tile->getLastCreatureIndex(), tile->getHighlightIndex(),
                                                 square.color, square.speed, square.flags));
        }
        std::sort(states.begin(), states.end());
        return states;
    };
    std::vector<std::string> read[2];
    for (const bool observed : {true, false}) {
        g_map.clean();
        g_minimap.clean();
        g_minimap.init();
        g_map.setCentralPosition(Position(100, 100, 7));
        std::optional<MapCallRecorder> recorder;
        if (observed)
            recorder.emplace(protocol());
        MsgBuilder b;
        world.mapDescription(b, {100, 100, 7});
        ASSERT_TRUE(dispatchExact(b, 0x64));
        read[observed] = squares();
    }
    EXPECT_EQ(read[0], read[1]);
    EXPECT_EQ(read[0].size(), 3u);

    // An id beyond the catalogue fails the third thing of the first square.
    MsgBuilder b;
    b.u8(0x64).position(100, 100, 7).u16(ground).u16(m_plain).u16(60000);
    protocol()->parseMessage(packet(b.build()));
    EXPECT_EQ(describeTile(g_map.getTile(Position(92, 94, 7))),
              (std::vector<std::string>{fmt::format("item:{}", ground), fmt::format("item:{}", m_plain)}));
    g_minimap.clean();
}

// A tile description that places the local player drops its predicted steps.
TEST_F(ProtocolGameMap, PlacingTheLocalPlayerDropsItsPreWalk)
{
    const LocalPlayerPtr player = protocol()->getLocalPlayer();
    player->setId(0x10000001);
    player->setName("Hero");
    g_map.addCreature(player);
    g_map.setCentralPosition(Position(100, 100, 7));
    g_map.addThing(Item::create(m_item), Position(100, 100, 7));
    g_map.addThing(player, Position(100, 100, 7));
    player->preWalk(Qmr::Direction::North);
    ASSERT_TRUE(player->isPreWalking());

    gameserver::MapDescriptionEncoder world;
    CreatureBlock block;
    block.marker = CreatureBlock::Known;
    block.id = 0x10000001;
    world.setTile({100, 100, 7}, {MapThing::item(m_item), MapThing::creature(block.encode({.clientVersion = 1098}))});
    MsgBuilder b;
    world.mapDescription(b, {100, 100, 7});
    ASSERT_TRUE(dispatchExact(b, 0x64));
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_EQ(describeTile(g_map.getTile(Position(100, 100, 7))),
              (std::vector<std::string>{fmt::format("item:{}", m_item), "creature:268435457"}));
}

// With the slice position on, a slice and a floor change start with their base; the map centre
// plays no part.
TEST_F(ProtocolGameMap, SlicePositionGivesTheBase)
{
    g_game.enableFeature(Feature::MapSlicePosition);
    g_map.setCentralPosition(Position(300, 300, 7));
    gameserver::MapDescriptionEncoder world;
    world.setSlicePosition(true);
    world.setTile({110, 94, 7}, {MapThing::item(m_item)});
    MsgBuilder east;
    world.moveEast(east, {100, 100, 7});
    MapCallRecorder recorder(protocol());
    ASSERT_TRUE(dispatchExact(east, 0x66));
    ASSERT_FALSE(recorder.floors().empty());
    EXPECT_EQ(recorder.floors().front(), "110,94,7 x14");
    EXPECT_EQ(g_map.getCentralPosition().toString(), Position(101, 100, 7).toString());
    EXPECT_TRUE(g_map.getTile(Position(110, 94, 7)));
    MsgBuilder up;
    world.floorChangeUp(up, {101, 100, 10});
    ASSERT_TRUE(dispatchExact(up, 0xBE));
    EXPECT_EQ(g_map.getCentralPosition().toString(), Position(102, 101, 9).toString());
    g_game.disableFeature(Feature::MapSlicePosition);
}
