#pragma once

#include "tools/gameserver/FrameReference.h"

#include <compare>
#include <cstdint>
#include <map>
#include <vector>

namespace gameserver {

class MsgBuilder;

struct MapPosition
{
    uint16_t x = 0;
    uint16_t y = 0;
    uint8_t z = 0;
    auto operator<=>(const MapPosition&) const = default;
};

// One thing of a tile as the bytes the client's thing reader takes: an item (its id, and the count
// byte that stackable, fluid, splash and chargeable items carry), a creature block
// (CreatureBlock::encode) or any other pre-encoded block.
struct MapThing
{
    static MapThing item(uint16_t id);
    static MapThing item(uint16_t id, uint8_t count);
    static MapThing creature(Bytes block);
    static MapThing raw(Bytes bytes) { return MapThing{std::move(bytes)}; }

    Bytes bytes;
};

// The view and the floor settings the client reads with; the defaults are the client's defaults
// (aware range 8, 6, 9, 7: an 18 x 14 view; "sea-floor" 7, "underground-floor" 2,
// "aware-underground-floor-range" 2, "max-z" 15). Set them to what the test's setup file says.
struct MapGeometry
{
    int left = 8;
    int top = 6;
    int right = 9;
    int bottom = 7;
    int seaFloor = 7;
    int undergroundFloor = 2;
    int awareRange = 2;
    int maxZ = 15;

    int width() const { return left + right + 1; }
    int height() const { return top + bottom + 1; }
};

// Writes the server's map descriptions of a world given tile by tile, byte for byte as the client's
// map reader takes them: the positions of each message in the reader's scan order (floors in the
// message's floor order; per floor, x outer and y inner, shifted one tile per floor of distance),
// each described tile as its things and an end marker 0xFF00 | n whose low byte skips the n empty
// tiles after it, runs of more than 255 empty tiles as more markers, and tiles of 256 entries
// ending without one. Positions never set are empty. Every writer appends the whole message,
// opcode first, to the builder; a test sends it (FakeGameServer::send) or parses it directly.
//
//   MapDescriptionEncoder world;                       // client defaults
//   world.setTile({100, 100, 7}, {MapThing::item(ground), MapThing::creature(player.encode(layout))});
//   MsgBuilder login;
//   world.mapDescription(login, {100, 100, 7});        // 0x64, the view around the player
//   MsgBuilder step;
//   world.moveNorth(step, {100, 100, 7});              // 0x65 after a step north from (100, 100, 7)
//
// Used on one thread; holds nothing but the tiles and the settings.
class MapDescriptionEncoder
{
public:
    static constexpr uint8_t MapDescription = 0x64;
    static constexpr uint8_t MapMoveNorth = 0x65;
    static constexpr uint8_t MapMoveEast = 0x66;
    static constexpr uint8_t MapMoveSouth = 0x67;
    static constexpr uint8_t MapMoveWest = 0x68;
    static constexpr uint8_t FloorDescription = 0x4B;
    static constexpr uint8_t FloorChangeUp = 0xBE;
    static constexpr uint8_t FloorChangeDown = 0xBF;
    // A tile holds at most this many entries, the environment value included.
    static constexpr int MaxTileEntries = 256;

    explicit MapDescriptionEncoder(const MapGeometry& geometry = {});

    const MapGeometry& geometry() const { return m_geometry; }
    // With the client's Qmr::GameFeature::MapSlicePosition the slices and the floor changes start with
    // their base position; with TileEnvironmentValue every described tile starts with this u16.
    void setSlicePosition(bool on) { m_slicePosition = on; }
    void setEnvironmentValue(bool on, uint16_t value = 0)
    {
        m_environment = on;
        m_environmentValue = value;
    }

    // The things of a tile, bottom first; no things makes it empty again. More than the entries a
    // tile holds throws std::invalid_argument.
    void setTile(const MapPosition& position, std::vector<MapThing> things);
    void clear() { m_tiles.clear(); }
    const std::vector<MapThing>* tile(const MapPosition& position) const;

    // 0x64: the whole view around `centre`.
    void mapDescription(MsgBuilder& out, const MapPosition& centre) const;
    // 0x65 to 0x68: the row or column that enters the view when the centre moves one tile from `base`
    // (the centre before the step).
    void moveNorth(MsgBuilder& out, const MapPosition& base) const;
    void moveEast(MsgBuilder& out, const MapPosition& base) const;
    void moveSouth(MsgBuilder& out, const MapPosition& base) const;
    void moveWest(MsgBuilder& out, const MapPosition& base) const;
    // 0x4B: floor `floor` of the view around `centre`.
    void floorDescription(MsgBuilder& out, const MapPosition& centre, uint8_t floor) const;
    // 0xBE and 0xBF: the floors that come into view when the centre at `base` goes one floor up or down.
    void floorChangeUp(MsgBuilder& out, const MapPosition& base) const;
    void floorChangeDown(MsgBuilder& out, const MapPosition& base) const;

    // The bare tile stream of an area, no opcode: the floors the client reads from floor z (the sea
    // floor up to 0 at or above it, z - range to z + range below it, not past "max-z").
    void area(MsgBuilder& out, int x, int y, int z, int width, int height) const;

    // One floor scan of a stream: the area's origin, the floor and its offset (the origin moves by
    // the offset on both axes).
    struct FloorScan
    {
        int x, y, floor, offset, width, height;
    };
    // The positions of the scans in the order the client reads them.
    static std::vector<MapPosition> scanOrder(const std::vector<FloorScan>& scans);
    // The tile stream over the scans with one skip count across them all.
    void stream(MsgBuilder& out, const std::vector<FloorScan>& scans) const;

    // For hand-written streams, after a tile's own end marker: the markers of `count` more empty
    // positions, each read as an empty tile whose marker skips up to 255 positions after it.
    static void skipTiles(MsgBuilder& out, int count);

private:
    std::vector<FloorScan> areaScans(int x, int y, int z, int width, int height) const;
    void slice(MsgBuilder& out, uint8_t opcode, const MapPosition& base, int x, int y, int z, int width,
               int height) const;
    void writeBase(MsgBuilder& out, const MapPosition& base) const;
    int entries(const std::vector<MapThing>& things) const;

    MapGeometry m_geometry;
    bool m_slicePosition = false;
    bool m_environment = false;
    uint16_t m_environmentValue = 0;
    std::map<MapPosition, std::vector<MapThing>> m_tiles;
};

} // namespace gameserver
