#pragma once

#include "engine/core/Point.h"
#include "engine/core/Size.h"
#include "engine/core/declarations.h"
#include "engine/ui/declarations.h"
#include "game/assets/Light.h"
#include "game/base/Position.h"
#include "game/assets/declarations.h"
#include "game/map/PathFinding.h"
#include "game/map/ArrivalList.h"
#include "game/map/MissileList.h"
#include "game/map/declarations.h"
#include "game/world/declarations.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

struct InputEvent;

namespace Qmr {

// The kind of a tile change the map tells its views about.
enum class Operation : uint8_t
{
    Add = 0,
    Remove = 1,
    Clean = 2,
};

} // namespace Qmr

// How many tiles around the central position the map keeps, on each side of it.
struct AwareRange
{
    bool operator==(const AwareRange& other) const = default;

    uint8_t left = 0;
    uint8_t top = 0;
    uint8_t right = 0;
    uint8_t bottom = 0;
};

// 32 x 32 tile slots of one floor. A position lives in the block keyed blockKey(position) (16 bits
// of block row and column together, never narrowed) and in its slot slotIndex(position). A slot is
// empty until a tile is created there.
class TileBlock
{
public:
    static constexpr int Side = 32;
    static constexpr int BlocksPerRow = 65536 / Side;
    static constexpr size_t SlotCount = size_t(Side) * Side;

    // For map positions only (x and y in 0..65534).
    static uint32_t blockKey(const Position& position)
    {
        return uint32_t(position.y / Side) * BlocksPerRow + uint32_t(position.x / Side);
    }
    static size_t slotIndex(const Position& position)
    {
        return size_t(position.y % Side) * Side + size_t(position.x % Side);
    }

    TilePtr& slot(const Position& position) { return m_tiles[slotIndex(position)]; }
    const TilePtr& slot(const Position& position) const { return m_tiles[slotIndex(position)]; }
    // The slots in slot order, empty ones included.
    const std::array<TilePtr, SlotCount>& getTiles() const { return m_tiles; }
    std::array<TilePtr, SlotCount>& getTiles() { return m_tiles; }

private:
    std::array<TilePtr, SlotCount> m_tiles;
};

// One floor of the map, its known creatures and the widgets attached to its objects: hash tables,
// defined in MapTables.h for the code that reads them.
struct MapFloor;
struct MapKnownCreatures;
struct MapAttachedWidgets;

// The client's copy of the part of the world the server described: the tiles of every floor in
// blocks around the central position, the missiles in flight, the known creatures, the texts over
// positions, the world light and the views that draw it. The game session fills it; the views, the
// minimap, path finding, the world objects and the scripts read it. Logic thread only (the draw
// passes read it there or while the logic thread waits for them). The one instance is g_map.
class Map
{
public:
    using AttachedWidgetMap = MapAttachedWidgets;
    using KnownCreatureMap = MapKnownCreatures;
    using ItemsByPosition = std::unordered_map<Position, ItemPtr>;

    Map();
    ~Map();
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;

    // Start-up, after the game setup is read: registers the map input listener with the window,
    // makes one floor record per floor 0.."max-z" and resets the aware range.
    void init();
    // Shut-down: the dynamic things go, then every floor's blocks; the floor records stay.
    void clean();

    // Tile storage. A position that is not a map position, a missing block or an empty slot gives
    // the null tile; lookups never create blocks.
    const TilePtr& getTile(const Position& position) const
    {
        const TileBlock* block = findBlock(position);
        return block ? block->slot(position) : s_nullTile;
    }
    // A new empty tile in the slot (the old one released); the null tile, and nothing created, for
    // a position that is not a map position.
    const TilePtr& createTile(const Position& position);
    // Empties the tile and drops it when nothing else holds on to it; see the source.
    void cleanTile(const Position& position);
    // The tiles of one floor, or of every floor for a negative one; empty above "max-z".
    std::vector<TilePtr> getTiles(int8_t floor);

    // Moves the centre: the things that left the aware range go, the local player is reconciled
    // with the new centre by a job on g_dispatcher and the views rebuild. The same centre does
    // nothing.
    void setCentralPosition(const Position& position);
    const Position& getCentralPosition() const { return m_centralPosition; }

