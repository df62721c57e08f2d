#pragma once

#include "game/world/AttachableObject.h"

#include "engine/core/Color.h"
#include "engine/core/Point.h"
#include "game/assets/declarations.h"
#include "game/base/Position.h"
#include "game/map/declarations.h"
#include "game/world/declarations.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The bits of a tile's flag word: what its stack holds, folded in as things arrive and rebuilt when
// one leaves. Bits 6 to 8 are never set.
enum class TileFlag : uint32_t
{
    FullGround = 1u << 0,
    NotWalkable = 1u << 1,
    NotPathable = 1u << 2,
    OversizedThing = 1u << 3,
    BlocksMissiles = 1u << 4,
    DisplacedThing = 1u << 5,
    LightSource = 1u << 9,
    TallThing = 1u << 10,
    WideThing = 1u << 11,
    VeryTallThing = 1u << 12,
    VeryWideThing = 1u << 13,
    LargeItem = 1u << 14,
    HookEast = 1u << 15,
    HookSouth = 1u << 16,
    Creature = 1u << 17,
    CommonItem = 1u << 18,
    TopItem = 1u << 19,
    BottomItem = 1u << 20,
    GroundBorder = 1u << 21,
    LargeGroundBorder = 1u << 22,
    Elevated = 1u << 23,
    IgnoreLook = 1u << 24,
    LyingCorpse = 1u << 25,
};

// What a pass of a map view asks of the things it draws: their sprites (the floor pass; their lights
// also go to a light view when one is given), or only their lights into the light view (the light
// pass).
enum class ThingDrawPass : uint8_t
{
    Sprites,
    Lights,
};

// How a tile is selected; scripts pass it as an integer.
enum class TileSelectType : uint8_t
{
    None = 0,
    Filtered = 1,
    Unfiltered = 2,
};

// One square of the map: the ordered stack of things on a position (ground, borders, walls, items,
// creatures), the creatures walking across it, a flag word summing up the stack, two cover caches
// and the overlays scripts put on it (a countdown, a text, a fill colour). The map creates and owns
// tiles; every change runs on the logic thread, while the draw-pool jobs and the split visible-tile
// rebuild read them without a lock (the rebuild also fills the cover caches). What a view draws of
// a tile and when is the view's own.
class Tile : public AttachableObject
{
public:
    static constexpr std::string_view MaxTimerWarning = "Max tile timer value is 300000 (300s)!";
    static constexpr int MaxTimerMs = 300000;

    explicit Tile(const Position& position);
    ~Tile() override;

    LuaObjectPtr attachedObjectToLuaObject() override { return asLuaObject(); }
    bool isTile() override { return true; }

    // The stack. stackPos 255 or any negative value lets the tile choose by stack priority (-2 also
    // after the things of the same priority); any other value is an index, the end at most.
    // Effects join the tile's effect list instead of the stack.
    void addThing(const ThingPtr& thing, int stackPos);
    // addThing for each item of the leading run of `items` whose steps could not be told apart
    // without tile script events (which the caller rules out), the highlight chosen once after the
    // last and the summary of the things left under the top made once; answers the length of that
    // run, 0 with nothing changed. The tile must not be selected nor hold more than the cap, no
    // thing on it or among the items may be marked, and each item goes to the top of the stack by
    // its position; past the cap each takes the top from the one before, and a thing other than an
    // item never gives it up here.
    size_t appendItems(const std::vector<TileItem>& items);
    // False for a null thing or one the tile does not hold.
    bool removeThing(const ThingPtr& thing);
    // Forgets a creature whose step across this square ended.
    void removeWalkingCreature(const CreaturePtr& creature);
    // Removes every thing of the stack with its events; effects, walking creatures, overlays, the
    // fill and attached effects stay.
    void clean();

    ThingPtr getThing(int stackPos) const;
    // The index of that very object, -1 when absent.
    int getThingStackPos(const ThingPtr& thing) const;
    const std::vector<ThingPtr>& getThings() const { return m_things; }
    int getThingCount() const { return static_cast<int>(m_things.size()); }
    // No things; effects and walking creatures do not count.
    bool isEmpty() const { return m_things.empty(); }
    const Position& getPosition() const { return m_position; }
    // The items of the stack in stack order.
    std::vector<ItemPtr> getItems() const;
    // The first thing when it is a ground, else null.
    ItemPtr getGround() const;

