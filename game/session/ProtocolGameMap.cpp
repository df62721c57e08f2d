/*
 * Turns the server's map messages into squares of the map: whole views, the one-square-wide slices
 * that follow a step, single floors and the floors that a change of level brings into view. Each
 * parser works out a rectangle around a centre from the aware range, and the description methods
 * walk it floor by floor and column by column down to setTileDescription. Squares without data are
 * sent as a run length, kept in a skip counter that passes from square to square and from floor to
 * floor, so the walk must keep the wire order exactly. Items gather in m_readItems and reach the
 * map in batches, unless m_mapCallObserver is set. The parsers also move the map's centre and tell
 * the scripts of views and level changes.
 */
#include "game/session/ProtocolGame.h"

#include "game/assets/AssetLuaValues.h"
#include "game/base/GameConfig.h"
#include "game/base/Position.h"
#include "game/base/PositionFormat.h"
#include "game/map/Map.h"
#include "game/session/Game.h"
#include "game/world/LocalPlayer.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

namespace {

// A tile holds at most this many entries; the last one ends it without an end marker.
constexpr int MaxTileEntries = 256;
// A value from here up ends a square, and its low byte counts the squares after it that have no
// data: 0xFF05 skips the next five.
constexpr uint16_t FirstEndMarker = 0xFF00;

struct ViewSize
{
    // Left and top are distances from the centre to the first column and row; width and height
    // include the centre, so 8 to the left and 9 to the right give a width of 18.
    int left, top, width, height;
};

ViewSize viewSize()
{
    const AwareRange& range = g_map.getAwareRange();
    // Width and height are 8-bit sums on the wire's side.
    return {range.left, range.top, static_cast<uint8_t>(range.left + range.right + 1),
            static_cast<uint8_t>(range.top + range.bottom + 1)};
}

// The minimap hears of a square's items once its description is read, also when the reading fails
// half-way.
class MinimapBatch
{
public:
    explicit MinimapBatch(const Position& position) { g_map.beginMinimapBatch(position); }
    ~MinimapBatch() { g_map.endMinimapBatch(); }
    // A copy would end the same batch a second time from its destructor.
    MinimapBatch(const MinimapBatch&) = delete;
    MinimapBatch& operator=(const MinimapBatch&) = delete;
};

} // namespace

void ProtocolGame::cleanTile(const Position& position)
{
    // The observer hears of a change before the map does; a null thing at stack position -1 stands
    // for the cleaning of the square.
    if (m_mapCallObserver) [[unlikely]]
        m_mapCallObserver(position, nullptr, -1);
    g_map.cleanTile(position);
}

void ProtocolGame::addThing(const ThingPtr& thing, const Position& position, int16_t stackPos)
{
    if (m_mapCallObserver) [[unlikely]]
        m_mapCallObserver(position, thing, stackPos);
    g_map.addThing(thing, position, stackPos);
}

void ProtocolGame::addReadItems(const Position& position)
{
    if (m_readItems.empty())
        return;
    // Moved out first: scripts that run while the map takes them may read another description.
    std::vector<TileItem> items = std::move(m_readItems);
    // A moved-from vector has no guaranteed contents, so it is emptied explicitly before scripts
    // can cause new items to be gathered in it.
    m_readItems.clear();
    g_map.addItems(position, items);
    items.clear();
    // The emptied vector goes back to keep its memory for the next square, but not when a nested
    // reading has given m_readItems storage of its own, which this would overwrite.
    if (m_readItems.capacity() == 0)
        m_readItems = std::move(items);
}