    // Whether the client keeps the position: on an aware floor (only tested with the map's own
    // range) and, carried floor by floor to the central one, inside the range.
    bool isAwareOfPosition(const Position& position) const { return isAwareOfPosition(position, m_awareRange); }
    bool isAwareOfPosition(const Position& position, const AwareRange& range) const;
    // The aware floors: 0 to the sea floor while the centre is on or above it, else the floors
    // within the underground range of the centre (not below "max-z").
    uint8_t getFirstAwareFloor() const;
    uint8_t getLastAwareFloor() const;
    // Drops the known creatures, the unkept tiles and the plain static texts outside the range.
    void removeUnawareThings();
    void setAwareRange(const AwareRange& range);
    // The range from the game setup's viewport: width, height, width + 1, height + 1.
    void resetAwareRange();
    const AwareRange& getAwareRange() const { return m_awareRange; }

    // The map size is kept for the scripts only.
    void setWidth(uint16_t width) { m_width = width; }
    void setHeight(uint16_t height) { m_height = height; }
    Size getSize() const { return Size(m_width, m_height); }

    void setLight(const Light& light);
    const Light& getLight() const { return m_light; }

    void addMapView(const MapViewPtr& view);
    void removeMapView(const MapViewPtr& view);
    const std::vector<MapViewPtr>& getMapViews() const { return m_mapViews; }
    // The game map widget ("gameMapPanel") and its view, as the session's draw hooks last found
    // them: widgets attached to map objects become the widget's children, tiles with overlays join
    // the view's list. None until the hooks know the widget. Any thread (the hooks drop the widget
    // from the pool jobs too).
    void setGameMap(const UIWidgetPtr& widget, const MapViewPtr& view);
    UIWidgetPtr getGameMapWidget() const;
    MapViewPtr getGameMapView() const;
    // The local player the session sets (none outside a game), which the tiles and views read.
    // Logic thread; the draw-pool jobs read it while the logic thread waits for them.
    void setLocalPlayer(const LocalPlayerPtr& player) { m_localPlayer = player; }
    const LocalPlayerPtr& getLocalPlayer() const { return m_localPlayer; }
    // The open containers by id, as the session opens and closes them; an entry may be empty.
    // getContainer is a look-up only: an id that is not open is not entered. Logic thread.
    ContainerPtr getContainer(int id) const;
    const std::map<int, ContainerPtr>& getContainers() const { return m_containers; }
    // Answers the container the id held before (none for a new id).
    ContainerPtr setContainer(int id, const ContainerPtr& container);
    ContainerPtr removeContainer(int id);
    void clearContainers() { m_containers.clear(); }
    // Whether tiles raise "onAddThing" and "onRemoveThing"; off at start. Logic thread.
    void setTileThingLuaCallback(bool enabled) { m_tileThingLuaCallback = enabled; }
    bool isTileThingLuaCallbackEnabled() const { return m_tileThingLuaCallback; }
    // The opacities of effects and missiles drawn into the MAP pool (scripts set them through
    // "setEffectAlpha" and "setMissileAlpha" of "g_client"). Any thread.
    void setEffectAlpha(float alpha) { m_effectAlpha.store(alpha, std::memory_order_relaxed); }
    float getEffectAlpha() const { return m_effectAlpha.load(std::memory_order_relaxed); }
    void setMissileAlpha(float alpha) { m_missileAlpha.store(alpha, std::memory_order_relaxed); }
    float getMissileAlpha() const { return m_missileAlpha.load(std::memory_order_relaxed); }

    // The colour the tile's things give, else the minimap's cell; 255 for an unknown cell.
    uint8_t getMinimapColor(const Position& position);

    // Things. A missile joins its floor's list; any other thing the tile at a map position, which is
    // made when missing. stackPos -1 and 255 let the tile choose the place.
    void addThing(const ThingPtr& thing, const Position& position, int16_t stackPos = -1);
    // addThing for each item in turn; the list is left empty. Without tile script events the tile
    // takes the leading run whose steps could not be told apart (Tile::appendItems) in one pass and
    // the views hear of each item of it after; the rest go one by one.
    void addItems(const Position& position, std::vector<TileItem>& items);
    bool removeThing(const ThingPtr& thing);
    bool removeThingByPos(const Position& position, int16_t stackPos);
    ThingPtr getThing(const Position& position, int16_t stackPos);
    // Tells the views (and, for an item, the minimap) that the tile at the position changed.
    void notificateTileUpdate(const Position& position, const ThingPtr& thing, Qmr::Operation operation);
    // While a square's description is read, the minimap hears of its items once, at the end, from
    // the finished stack; items added elsewhere meanwhile still update it at once.
    void beginMinimapBatch(const Position& position);
    void endMinimapBatch();
    // A creature a camera follows took a step: the map's overlay pools repaint, the views move.
    void notificateCameraMove(const Point& offset);