    // The creatures stepping across the square; the walking code lists them here.
    std::vector<CreaturePtr>& getWalkingCreatures() { return m_walkingCreatures; }
    const std::vector<CreaturePtr>& getWalkingCreatures() const { return m_walkingCreatures; }
    // The effects playing on the square; null until the first one arrives.
    const std::vector<EffectPtr>* getEffects() const { return m_effects.get(); }
    bool hasEffects() const { return m_effects && !m_effects->empty(); }

    // Folds one thing into the flag word and the count of elevated items.
    void setThingFlag(const ThingPtr& thing);
    uint32_t getFlags() const { return m_flags; }
    bool hasFlag(TileFlag flag) const { return (m_flags & static_cast<uint32_t>(flag)) != 0; }

    bool isPathable() const { return !hasFlag(TileFlag::NotPathable); }
    bool isFullGround() const { return hasFlag(TileFlag::FullGround); }
    bool isLookPossible() const { return !hasFlag(TileFlag::BlocksMissiles); }
    bool hasCreatures() const { return hasFlag(TileFlag::Creature); }
    bool hasElevation(int elevation = 1) const { return m_elevationCount >= elevation; }
    uint8_t getElevationCount() const { return m_elevationCount; }
    // The summed elevation of the elevated items, at most the game setup's "max-elevation".
    uint8_t getDrawElevation() const { return m_drawElevation; }
    int getFirstCreatureIndex() const { return m_firstCreatureIndex; }
    int getLastCreatureIndex() const { return m_lastCreatureIndex; }

    // The ground's speed: 100 without a ground, 0 for a ground without a type.
    int getGroundSpeed() const;
    // The minimap colour of the topmost coloured ground, border, wall or top thing; 255 for none.
    uint8_t getMinimapColorByte() const;

    // Action targets; null for an empty stack.
    ThingPtr getTopThing() const;
    ThingPtr getTopLookThing() const;
    ThingPtr getTopMoveThing() const;
    ThingPtr getTopUseThing() const;
    ThingPtr getTopMultiUseThing() const;
    // The creature an action on the square aims at: the first creature of the stack (a local player
    // only when no other is there), else the last one walking across the square; with `checkAround`
    // also one that has done less than three quarters of a step from here to a square around.
    CreaturePtr getTopCreature(bool checkAround = false) const;
    // The creatures of the stack in stack order.
    std::vector<CreaturePtr> getCreatures() const;
    // Appends the creatures of the stack in reverse stack order (the spectator searches).
    void appendSpectators(std::vector<CreaturePtr>& spectators) const;

    // False without ground or with an unwalkable item; stacked creatures block unless ignored, passable
    // or unseen.
    bool isWalkable(bool ignoreCreatures = false) const;
    // Whether the local player, at its predicted position, can shoot at the square: within
    // `distance` squares (any distance for 0 or less) and with the line of sight clear.
    bool canShoot(int distance) const;
    bool isFullyOpaque() const;
    bool isClickable() const;
    bool hasTopGround() const;
    bool limitsFloorsView(bool isFreeView = false) const;
    // Whether a floor above hides the tile while the view shows the floors from `firstFloor` down;
    // both answers are cached per first floor until a reset.
    bool isCovered(int8_t firstFloor);
    bool isCompletelyCovered(uint8_t firstFloor, bool resetCache);
    uint32_t getCoveredCache() const { return m_coveredCache.load(std::memory_order_relaxed); }
    uint32_t getCompletelyCoveredCache() const { return m_completelyCoveredCache.load(std::memory_order_relaxed); }

