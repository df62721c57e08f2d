// Map descriptions through the dispatch of a logged-in protocol onto the real map, each packet
// closed by the sentinel so that a reader taking too few or too many bytes shows.
#include "game/assets/Position.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/world/LocalPlayer.h"
#include "tests/game/session/ProtocolGameFixture.h"
#include "tools/gameserver/ThingFixture.h"

using gameserver::Bytes;
using gameserver::MsgBuilder;
using gameserver::ThingFixture;

class ProtocolGameMap : public ProtocolGameFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameFixture::SetUp();
        connect(1098, {});
        const ThingFixture fixture(1098);
        m_item = fixture.itemWith(ThingAttr::NotMoveable);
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

    // The empty tiles that close an area of `count` positions after a described tile.
    static void skipTiles(MsgBuilder& builder, int count)
    {
        while (count > 0) {
            const int run = std::min(count - 1, 255);
            builder.u16(static_cast<uint16_t>(0xFF00 | run));
            count -= run + 1;
        }
    }

    uint16_t m_item = 0;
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

// Twelve things log the stack warning once, at stack position 11; the tile keeps what its own cap allows.
TEST_F(ProtocolGameMap, TooManyThingsOnOneTile)
{
    const Position position(50, 50, 7);
    auto msg = MsgBuilder();
    for (int i = 0; i < 12; ++i)
        msg.u16(m_item);
    msg.u16(0xFF00);
    nettest::LogLines log;
    EXPECT_EQ(protocol()->setTileDescription(packet(msg.build()), position), 0);
    const auto lines = log.take();
    int warnings = 0;
    for (const auto& line : lines)
        warnings += line.find("ProtocolGame::setTileDescription: too many things, pos=50,50,7, stackpos=11") !=
                    std::string::npos;
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(g_map.getTile(position));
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