// Replaces the contents of one square and returns how many squares after it carry no data.
int ProtocolGame::setTileDescription(const InputMessagePtr& msg, const Position& position)
{
    cleanTile(position);
    // Declared outside the try block, so that the batch ends only after the catch block has handed
    // over the items read before a failure.
    const MinimapBatch minimapBatch(position);
    bool environmentRead = false;
    const bool hasEnvironment = g_game.getFeature(Qmr::GameFeature::TileEnvironmentValue);
    const int maxThings = g_gameConfig.getTileMaxThings();
    // Items wait for the next creature or the end of the square, also when a read fails; a
    // creature's reading may run scripts, which see the square as it is up to there. With an
    // observer, each thing goes to the map as it is read.
    const bool gather = !m_mapCallObserver;
    try {
        for (int stackPos = 0; stackPos < MaxTileEntries; ++stackPos) {
            // Only peeked at, because getThing reads the id itself and must still find it in the
            // message.
            const uint16_t ahead = msg->peekU16();
            if (ahead >= FirstEndMarker) {
                msg->getU16();
                addReadItems(position);
                return ahead & 0xFF;
            }
            // The environment value comes once, before the things, and uses up a turn of the loop:
            // with the feature on, the first thing gets stack position 1.
            if (hasEnvironment && !environmentRead) {
                msg->getU16();
                environmentRead = true;
                continue;
            }
            // The position is formatted only for a line that is written (Position's formatter).
            if (stackPos > maxThings)
                g_logger.traceError("ProtocolGame::setTileDescription: too many things, pos={}, stackpos={}", position,
                                    stackPos);
            // An id of 0 takes getThing's way to its error.
            if (gather && ahead != 0 && !isCreatureMarker(ahead)) {
                m_readItems.push_back({getItem(msg, msg->getU16()), static_cast<int16_t>(stackPos)});
                continue;
            }
            addReadItems(position);
            const ThingPtr thing = getThing(msg);
            // A null thing is passed over, yet its stack position stays used.
            if (!thing)
                continue;
            // The server has now said where the local player stands, so its predicted steps are
            // dropped before it is put on the square.
            if (thing->isLocalPlayer())
                std::static_pointer_cast<LocalPlayer>(thing)->clearPreWalks();
            addThing(thing, position, static_cast<int16_t>(stackPos));
        }
    } catch (...) {
        addReadItems(position);
        throw;
    }
    // Reached only after 256 entries without an end marker; the 0 makes the next square start with
    // data of its own.
    addReadItems(position);
    return 0;
}

// The skip counter is both input and output: the caller starts it at 0 and hands the same variable
// to each floor of a message. The offset shifts the floor along both axes for the perspective, so
// a floor two levels above the centre is read two squares further east and south.
void ProtocolGame::setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height,
                                       int offset, int& skip)
{
    for (int i = 0; i < width; ++i) {
        for (int j = 0; j < height; ++j) {
            const Position position(x + offset + i, y + offset + j, static_cast<uint8_t>(z));
            if (skip == 0) {
                // A result of 2 leaves the next two squares without data, counting 2, 1, 0, and
                // the third is read again.
                skip = setTileDescription(msg, position);
            } else {
                // Squares without data are emptied as well, or their old contents would stay in
                // view.
                cleanTile(position);
                --skip;
            }
        }
    }
}

void ProtocolGame::setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height)
{
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    int startZ;
    int endZ;
    int step;
    // With a sea floor of 7, a range of 2 and a lowest floor of 15, a centre on 8 reads floors 6
    // to 10, one on 14 reads 12 to 15, and one on 7 or above reads 7 up to 0.
    if (z > seaFloor) {
        const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
        startZ = z - range;
        endZ = std::min<int>(z + range, g_gameConfig.getMapMaxZ());
        step = 1;
    } else {
        startZ = seaFloor;
        endZ = 0;
        step = -1;
    }
    // One counter serves all floors, since a run of empty squares may go on into the next floor; a
    // reset there would lose the place in the message.
    int skip = 0;
    // Multiplying by the step lets one test serve both directions: going up to 0, floor 3 gives (0
    // - 3) * -1 = 3 and goes on, floor -1 gives -1 and stops.
    for (int floor = startZ; (endZ - floor) * step >= 0; floor += step)
        setFloorDescription(msg, x, y, floor, width, height, z - floor, skip);
}

