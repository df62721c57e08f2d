/*
 * Encodes a sparse set of tiles into the map messages a client reads. setTile stores things as
 * ready-made bytes; the message methods write their opcode and describe the region as FloorScans,
 * which stream turns into tiles and end markers in scanOrder. Empty positions are not written out
 * but counted in a marker's skip, so the reader has to walk the same floors, columns and rows in
 * the same order.
 */
#include "tools/gameserver/MapDescriptionEncoder.h"

#include "tools/gameserver/MsgBuilder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace gameserver {

namespace {

// The low byte is zero so that a skip of 0 to 255 can be OR-ed in.
constexpr uint16_t EndMarker = 0xFF00;
constexpr int MaxSkip = 255;

} // namespace

MapThing MapThing::item(uint16_t id)
{
    return MapThing{MsgBuilder().u16(id).build()};
}

MapThing MapThing::item(uint16_t id, uint8_t count)
{
    return MapThing{MsgBuilder().u16(id).u8(count).build()};
}

MapThing MapThing::creature(Bytes block)
{
    return MapThing{std::move(block)};
}

MapDescriptionEncoder::MapDescriptionEncoder(const MapGeometry& geometry) : m_geometry(geometry) {}

int MapDescriptionEncoder::entries(const std::vector<MapThing>& things) const
{
    // The environment value takes an entry of its own, but only on a tile that holds something. A
    // creature counts as one entry however long its block is.
    return static_cast<int>(things.size()) + (m_environment && !things.empty() ? 1 : 0);
}

void MapDescriptionEncoder::setTile(const MapPosition& position, std::vector<MapThing> things)
{
    if (things.empty()) {
        // An empty list removes the tile, so tile() answers null for it and stream treats the
        // position as skippable.
        m_tiles.erase(position);
        return;
    }
    if (entries(things) > MaxTileEntries)
        throw std::invalid_argument("a tile holds at most " + std::to_string(MaxTileEntries) + " entries");
    m_tiles[position] = std::move(things);
}

const std::vector<MapThing>* MapDescriptionEncoder::tile(const MapPosition& position) const
{
    const auto it = m_tiles.find(position);
    return it == m_tiles.end() ? nullptr : &it->second;
}

std::vector<MapPosition> MapDescriptionEncoder::scanOrder(const std::vector<FloorScan>& scans)
{
    std::vector<MapPosition> positions;
    for (const FloorScan& scan : scans) {
        // x is the outer loop, so a floor goes out column by column. The offset shifts both axes
        // alike: x 100 with offset 2 starts at 102.
        for (int i = 0; i < scan.width; ++i) {
            for (int j = 0; j < scan.height; ++j) {
                positions.push_back({static_cast<uint16_t>(scan.x + scan.offset + i),
                                     static_cast<uint16_t>(scan.y + scan.offset + j),
                                     static_cast<uint8_t>(scan.floor)});
            }
        }
    }
    return positions;
}

void MapDescriptionEncoder::stream(MsgBuilder& out, const std::vector<FloorScan>& scans) const
{
    // A tile (or an empty position read as one) is open until its end marker is written; the
    // marker's skip covers the empty positions after it. A tile of MaxTileEntries entries ends
    // without a marker, so the position after it is always read.
    bool open = false;
    bool openHasMarker = false;
    int run = 0;
    for (const MapPosition& position : scanOrder(scans)) {
        const std::vector<MapThing>* things = tile(position);
        // Tile, empty, empty, tile goes out as the first tile, 0xFF02, the second tile, 0xFF00. An
        // empty position that cannot join a skip, because it comes first, follows a full tile or
        // finds the skip at 255, is opened as a tile without things and gets a marker of its own.
        if (!things && open && openHasMarker && run < MaxSkip) {
            ++run;
            continue;
        }
        // The marker waits until here because its skip is known only when a position turns up that
        // cannot join it.
        if (open && openHasMarker)
            out.u16(static_cast<uint16_t>(EndMarker | run));
        open = true;
        run = 0;
        openHasMarker = true;
        if (!things)
            continue;
        if (m_environment)
            out.u16(m_environmentValue);
        for (const MapThing& thing : *things)
            out.bytes(thing.bytes);
        openHasMarker = entries(*things) < MaxTileEntries;
    }
    // Closes the last tile; with no scans nothing was opened, so nothing is written.
    if (open && openHasMarker)
        out.u16(static_cast<uint16_t>(EndMarker | run));
}

std::vector<MapDescriptionEncoder::FloorScan> MapDescriptionEncoder::areaScans(int x, int y, int z, int width,
                                                                               int height) const
{
    std::vector<FloorScan> scans;
    // Beyond seaFloor the floors run downwards around z, cut at maxZ: z 10 with awareRange 2 and
    // maxZ 15 gives floors 8 to 12 with offsets 2 to -2. Otherwise the run goes from seaFloor up
    // to 0, wherever z lies.
    if (z > m_geometry.seaFloor) {
        const int last = std::min(z + m_geometry.awareRange, m_geometry.maxZ);
        for (int floor = z - m_geometry.awareRange; floor <= last; ++floor)
            scans.push_back({x, y, floor, z - floor, width, height});
    } else {
        for (int floor = m_geometry.seaFloor; floor >= 0; --floor)
            scans.push_back({x, y, floor, z - floor, width, height});
    }
    return scans;
}