    // Known creatures, whether or not they stand on a tile. A creature replaces the one known under
    // its id. The map knows at most MaxKnownCreatures, far more than the aware area can show: a new
    // one past that forgets the known creatures on no aware tile first (they leave their tiles
    // too), then others, until a slack of KnownCreaturesSlack is free; the local player stays.
    // The first time in a session this logs TooManyCreatures.
    static constexpr size_t MaxKnownCreatures = 65536;
    static constexpr size_t KnownCreaturesSlack = MaxKnownCreatures / 8;
    static constexpr std::string_view TooManyCreatures =
        "more than {} known creatures: the creatures out of sight are forgotten";
    void addCreature(const CreaturePtr& creature);
    CreaturePtr getCreatureById(uint32_t id) const;
    // Id 0 and unknown ids do nothing; the creature stays on its tile.
    void removeCreatureById(uint32_t id);
    const KnownCreatureMap& getKnownCreatures() const { return *m_knownCreatures; }

    // Spectators: the creatures standing in a rectangle around a centre, each listed once (by id)
    // in collection order, floor by floor, row by row. Multi-floor searches cover the aware floors
    // of the map's centre, whatever the centre given.
    std::vector<CreaturePtr> getSpectators(const Position& centerPos, bool multiFloor);
    std::vector<CreaturePtr> getSpectatorsInRange(const Position& centerPos, bool multiFloor, int xRange, int yRange);
    std::vector<CreaturePtr> getSpectatorsInRangeEx(const Position& centerPos, bool multiFloor, int minXRange,
                                                    int maxXRange, int minYRange, int maxYRange);
    // The creatures on the marked cells of a pattern centred on the position, on its floor: "+" and
    // "1" mark a cell, "-" and "0" leave it, the letters N, E, S and W mark it only for their
    // direction; any other character ends a row of two cells or more. Rows of unequal length or an
    // even width or height log an error and give an empty list.
    std::vector<CreaturePtr> getSpectatorsByPattern(const Position& centerPos, const std::string& pattern,
                                                    Qmr::Direction direction);
    static constexpr std::string_view InvalidPatternError = "Invalid pattern for getSpectatorsByPattern: {}";
    static constexpr std::string_view EvenPatternError =
        "Invalid pattern for getSpectatorsByPattern, width and height should be odd (height: {} width: {})";

    // Whether a missile could fly between the positions: no tile on the squares of the line from the
    // higher end to the lower one blocks missiles (the start not tested), and no floor between holds
    // anything over the lower end.
    bool isSightClear(const Position& fromPos, const Position& toPos) const;
    // A tile exists there and does not block missiles.
    bool isLookPossible(const Position& position) const;

    // The missiles of a floor; an empty list for a floor the map does not hold. A floor holds at
    // most MaxMissilesPerFloor in flight: a new one past that drops the oldest before its arrival,
    // the first time in a session with TooManyMissiles.
    static constexpr size_t MaxMissilesPerFloor = 2048;
    static constexpr std::string_view TooManyMissiles =
        "more than {} missiles in flight on floor {}: the oldest ones are dropped";
    const MissileList& getFloorMissiles(uint8_t floor) const;

    // Logout: every tile, missile, known creature, attached widget and text goes.
    void cleanDynamicThings();
    // The first item of the client id on each tile, floor by floor, until `limit` matches were
    // counted (a limit of 0 gives at most one).
    ItemsByPosition findItemsById(uint16_t clientId, uint32_t limit);

    // An item takes the colour; a creature passes it to the item on top of its tile.
    void colorizeThing(const ThingPtr& thing, const Color& color);
    // The same with the transparent colour.
    void removeThingColor(const ThingPtr& thing);

    // Widgets attached to map objects. Entries are made by the objects that attach the widgets.
    const AttachedWidgetMap& getAttachedObjectWidgetMap() const { return *m_attachedObjectWidgetMap; }
    AttachedWidgetMap& attachedObjectWidgetMap() { return *m_attachedObjectWidgetMap; }
    // Destroys the widget unless it already is, and drops its entry; nothing for a widget without one.
    void removeAttachedWidgetFromObject(const UIWidgetPtr& widget);