namespace {

// The place the local player is seen at before a view replaces the map: its newest predicted step
// while it pre-walks.
Position oldPlayerPosition(const LocalPlayerPtr& player)
{
    if (!player)
        return Position();
    if (player->isPreWalking())
        return player->getPreWalks().back();
    return player->getPosition();
}

// The first view of a connection makes the map known; every view tells the scripts after the packet.
void postMapEvents(bool& mapKnown)
{
    if (!mapKnown) {
        g_dispatcher.addEvent([] { g_lua.callGlobalField("g_game", "onMapKnown"); });
        // Set at once, while the event still waits, so a second view in the same packet does not
        // queue onMapKnown again.
        mapKnown = true;
    }
    g_dispatcher.addEvent([] { g_lua.callGlobalField("g_game", "onMapDescription"); });
}

} // namespace

void ProtocolGame::parseMapDescription(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    // Taken before the player is moved below, which would overwrite the old position.
    const Position oldPosition = oldPlayerPosition(m_localPlayer);
    if (!m_mapKnown && m_localPlayer)
        m_localPlayer->setPosition(position);
    g_map.setCentralPosition(position);
    const ViewSize view = viewSize();
    setMapDescription(msg, position.x - view.left, position.y - view.top, position.z, view.width, view.height);
    postMapEvents(m_mapKnown);
    // Called directly, so scripts get it before the events queued by postMapEvents.
    g_lua.callGlobalField("g_game", "onTeleport", m_localPlayer, position, oldPosition);
}

namespace {

// The slice base: the position the message carries, or the map centre.
Position sliceBase(const InputMessagePtr& msg)
{
    // Either source gives the centre before the step; the callers add the step themselves. The
    // position opens the message, so it must be read before any square.
    if (g_game.getFeature(Qmr::GameFeature::MapSlicePosition))
        return ProtocolGame::getPosition(msg);
    return g_map.getCentralPosition();
}

} // namespace

void ProtocolGame::parseMapMoveNorth(const InputMessagePtr& msg)
{
    Position position = sliceBase(msg);
    position.y--;
    const ViewSize view = viewSize();
    // The centre has already moved: from y 100 with 6 rows above, the new row is 99 - 6 = 93. The
    // slice covers each floor that a full view would.
    setMapDescription(msg, position.x - view.left, position.y - view.top, position.z, view.width, 1);
    g_map.setCentralPosition(position);
}

void ProtocolGame::parseMapMoveEast(const InputMessagePtr& msg)
{
    Position position = sliceBase(msg);
    position.x++;
    const ViewSize view = viewSize();
    const AwareRange& range = g_map.getAwareRange();
    // The new column lies at the right edge: from x 100 with a right range of 9 it is 101 + 9 =
    // 110.
    setMapDescription(msg, position.x + range.right, position.y - view.top, position.z, 1, view.height);
    g_map.setCentralPosition(position);
}

void ProtocolGame::parseMapMoveSouth(const InputMessagePtr& msg)
{
    Position position = sliceBase(msg);
    position.y++;
    const ViewSize view = viewSize();
    const AwareRange& range = g_map.getAwareRange();
    // The new row lies at the bottom edge: from y 100 with a bottom range of 7 it is 101 + 7 =
    // 108.
    setMapDescription(msg, position.x - view.left, position.y + range.bottom, position.z, view.width, 1);
    g_map.setCentralPosition(position);
}

void ProtocolGame::parseMapMoveWest(const InputMessagePtr& msg)
{
    Position position = sliceBase(msg);
    position.x--;
    const ViewSize view = viewSize();
    setMapDescription(msg, position.x - view.left, position.y - view.top, position.z, 1, view.height);
    g_map.setCentralPosition(position);
}