    // Selection: the highlighted thing is marked yellow while the tile is selected, white after.
    void select(TileSelectType type);
    void unselect();
    bool isSelected() const { return m_selectType != TileSelectType::None; }
    TileSelectType getSelectType() const { return m_selectType; }
    // Chooses the thing a selection of this kind highlights.
    void checkForDetachableThing(TileSelectType type);
    // Gives the highlighted thing the marked colour, when the index lies within the stack.
    void markHighlightedThing(const Color& color);
    int getHighlightIndex() const { return m_highlightIndex; }

    // Overlays. A timer above 300000 ms is refused with a warning; the remaining time never goes
    // below 0.
    void setTimer(int timeMs, const Color& color);
    int getTimer() const;
    void setText(const std::string& text, const Color& color);
    std::string getText() const;
    const StaticTextPtr& getTimerText() const { return m_timerText; }
    const StaticTextPtr& getTextOverlay() const { return m_text; }
    int64_t getTimerEnd() const { return m_timerEnd; }
    void setFill(const Color& color) { m_fill = color; }
    const Color& getFill() const { return m_fill; }

    // Drawing into the calling thread's current pool (TileDraw.cpp); the view decides which tiles
    // draw their upper part in their own turn. The creatures of the stack share one elevation
    // counter from `drawElevation`; those walking across the square are drawn from here, and
    // `localPlayer` (the frame's, may be null) where its predicted position is. The lights pass
    // draws their lights into `lightView`.
    void drawCreature(const Point& dest, ThingDrawPass pass, uint8_t drawElevation, LocalPlayer* localPlayer,
                      LightView* lightView = nullptr);
    // The square's effects, then its on-top things, on an elevation counter of their own.
    void drawTop(const Point& dest);
    // One thing of a square at `dest`, lifted by `drawElevation`; the sprites pass raises the
    // counter by the thing's own elevation, up to the game setup's "max-elevation".
    static void drawThing(Thing& thing, const Point& dest, ThingDrawPass pass, uint8_t& drawElevation,
                          LightView* lightView);

private:
    // Effects: listed at the front (top effects at the end), thinned and staggered; the removal
    // answers whether the effect was listed.
    void addEffect(const EffectPtr& effect);
    bool removeEffect(const EffectPtr& effect);
    // A tile with an overlay leaves the game map view's overlay list after the server beat.
    void scheduleOverlayUnlisting();
    // The forced effect thinning, or the frame-rate economy.
    static bool isThinningEffects();
    // Flags, elevation count and creature indices from the stack as it is now, or from its first
    // `count` things.
    void rebuildSummary();
    void summarise(size_t count);
    // setThingFlag for an item of this type (null for none).
    void setItemFlag(const ThingType* type);
    // Whether the first thing is a ground (getGround without its shared pointer).
    bool hasGround() const;
    // Every thing's stack index from its place.
    void updateStackPositions();
    // The bit pair of a first floor in a cache word, or false when it does not fit in 32 bits.
    static bool cacheBits(int firstFloor, uint32_t& computed, uint32_t& answer);
    // What a cover test found above the tile; Unknown while a thing there waits for its texture.
    enum class Cover : uint8_t
    {
        Open,
        Covered,
        Unknown,
    };
    enum class CoverCache : uint8_t
    {
        Covered,
        Completely,
    };
    // The answer of one of the cover caches for a first floor, or `test`'s (a Cover), recorded.
    template<typename Test>
    bool cachedCover(CoverCache which, int firstFloor, Test test);

    std::vector<CreaturePtr> m_walkingCreatures;
    std::vector<ThingPtr> m_things;
    std::unique_ptr<std::vector<EffectPtr>> m_effects;
    StaticTextPtr m_timerText;
    StaticTextPtr m_text;
    Color m_fill = Color::alpha;
    int64_t m_timerEnd = 0;
    std::atomic<uint32_t> m_completelyCoveredCache{0};
    std::atomic<uint32_t> m_coveredCache{0};
    uint32_t m_flags = 0;
    Position m_position;
    uint8_t m_drawElevation = 0;
    uint8_t m_elevationCount = 0;
    int16_t m_firstCreatureIndex = -1;
    int16_t m_lastCreatureIndex = -1;
    int8_t m_highlightIndex = -1;
    TileSelectType m_selectType = TileSelectType::None;
};