void MapDescriptionEncoder::area(MsgBuilder& out, int x, int y, int z, int width, int height) const
{
    stream(out, areaScans(x, y, z, width, height));
}

void MapDescriptionEncoder::writeBase(MsgBuilder& out, const MapPosition& base) const
{
    if (m_slicePosition)
        out.position(base.x, base.y, base.z);
}

void MapDescriptionEncoder::mapDescription(MsgBuilder& out, const MapPosition& centre) const
{
    out.u8(MapDescription).position(centre.x, centre.y, centre.z);
    area(out, centre.x - m_geometry.left, centre.y - m_geometry.top, centre.z, m_geometry.width(),
         m_geometry.height());
}

void MapDescriptionEncoder::slice(MsgBuilder& out, uint8_t opcode, const MapPosition& base, int x, int y, int z,
                                  int width, int height) const
{
    out.u8(opcode);
    writeBase(out, base);
    area(out, x, y, z, width, height);
}

void MapDescriptionEncoder::moveNorth(MsgBuilder& out, const MapPosition& base) const
{
    const MapGeometry& g = m_geometry;
    // The row is the top edge of the view centred one step north of base: with base.y 100 and top
    // 6 it is row 93. The other three moves take their own edge the same way.
    slice(out, MapMoveNorth, base, base.x - g.left, base.y - 1 - g.top, base.z, g.width(), 1);
}

void MapDescriptionEncoder::moveEast(MsgBuilder& out, const MapPosition& base) const
{
    const MapGeometry& g = m_geometry;
    slice(out, MapMoveEast, base, base.x + 1 + g.right, base.y - g.top, base.z, 1, g.height());
}

void MapDescriptionEncoder::moveSouth(MsgBuilder& out, const MapPosition& base) const
{
    const MapGeometry& g = m_geometry;
    slice(out, MapMoveSouth, base, base.x - g.left, base.y + 1 + g.bottom, base.z, g.width(), 1);
}

void MapDescriptionEncoder::moveWest(MsgBuilder& out, const MapPosition& base) const
{
    const MapGeometry& g = m_geometry;
    slice(out, MapMoveWest, base, base.x - 1 - g.left, base.y - g.top, base.z, 1, g.height());
}

void MapDescriptionEncoder::floorDescription(MsgBuilder& out, const MapPosition& centre, uint8_t floor) const
{
    const MapGeometry& g = m_geometry;
    out.u8(FloorDescription).position(centre.x, centre.y, centre.z).u8(floor);
    stream(out, {{centre.x - g.left, centre.y - g.top, floor, centre.z - floor, g.width(), g.height()}});
}

void MapDescriptionEncoder::floorChangeUp(MsgBuilder& out, const MapPosition& base) const
{
    const MapGeometry& g = m_geometry;
    out.u8(FloorChangeUp);
    writeBase(out, base);
    const int x = base.x - g.left;
    const int y = base.y - g.top;
    const int newFloor = base.z - 1;
    std::vector<FloorScan> scans;
    // Coming up to seaFloor sends all floors from seaFloor - awareRange to 0 at once; deeper down
    // a single floor is sent, and a newFloor above seaFloor adds no tile data.
    if (newFloor == g.seaFloor) {
        // The offsets of the floors that come up into view are fixed on the wire.
        for (int floor = g.seaFloor - g.awareRange; floor >= 0; --floor)
            scans.push_back({x, y, floor, 8 - floor, g.width(), g.height()});
    } else if (newFloor > g.seaFloor) {
        scans.push_back({x, y, newFloor - g.awareRange, 3, g.width(), g.height()});
    }
    stream(out, scans);
}

void MapDescriptionEncoder::floorChangeDown(MsgBuilder& out, const MapPosition& base) const
{
    const MapGeometry& g = m_geometry;
    out.u8(FloorChangeDown);
    writeBase(out, base);
    const int x = base.x - g.left;
    const int y = base.y - g.top;
    const int newFloor = base.z + 1;
    std::vector<FloorScan> scans;
    // Entering undergroundFloor sends it and the awareRange floors below it, with offsets -1, -2
    // and so on. Deeper down only the floor awareRange below the new one is sent; with a range of
    // 2 the bound on newFloor keeps it no deeper than maxZ.
    if (newFloor == g.undergroundFloor) {
        int offset = -1;
        for (int floor = newFloor; floor <= newFloor + g.awareRange; ++floor, --offset)
            scans.push_back({x, y, floor, offset, g.width(), g.height()});
    } else if (newFloor > g.undergroundFloor && newFloor < g.maxZ - 1) {
        scans.push_back({x, y, newFloor + g.awareRange, -3, g.width(), g.height()});
    }
    stream(out, scans);
}

void MapDescriptionEncoder::skipTiles(MsgBuilder& out, int count)
{
    // A marker covers one position plus its skip, 256 at most: 300 positions become 0xFFFF and
    // then 0xFF2B (1 + 43), just as stream writes an area of 300 empty positions. A count of 0
    // writes nothing.
    while (count > 0) {
        const int run = std::min(count - 1, MaxSkip);
        out.u16(static_cast<uint16_t>(EndMarker | run));
        count -= run + 1;
    }
}

} // namespace gameserver
