#pragma once

#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/core/SpinLock.h"
#include "engine/core/declarations.h"
#include "engine/graphics/declarations.h"
#include "game/base/Position.h"
#include "game/map/declarations.h"

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

// The bits of a minimap square's flags.
enum MinimapTileFlags : uint8_t
{
    MinimapTileWasSeen = 1 << 0,
    MinimapTileNotPathable = 1 << 1,
    MinimapTileNotWalkable = 1 << 2,
};

// One square of the minimap, three bytes as the cache file stores them: the flags, the colour index
// of the 6 x 6 x 6 colour cube (255 for none) and the ground speed divided by 10. A plain value.
struct MinimapTile
{
    // The square of a tile the map holds: seen, with its colour and ground speed (rounded up to
    // tens, 0 .. 2550), and the not-pathable and not-walkable bits as the tile says.
    static MinimapTile fromMap(uint8_t color, int groundSpeed, bool pathable, bool walkable);
    // The square of a position whose tile the map dropped: not pathable, not walkable, not seen.
    static MinimapTile dropped() { return {MinimapTileNotPathable | MinimapTileNotWalkable, 255, 10}; }

    bool hasFlag(MinimapTileFlags flag) const { return (flags & flag) != 0; }
    bool isWalkable() const { return !hasFlag(MinimapTileNotWalkable); }
    bool isPathable() const { return !hasFlag(MinimapTileNotPathable); }
    // The ground speed the square stands for.
    int getSpeed() const { return speed * 10; }
    bool operator==(const MinimapTile& other) const = default;

    uint8_t flags = 0;
    uint8_t color = 255;
    uint8_t speed = 10;
};
static_assert(sizeof(MinimapTile) == 3, "the cache file stores a square as its three bytes");

// Where a block stands in the minimap's tables: its floor and its block key.
struct MinimapBlockPlace
{
    uint8_t z = 0;
    uint32_t key = 0;
};
using MinimapBlockUses = std::list<MinimapBlockPlace>;

// The squares of one 64 x 64 region of one floor, in rows, with the block's redraw and save marks
// and the picture the minimap draws for it. Its squares and marks are reached only through the
// minimap, under the minimap's lock; the picture only by the thread that draws the minimap. Held
// by the minimap's tables and, while one draws, by the drawing thread.
class MinimapBlock
{
public:
    static constexpr int Side = 64;
    static constexpr int TileCount = Side * Side;
    static constexpr size_t ByteCount = TileCount * sizeof(MinimapTile);
    using Tiles = std::array<MinimapTile, TileCount>;

    // The index of a square in its block's rows.
    static int tileIndex(int x, int y) { return (y % Side) * Side + (x % Side); }

private:
    friend class Minimap;

    Tiles m_tiles{};
    // Set when created and when a square's colour changes; the drawing rebuilds the picture and clears it.
    bool m_mustUpdate = true;
    // Set when the map updates a square or the cache file supplied the block; only such blocks are saved.
    bool m_wasSeen = false;
    // Drawing thread: the picture, none while every square is without colour.
    TexturePtr m_texture;
    // The block's entry in the minimap's list of uses, most recent first.
    MinimapBlockUses::iterator m_use;
};
using MinimapBlockPtr = std::shared_ptr<MinimapBlock>;

// What the client remembers of every square it has seen, long after the map forgot it: colour,
// ground speed and the walking bits, in 64 x 64 blocks per floor 0 .. "max-z". The logic thread
// updates it (the map, the scripts, the cache file and picture imports); the path search's worker
// and the minimap widget's drawing job read it. One spin lock guards the tables and every read or
// write of a square, so no thread sees a square half written. The one instance is g_minimap.
class Minimap
{
public:
    // The most blocks the minimap holds: a whole 4096 x 4096 world of 16 floors seen to the last
    // square (768 MiB of squares). Past it a cache file or a picture may add no more, and a square
    // the map updates in a new block first drops the least recently used block that lies outside
    // the map's aware area: that block is forgotten as if never seen, so a cache file saved
    // afterwards holds at most this many blocks and loads back whole.
    static constexpr size_t MaxBlocks = 65536;

    static constexpr uint32_t QmmmSignature = 'Q' | 'M' << 8 | 'M' << 16 | uint32_t('M') << 24;
    static constexpr uint16_t QmmmVersion = 1;
    static constexpr const char* QmmmDescription = "QMMM 1.0";