    // The painter's opacity, set on the main thread by a posted job.
    void beginGhostMode(float opacity);
    void endGhostMode();

    // Path finding between two positions of one floor, as Direction steps from the start. The
    // search looks at the tiles inside the aware range and at the minimap outside it; it stops once
    // more than maxComplexity positions were touched. flags are Qmr::PathFindFlags bits.
    std::tuple<std::vector<Qmr::Direction>, Qmr::PathFindResult> findPath(const Position& start, const Position& goal,
                                                                          int maxComplexity, int flags) const;
    // The same search for the local player's auto-walk, with its own cost model and budget: the
    // start floor's tiles are copied here (logic thread), the search runs as a job on
    // g_asyncDispatcher reading only that copy and the minimap, and the callback gets the result on
    // the logic thread through g_dispatcher, once per request.
    using PathFindCallback = std::function<void(const PathFindResultPtr&)>;
    void findPathAsync(const Position& start, const Position& goal, PathFindCallback callback) const;
    // Every square of the start floor reachable within maxDistance steps, keyed by its position
    // text: (cost, steps, direction of the last step or -1, the previous square's text or ""). The
    // options are the switches and keys "ignoreLastCreature", "ignoreCreatures",
    // "ignoreNonPathable", "ignoreNonWalkable", "ignoreStairs", "ignoreCost", "allowUnseen",
    // "allowOnlyVisibleTiles", "marginMin", "marginMax", "destination" and "maxDistanceFrom"; a
    // position option with a piece that is not an integer throws stdext::cast_exception.
    using PathOptions = std::map<std::string, std::string>;
    using ReachableSquares = std::map<std::string, std::tuple<int, int, int, std::string>>;
    ReachableSquares findEveryPath(const Position& start, int maxDistance, const PathOptions& options) const;

    void setFloatingEffect(bool enable) { m_floatingEffect = enable; }
    bool isDrawingFloatingEffects() const { return m_floatingEffect; }

    // Texts over map positions; only the jobs of g_textDispatcher change these lists (and the
    // clean-ups, on the logic thread while no pool job runs). The adds post a placement job to that
    // queue (nothing while the application draws no texts); a text handed over enters its list at
    // the queue's next poll, or merges into a text already there. A rising text placed where
    // MaxAnimatedTextsPerTile already rise, or while MaxAnimatedTexts rise on the map, first
    // pushes out the oldest one there (or on the map); speech bubbles likewise with
    // MaxStaticTextsPerTile and MaxStaticTexts. A bubble handed over at a position outside the
    // aware range is not kept (one listed leaves its place); every listed bubble expires.
    static constexpr size_t MaxAnimatedTextsPerTile = 8;
    static constexpr size_t MaxAnimatedTexts = 2048;
    static constexpr size_t MaxStaticTextsPerTile = 8;
    static constexpr size_t MaxStaticTexts = 1024;
    using AnimatedTextList = ArrivalList<AnimatedText>;
    using StaticTextList = ArrivalList<StaticText>;
    void addStaticText(const StaticTextPtr& text, const Position& position);
    void addAnimatedText(const AnimatedTextPtr& text, const Position& position);
    // The text leaves its list; nothing when it is not listed.
    void removeStaticText(const StaticTextPtr& text);
    void removeAnimatedText(const AnimatedTextPtr& text);
    // Empties both lists at once, on the calling thread; the bubbles' expiries are cancelled.
    void cleanTexts();
    // The speech bubbles in placement order.
    const StaticTextList& getStaticTexts() const { return m_staticTexts; }
    // The speech bubbles at one position, in placement order.
    std::vector<StaticTextPtr> getStaticTextsAt(const Position& position) const;
    // The rising texts in placement order.
    const AnimatedTextList& getAnimatedTexts() const { return m_animatedTexts; }
    // The rising texts at one position, in placement order.
    std::vector<AnimatedTextPtr> getAnimatedTextsAt(const Position& position) const;

private:
    // Post the jobs that drop the plain static texts (message mode None): those at exactly the
    // position, and those whose position is not aware when the job runs. The positions of the
    // tiles cleaned one after the other go to one job, which takes all of them: a map description
    // cleaning thousands of tiles queues one job, not one per tile. Neither posts anything before
    // the first plain static text was handed over.
    struct PlainTextRemovals;
    void removePlainStaticTextsAt(const Position& position);
    void removeUnawarePlainStaticTexts();
    // Every bubble for which `leaves` holds leaves both lists, the others keeping their order.
    void removeStaticTextsIf(const std::function<bool(const StaticText&)>& leaves);
    void placeStaticText(const StaticTextPtr& text, const Position& position);
    void placeAnimatedText(const AnimatedTextPtr& text, const Position& position);
    // A rising text pushed out before its time: it leaves both lists and its removal job is dropped.
    void dropAnimatedText(const AnimatedTextPtr& text);
    // A bubble pushed out before its time: it leaves both lists and its expiry is cancelled.
    void dropStaticText(const StaticTextPtr& text);
    // A map position on a floor the map holds: the floors are "max-z" + 1 from init on, so the floor
    // test is that of a map position.
    bool holdsPosition(const Position& position) const;
    // The block of the position, or null; obtainBlock makes a missing one.
    TileBlock* findBlock(const Position& position) const;
    TileBlock& obtainBlock(const Position& position);
    // findBlock for the code that changes tiles, on the logic thread: the last block found is kept,
    // as a map message walks one block's squares one after another. The lock-free readers of other
    // threads use findBlock.
    TileBlock* findChangedBlock(const Position& position);
    // Every path that erases blocks or floor records forgets the kept one.
    void forgetChangedBlock() { m_changedBlock = nullptr; }
    // The goal test of the path searches: an aware goal needs a walkable tile, another one a
    // minimap square without the not-walkable bit.
    bool isPathGoalUsable(const Position& goal, bool ignoreCreatures) const;
    // The tile of a held position, made when the slot is empty.
    const TilePtr& getOrCreateTile(const Position& position);
    // Makes room in the known creatures for the newcomer, as addCreature says.
    void forgetCreaturesOutOfSight(const CreaturePtr& newcomer);
    // Keeps Shift per view (the map input listener).
    void onInputEvent(const InputEvent& event);
    // The job that puts the local player back onto the centre when the map moved without it.
    void reconcileLocalPlayer();