void ProtocolGame::parseFloorDescription(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const uint8_t floor = msg->getU8();
    // Only the floor of the position itself moves the centre and raises the events; other floors
    // just fill in their squares.
    if (floor == position.z) {
        const Position oldPosition = oldPlayerPosition(m_localPlayer);
        if (!m_mapKnown && m_localPlayer)
            m_localPlayer->setPosition(position);
        g_map.setCentralPosition(position);
        postMapEvents(m_mapKnown);
        g_lua.callGlobalField("g_game", "onTeleport", m_localPlayer, position, oldPosition);
    }
    const ViewSize view = viewSize();
    int skip = 0;
    setFloorDescription(msg, position.x - view.left, position.y - view.top, floor, view.width, view.height,
                        position.z - floor, skip);
}

void ProtocolGame::parseFloorChangeUp(const InputMessagePtr& msg)
{
    const Position base = sliceBase(msg);
    const int newFloor = base.z - 1;
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
    const ViewSize view = viewSize();
    const int x = base.x - view.left;
    const int y = base.y - view.top;
    int skip = 0;
    // With a sea floor of 7 and a range of 2, the view from floor 8 already held 6 and 7, so
    // floors 5 to 0 are read, floor 5 with an offset of 8 - 5 = 3. A change that ends above the
    // sea floor reads nothing, as those floors are in view already.
    if (newFloor == seaFloor) {
        // Coming up to the surface: the floors above the sea floor come into view.
        for (int floor = seaFloor - range; floor >= 0; --floor)
            setFloorDescription(msg, x, y, floor, view.width, view.height, 8 - floor, skip);
    } else if (newFloor > seaFloor) {
        // One floor comes into view at the top: with a range of 2, going from 10 to 9 reads floor
        // 7, and 10 - 7 gives the offset of 3.
        setFloorDescription(msg, x, y, newFloor - range, view.width, view.height, 3, skip);
    }
    // The centre moves diagonally with the perspective: 100, 100 on floor 8 becomes 101, 101 on
    // floor 7. Scripts get the unshifted square on the new floor as the old position.
    const Position centre(base.x + 1, base.y + 1, static_cast<uint8_t>(newFloor));
    g_map.setCentralPosition(centre);
    g_lua.callGlobalField("g_game", "onTeleport", m_localPlayer, centre,
                          Position(base.x, base.y, static_cast<uint8_t>(newFloor)));
}

void ProtocolGame::parseFloorChangeDown(const InputMessagePtr& msg)
{
    const Position base = sliceBase(msg);
    const int newFloor = base.z + 1;
    const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
    const int undergroundFloor = g_gameConfig.getMapUndergroundFloor();
    const ViewSize view = viewSize();
    const int x = base.x - view.left;
    const int y = base.y - view.top;
    int skip = 0;
    // Going from 7 to 8 with a range of 2 reads floors 8, 9 and 10 with offsets -1, -2 and -3.
    if (newFloor == undergroundFloor) {
        int offset = -1;
        for (int floor = newFloor; floor <= newFloor + range; ++floor, --offset)
            setFloorDescription(msg, x, y, floor, view.width, view.height, offset, skip);
    } else if (newFloor > undergroundFloor && newFloor < g_gameConfig.getMapMaxZ() - 1) {
        // Deeper down only the floor that appears at the bottom is read: from 8 to 9, floor 11
        // with 8 - 11 = -3. The limit above keeps this within the map: with a lowest floor of 15
        // and a range of 2, the last new floor to read anything is 13.
        setFloorDescription(msg, x, y, newFloor + range, view.width, view.height, -3, skip);
    }
    const Position centre(base.x - 1, base.y - 1, static_cast<uint8_t>(newFloor));
    g_map.setCentralPosition(centre);
    g_lua.callGlobalField("g_game", "onTeleport", m_localPlayer, centre,
                          Position(base.x, base.y, static_cast<uint8_t>(newFloor)));
}