    static constexpr const char* LoadFailed = "failed to load QMMM minimap: {}";
    static constexpr const char* NoStream = "unable to open file";
    static constexpr const char* InvalidFile = "invalid QMMM file";
    static constexpr const char* VersionNotSupported = "QMMM version not supported";
    static constexpr const char* RecordTooLong = "block record at {},{},{} holds {} compressed bytes, more than {}";
    static constexpr const char* RecordNotInflating = "block record at {},{},{} does not inflate to {} bytes";
    static constexpr const char* TooManyBlocks = "more than {} minimap blocks";
    static constexpr const char* ImageUnreadable = "unable to load image '{}'";

    explicit Minimap(size_t maxBlocks = MaxBlocks);
    Minimap(const Minimap&) = delete;
    Minimap& operator=(const Minimap&) = delete;

    // Start-up: one block table per floor 0 .. the game setup's "max-z".
    void init();
    // Forgets every block of every floor.
    void clean();
    // The bound (MaxBlocks unless lowered) and the blocks held.
    void setMaxBlocks(size_t maxBlocks);
    size_t getBlockCount() const;

    // The block holding the position, created empty when missing; none for a position outside the
    // tables (x or y outside 0 .. 65535, or the floor above "max-z").
    MinimapBlockPtr getBlock(const Position& position);
    // A copy of the square, or the default square when its block does not exist (none is created).
    MinimapTile getTile(const Position& position) const;
    // Refreshes the square from the map's tile there, or from none when the map dropped the square
    // (then not pathable, not walkable, not seen). Logic thread.
    void updateTile(const Position& position, const TilePtr& tile);
    // Stores the square the map saw at the position: the block is seen afterwards, and its picture
    // is redrawn when the colour changed. Positions outside the tables are ignored.
    void setTile(const Position& position, const MinimapTile& tile);

    // Where a square's centre lies in a minimap widget's rectangle showing `mapCenter` at `scale`
    // pixels per square; (-1, -1) for an empty rectangle or another floor.
    Point getTilePoint(const Position& position, const Rect& screenRect, const Position& mapCenter, float scale) const;
    // The square under a point of that rectangle; the default position for an empty rectangle.
    Position getTilePosition(const Point& point, const Rect& screenRect, const Position& mapCenter, float scale) const;
    // Into the current draw pool: the rectangle filled with `color`, and over it the pictures of the
    // blocks of `mapCenter`'s floor that it shows, clipped to it. Drawing thread.
    void draw(const Rect& screenRect, const Position& mapCenter, float scale, const Color& color);

    // Imports a picture whose top-left pixel is the square `topLeft`: each opaque pixel whose colour
    // is not the skip colour #3300cc colours a square the map has not seen. A factor at or below
    // 0.01 counts as 1.
    bool loadImage(const std::string& fileName, const Position& topLeft, float colorFactor);
    void saveImage(const std::string& fileName, const Rect& rect);
    // The cache file: blocks are added to (or replace) what the minimap holds; a failure is logged
    // and answers false, keeping the blocks read before it.
    bool loadQmmm(const std::string& fileName);
    // Writes every seen block into the file of that name in the write directory; errors of the
    // file layer and of the compression are thrown.
    void saveQmmm(const std::string& fileName);

private:
    using BlockTable = absl::flat_hash_map<uint32_t, MinimapBlockPtr>;

    static uint32_t blockKey(int32_t x, int32_t y)
    {
        return uint32_t(y / MinimapBlock::Side) * 1024 + uint32_t(x / MinimapBlock::Side);
    }
    bool holds(const Position& position) const;
    // What a new block does when the minimap already holds its bound of blocks.
    enum class Growth
    {
        // It is not made: the loads of the cache file and of pictures stop there.
        Refuse,
        // The least recently used block outside the map's aware area makes room.
        Replace,
    };
    // Under the lock: the block, created when missing (none when refused), and marked as the most
    // recently used one.
    MinimapBlock* findOrCreate(const Position& position, Growth growth);
    // Under the lock: drops the least recently used block outside the map's aware area, if any.
    void dropLeastRecentlyUsed();
    const MinimapBlock* find(const Position& position) const;
    // When the block is marked for a redraw: clears the mark and copies its squares, under the lock.
    bool takeUpdate(MinimapBlock& block, MinimapBlock::Tiles& out);
    // Drawing thread: the block's picture from those squares.
    static void rebuildPicture(MinimapBlock& block, const MinimapBlock::Tiles& tiles);

    mutable SpinLock m_lock;
    std::vector<BlockTable> m_tables;
    size_t m_blockCount = 0;
    size_t m_maxBlocks;
    // Every block's place, the most recently used first.
    MinimapBlockUses m_uses;
};

extern Minimap g_minimap;