    // What lookups that find no tile answer.
    static const TilePtr s_nullTile;

    std::vector<MapFloor> m_floors;
    // The block findChangedBlock found last, its floor and key.
    TileBlock* m_changedBlock = nullptr;
    uint32_t m_changedBlockKey = 0;
    uint8_t m_changedBlockFloor = 0;
    AnimatedTextList m_animatedTexts;
    // The positions the pending removal job of plain static texts will take; none once it took
    // them or a static text was placed after them.
    std::shared_ptr<PlainTextRemovals> m_plainTextRemovals;
    // Until a plain static text was handed over (or placed) since the last clean-up of the dynamic
    // things there is none to remove, and no job is queued.
    bool m_plainStaticTextsHandedOver = false;
    // The rising texts by position, each list in placement order and at most
    // MaxAnimatedTextsPerTile long; positions without texts have no entry.
    std::unordered_map<Position, std::vector<AnimatedTextPtr>> m_animatedTextsAt;
    StaticTextList m_staticTexts;
    // The speech bubbles by position, each list in placement order and at most
    // MaxStaticTextsPerTile long; positions without bubbles have no entry.
    std::unordered_map<Position, std::vector<StaticTextPtr>> m_staticTextsAt;
    std::vector<MapViewPtr> m_mapViews;
    mutable std::mutex m_gameMapMutex;
    UIWidgetPtr m_gameMapWidget;
    MapViewPtr m_gameMapView;
    std::atomic<float> m_effectAlpha{1.0f};
    std::atomic<float> m_missileAlpha{1.0f};
    LocalPlayerPtr m_localPlayer;
    std::map<int, ContainerPtr> m_containers;
    bool m_tileThingLuaCallback = false;
    std::unique_ptr<KnownCreatureMap> m_knownCreatures;
    std::unique_ptr<AttachedWidgetMap> m_attachedObjectWidgetMap;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    Light m_light;
    Position m_centralPosition;
    AwareRange m_awareRange;
    bool m_floatingEffect = true;
    Position m_minimapBatchPosition;
    bool m_minimapBatching = false;
    bool m_minimapBatchPending = false;
    bool m_creatureBoundWarned = false;
    bool m_missileBoundWarned = false;
    bool m_listening = false;
};

extern Map g_map;
