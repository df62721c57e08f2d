/*
 * Stores the minimap as blocks of squares, fills it from map updates, pictures and saved files,
 * draws it and writes it back to disk. Each floor has a table of blocks, and m_uses orders the
 * blocks of all floors by last use, so that a full store can drop the oldest one out of sight. The
 * tables, that list and m_blockCount describe the same blocks and change together under m_lock. A
 * changed square marks its block, and the next draw copies the marked block's squares and makes a
 * new texture from them. init must come first: without tables, holds refuses every position.
 */
#include "game/map/Minimap.h"

#include "engine/core/Color.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/Texture.h"
#include "engine/resources/FileStream.h"
#include "engine/resources/ResourceManager.h"
#include "game/base/GameConfig.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>

Minimap g_minimap;

namespace {

using Guard = std::lock_guard<SpinLock>;

// The colour cube index of 8-bit channels.
constexpr uint8_t colorIndex(int red, int green, int blue)
{
    // Integer division puts each channel in one of six steps, 0 to 5, so the index runs from 0 to
    // 215. For #3300cc, red 51 gives 1, green 0 and blue 204 gives 4: 36 + 0 + 4 = 40.
    return uint8_t(red / 51 * 36 + green / 51 * 6 + blue / 51);
}

// The pictures skip pixels of this colour: #3300cc.
constexpr uint8_t ImageSkipColor = colorIndex(0x33, 0x00, 0xcc);
static_assert(ImageSkipColor == 40);

// A channel of a picture scaled by the import's factor, kept to its low 8 bits as the byte it is
// stored in; a product too large for that (or not a number) counts as 65535.
uint8_t scaledChannel(uint8_t channel, float factor)
{
    float value = float(channel) / 255.0f * factor * 255.0f;
    // The negated comparison also catches a value that is not a number, which must not reach the
    // conversion to int.
    if (!(value < 65535.0f))
        value = 65535.0f;
    return uint8_t(int(value));
}

// The part of the map a minimap rectangle shows: its first square and how far the squares are
// shifted to centre the part that does not fit.
struct ShownArea
{
    int left = 0;
    int top = 0;
    Point offset;
};

// The width is rounded down to whole squares and the height up. A 100 by 100 rectangle at scale 3
// gives 33 by 34 squares, so both left and top lie 16 before the centre. The 34 rows need 102
// pixels, 2 too many, and offset.y becomes 1 to share them between top and bottom.
ShownArea shownArea(const Rect& rect, const Position& center, float scale)
{
    const int width = rect.width();
    const int height = rect.height();
    const int tilesWide = int(float(width) / scale);
    const int tilesHigh = int(std::ceil(float(height) / scale));
    ShownArea area;
    area.left = center.x - (tilesWide - 1) / 2;
    area.top = center.y - (tilesHigh - 1) / 2;
    area.offset = Point(int(float(int(float(tilesWide) * scale) - width) * 0.5f),
                        int(float(int(float(tilesHigh) * scale) - height) * 0.5f));
    return area;
}

// Guards the divisions by scale and the conversions to int that follow in shownArea; a scale that
// is not a number fails the comparison with zero.
bool isDrawable(const Rect& rect, float scale)
{
    return !rect.isEmpty() && scale > 0.0f && std::isfinite(scale);
}

// Whether any square of the block is inside the map's aware area: on an aware floor, within the
// range of the centre once carried to the central floor (one square south-east per floor up).
bool isInSight(const MinimapBlockPlace& place)
{
    const Position& centre = g_map.getCentralPosition();
    if (!centre.isMapPosition() || place.z < g_map.getFirstAwareFloor() || place.z > g_map.getLastAwareFloor())
        return false;
    const AwareRange& range = g_map.getAwareRange();
    // Negative for floors above the centre, which moves the tested window south-east. With the
    // centre on floor 7 and a block on floor 5, carried is -2 and each bound grows by 2.
    const int carried = int(place.z) - int(centre.z);
    // The key holds the block's column in its remainder by 1024 and its row in the quotient; times
    // Side, they give the block's first square.
    const int left = int(place.key % 1024) * MinimapBlock::Side;
    const int top = int(place.key / 1024) * MinimapBlock::Side;
    const int last = MinimapBlock::Side - 1;
    return left <= centre.x + range.right - carried && left + last >= centre.x - range.left - carried &&
           top <= centre.y + range.bottom - carried && top + last >= centre.y - range.top - carried;
}

} // namespace

MinimapTile MinimapTile::fromMap(uint8_t color, int groundSpeed, bool pathable, bool walkable)
{
    MinimapTile tile;
    tile.color = color;
    // Speed is kept in tens, rounded up, to fit a byte: 101 becomes 11, and anything above 2550
    // stays at 255.
    tile.speed = uint8_t(std::clamp(std::ceil(float(groundSpeed) / 10.0f), 0.0f, 255.0f));
    tile.flags = MinimapTileWasSeen;
    if (!pathable)
        tile.flags |= MinimapTileNotPathable;
    if (!walkable)
        tile.flags |= MinimapTileNotWalkable;
    return tile;
}

Minimap::Minimap(size_t maxBlocks) : m_maxBlocks(maxBlocks) {}

void Minimap::init()
{
    const Guard guard(m_lock);
    m_tables.clear();
    // One table per floor, floor 0 and the highest floor included. This size is also the floor
    // limit that holds and loadQmmm check.
    m_tables.resize(size_t(g_gameConfig.getMapMaxZ()) + 1);
    m_blockCount = 0;
    m_uses.clear();
}

void Minimap::clean()
{
    // The blocks are released after the lock: a drawing thread may hold some a little longer.
    std::vector<BlockTable> released;
    {
        const Guard guard(m_lock);
        released.resize(m_tables.size());
        // Swapping leaves an empty table for each floor, so m_tables keeps its size and positions
        // stay valid without another init.
        for (size_t z = 0; z < m_tables.size(); ++z)
            m_tables[z].swap(released[z]);
        m_blockCount = 0;
        m_uses.clear();
    }
}

void Minimap::setMaxBlocks(size_t maxBlocks)
{
    const Guard guard(m_lock);
    // Nothing is dropped here. The limit is looked at when findOrCreate is about to add a block.
    m_maxBlocks = maxBlocks;
}

size_t Minimap::getBlockCount() const
{
    const Guard guard(m_lock);
    return m_blockCount;
}

bool Minimap::holds(const Position& position) const
{
    return position.x >= 0 && position.y >= 0 && position.x <= 65535 && position.y <= 65535 &&
           position.z < m_tables.size();
}

// The caller must hold m_lock and have checked the position with holds, as z indexes the tables
// directly. The plain pointer is good only under that same lock, since a later creation may drop
// the block. With Growth::Replace the result is never null; with Growth::Refuse it is null when a
// new block would pass the limit.
MinimapBlock* Minimap::findOrCreate(const Position& position, Growth growth)
{
    const uint32_t key = blockKey(position.x, position.y);
    BlockTable& table = m_tables[position.z];
    if (const auto it = table.find(key); it != table.end()) {
        // Splicing moves the node without copying it, so the m_use iterator stored in the block
        // stays valid.
        m_uses.splice(m_uses.begin(), m_uses, it->second->m_use);
        return it->second.get();
    }
    if (m_blockCount >= m_maxBlocks) {
        if (growth == Growth::Refuse)
            return nullptr;
        // This may drop nothing when every block is in sight; the new block is then added anyway
        // and the count passes the limit.
        dropLeastRecentlyUsed();
    }
    const auto block = std::make_shared<MinimapBlock>();
    // The list entry carries floor and key so that dropLeastRecentlyUsed can find the table entry
    // from the list alone.
    block->m_use = m_uses.insert(m_uses.begin(), MinimapBlockPlace{position.z, key});
    table.emplace(key, block);
    ++m_blockCount;
    return block.get();
}

void Minimap::dropLeastRecentlyUsed()
{
    // Blocks in sight are passed over and count as used now; each block is looked at once at most.
    for (size_t looked = 0; looked < m_blockCount; ++looked) {
        // A copy, because pop_back destroys the entry before its floor and key are used for the
        // erase.
        const MinimapBlockPlace place = m_uses.back();
        if (isInSight(place)) {
            // If all blocks are in sight, each one moves from back to front once, which restores
            // the original order, and the loop ends without dropping any.
            m_uses.splice(m_uses.begin(), m_uses, std::prev(m_uses.end()));
            continue;
        }
        m_uses.pop_back();
        // Only the table's share of the block goes; a thread still holding a pointer to it keeps
        // it alive.
        m_tables[place.z].erase(place.key);
        --m_blockCount;
        return;
    }
}

// Needs the same lock and position check as findOrCreate, but neither creates a block nor moves it
// in m_uses, so reading a square does not count as use.
const MinimapBlock* Minimap::find(const Position& position) const
{
    const BlockTable& table = m_tables[position.z];
    const auto it = table.find(blockKey(position.x, position.y));
    return it == table.end() ? nullptr : it->second.get();
}

MinimapBlockPtr Minimap::getBlock(const Position& position)
{
    if (!holds(position))
        return nullptr;
    const Guard guard(m_lock);
    findOrCreate(position, Growth::Replace);
    // Looked up again because findOrCreate returns a plain pointer, while the caller needs shared
    // ownership that outlasts the lock. The entry is sure to exist, as Growth::Replace makes room
    // before it inserts.
    return m_tables[position.z][blockKey(position.x, position.y)];
}

MinimapTile Minimap::getTile(const Position& position) const
{
    // A position off the map and a square in a block that was never created both read as a default
    // tile.
    if (!holds(position))
        return {};
    const Guard guard(m_lock);
    const MinimapBlock* block = find(position);
    return block ? block->m_tiles[size_t(MinimapBlock::tileIndex(position.x, position.y))] : MinimapTile();
}

void Minimap::setTile(const Position& position, const MinimapTile& tile)
{
    if (!holds(position))
        return;
    const Guard guard(m_lock);
    MinimapBlock& block = *findOrCreate(position, Growth::Replace);
    MinimapTile& square = block.m_tiles[size_t(MinimapBlock::tileIndex(position.x, position.y))];
    // The picture depends on colour alone, so a change of speed or flags does not cost a new
    // texture.
    if (square.color != tile.color)
        block.m_mustUpdate = true;
    square = tile;
    // saveQmmm writes only blocks with this mark.
    block.m_wasSeen = true;
}

void Minimap::updateTile(const Position& position, const TilePtr& tile)
{
    // A null tile still goes through setTile, so it overwrites the stored square and can create a
    // block.
    setTile(position, tile ? MinimapTile::fromMap(tile->getMinimapColorByte(), tile->getGroundSpeed(),
                                                  tile->isPathable(), tile->isWalkable(true))
                           : MinimapTile::dropped());
}

Point Minimap::getTilePoint(const Position& position, const Rect& screenRect, const Position& mapCenter,
                            float scale) const
{
    if (!isDrawable(screenRect, scale) || position.z != mapCenter.z)
        return Point(-1, -1);
    const ShownArea area = shownArea(screenRect, mapCenter, scale);
    // Moves the point from the square's corner to its middle. At scale 4 a 100 pixel wide
    // rectangle at x 0 shows 25 squares, and the centre square is number 12 from the left: 12 * 4
    // + 2 = 50.
    const int half = int(float(int(scale)) * 0.5f);
    return screenRect.topLeft() +
           Point(int(float(position.x - area.left) * scale), int(float(position.y - area.top) * scale)) - area.offset +
           Point(half, half);
}

Position Minimap::getTilePosition(const Point& point, const Rect& screenRect, const Position& mapCenter,
                                  float scale) const
{
    if (!isDrawable(screenRect, scale))
        return {};
    const ShownArea area = shownArea(screenRect, mapCenter, scale);
    // The reverse of getTilePoint: the offset is added back before dividing. In that function's
    // terms, scale 4 and x 50 give 12, the centre square again.
    return Position(area.left + int(float(point.x - screenRect.x1 + area.offset.x) / scale),
                    area.top + int(float(point.y - screenRect.y1 + area.offset.y) / scale), mapCenter.z);
}

// Clearing the mark and copying the squares happen under one lock. A setTile that comes later sets
// the mark again and is picked up by the next draw, so no change is lost.
bool Minimap::takeUpdate(MinimapBlock& block, MinimapBlock::Tiles& out)
{
    const Guard guard(m_lock);
    if (!block.m_mustUpdate)
        return false;
    block.m_mustUpdate = false;
    out = block.m_tiles;
    return true;
}

// Works on the copy from takeUpdate, so m_lock is not held while the image and texture are made.
void Minimap::rebuildPicture(MinimapBlock& block, const MinimapBlock::Tiles& tiles)
{
    const auto image = std::make_shared<Image>(Size(MinimapBlock::Side, MinimapBlock::Side));
    uint8_t* pixel = image->getPixels().data();
    bool coloured = false;
    bool transparent = false;
    for (const MinimapTile& tile : tiles) {
        // Colour 255 stands for a square without colour: it is painted black, but does not count
        // towards coloured.
        const Color color = tile.color == 255 ? Color::black : Color::from8bit(tile.color);
        const uint32_t rgba = color.rgba();
        std::memcpy(pixel, &rgba, 4);
        pixel += 4;
        coloured |= tile.color != 255;
        transparent |= color.aF() == 0.0f;
    }
    image->setTransparentPixel(transparent);
    // A block with no coloured square gets no texture, and draw then leaves the background fill
    // showing there.
    block.m_texture = coloured ? std::make_shared<Texture>(image, false, false) : nullptr;
}

void Minimap::draw(const Rect& screenRect, const Position& mapCenter, float scale, const Color& color)
{
    if (!isDrawable(screenRect, scale))
        return;
    const Rect oldClip = g_drawPool.getClipRect();
    g_drawPool.setClipRect(screenRect);
    g_drawPool.addFilledRect(screenRect, color);

    const float blockSide = float(MinimapBlock::Side) * scale;
    // Blocks of one pixel or less are not drawn, which also bounds the number of loop steps; the
    // background fill is all that appears.
    if (blockSide > 1.0f && mapCenter.isMapPosition() && mapCenter.z < m_tables.size()) {
        const ShownArea area = shownArea(screenRect, mapCenter, scale);
        const int side = MinimapBlock::Side;
        // Steps back to the start of the block that holds the first shown square, and startX moves
        // left by as many squares. For a negative left the remainder is negative too: with left
        // -10 and a Side above 10, firstX is 0 and drawing starts 10 squares inside the rectangle.
        const int firstX = area.left - area.left % side;
        const int firstY = area.top - area.top % side;
        const float startX = float(screenRect.x1 - int(float(area.left % side) * scale) - area.offset.x);
        const float startY = float(screenRect.y1 - int(float(area.top % side) * scale) - area.offset.y);
        const Rect source(0, 0, side, side);
        MinimapBlock::Tiles tiles;
        float screenY = startY;
        for (int blockY = firstY; int(screenY) < screenRect.y2; blockY += side, screenY += blockSide) {
            float screenX = startX;
            for (int blockX = firstX; int(screenX) < screenRect.x2; blockX += side, screenX += blockSide) {
                if (blockX < 0 || blockY < 0 || blockX > 65535 || blockY > 65535)
                    continue;
                // A shared pointer taken under the lock keeps the block alive through the drawing
                // below, even if clean or a full store removes it meanwhile.
                MinimapBlockPtr block;
                {
                    const Guard guard(m_lock);
                    const BlockTable& table = m_tables[mapCenter.z];
                    // A plain lookup: drawing creates no blocks and does not count as use in
                    // m_uses.
                    const auto it = table.find(blockKey(blockX, blockY));
                    if (it != table.end())
                        block = it->second;
                }
                if (!block)
                    continue;
                if (takeUpdate(*block, tiles))
                    rebuildPicture(*block, tiles);
                if (block->m_texture)
                    g_drawPool.addTexturedRect(Rect(int(screenX), int(screenY), int(blockSide), int(blockSide)),
                                               block->m_texture, source);
            }
        }
    }
    g_drawPool.setClipRect(oldClip);
}

bool Minimap::loadImage(const std::string& fileName, const Position& topLeft, float colorFactor)
{
    // Written as a negation so that a factor that is not a number also becomes 1.
    if (!(colorFactor > 0.01f))
        colorFactor = 1.0f;
    try {
        const ImagePtr image = Image::load(fileName);
        if (!image || image->getBpp() != 4)
            throw stdext::exception(fmt::runtime(ImageUnreadable), fileName);
        const int width = image->getWidth();
        const int height = image->getHeight();
        const uint8_t* pixel = image->getPixels().data();
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column, pixel += 4) {
                if (pixel[3] == 0)
                    continue;
                const uint8_t index =
                    colorIndex(scaledChannel(pixel[0], colorFactor), scaledChannel(pixel[1], colorFactor),
                               scaledChannel(pixel[2], colorFactor));
                if (index == ImageSkipColor)
                    continue;
                const Position position(topLeft.x + column, topLeft.y + row, topLeft.z);
                if (!holds(position))
                    continue;
                // Locked for one pixel at a time, so other threads can get in during a large
                // import.
                const Guard guard(m_lock);
                // An import never pushes out blocks already held. When the store is full it fails,
                // and the squares written up to then stay.
                MinimapBlock* block = findOrCreate(position, Growth::Refuse);
                if (!block)
                    throw stdext::exception(fmt::runtime(TooManyBlocks), m_maxBlocks);
                MinimapTile& square = block->m_tiles[size_t(MinimapBlock::tileIndex(position.x, position.y))];
                if (square.hasFlag(MinimapTileWasSeen))
                    continue;
                square.color = index;
                // Without the seen flag, a later import may overwrite this square. The block's
                // m_wasSeen is left alone too, so blocks known only from pictures are not saved.
                square.flags = 0;
                block->m_mustUpdate = true;
            }
        }
        return true;
    } catch (const std::exception& e) {
        g_logger.error(fmt::runtime(LoadFailed), e.what());
        return false;
    }
}

void Minimap::saveImage(const std::string&, const Rect&) {}

bool Minimap::loadQmmm(const std::string& fileName)
{
    try {
        const FileStreamPtr file = g_resources.openFile(fileName);
        if (!file)
            throw stdext::exception(NoStream);
        file->cache();

        if (file->getU32() != QmmmSignature)
            throw stdext::exception(InvalidFile);
        const uint16_t dataStart = file->getU16();
        const uint16_t version = file->getU16();
        file->getU32(); // flags
        if (version != QmmmVersion)
            throw stdext::exception(VersionNotSupported);
        file->getString();
        // Jumping to the stored start, rather than reading on, lets the header's length vary.
        file->seek(dataStart);

        std::vector<uint8_t> compressed(compressBound(MinimapBlock::ByteCount));
        MinimapBlock::Tiles tiles;
        for (;;) {
            const uint16_t x = file->getU16();
            const uint16_t y = file->getU16();
            const uint8_t z = file->getU8();
            // Besides the end marker, a floor without a table ends the reading, and the load still
            // counts as successful.
            if ((x == 0xFFFF && y == 0xFFFF && z == 255) || z >= m_tables.size())
                break;

            const uint16_t length = file->getU16();
            // Must precede the read, which would otherwise run past the buffer.
            if (length > compressed.size())
                throw stdext::exception(fmt::runtime(RecordTooLong), x, y, z, length, compressed.size());
            if (file->read(compressed.data(), length) != 1)
                file->throwError("read failed");
            // uncompress takes the room available here and puts the size it wrote in its place; a
            // record that fills less than a whole block is refused.
            uLongf inflated = MinimapBlock::ByteCount;
            if (uncompress(reinterpret_cast<Bytef*>(tiles.data()), &inflated, compressed.data(), length) != Z_OK ||
                inflated != MinimapBlock::ByteCount)
                throw stdext::exception(fmt::runtime(RecordNotInflating), x, y, z, MinimapBlock::ByteCount);

            // Taken after reading and inflating, so the lock covers just the copy. The coordinates
            // are 16-bit and z was checked above, which meets what findOrCreate requires.
            const Guard guard(m_lock);
            MinimapBlock* block = findOrCreate(Position(x, y, z), Growth::Refuse);
            if (!block)
                throw stdext::exception(fmt::runtime(TooManyBlocks), m_maxBlocks);
            block->m_tiles = tiles;
            block->m_mustUpdate = true;
            block->m_wasSeen = true;
        }
        file->close();
        return true;
    } catch (const std::exception& e) {
        g_logger.error(fmt::runtime(LoadFailed), e.what());
        return false;
    }
}

void Minimap::saveQmmm(const std::string& fileName)
{
    const FileStreamPtr file = g_resources.createFile(fileName);
    file->cache();

    file->addU32(QmmmSignature);
    file->addU16(0); // the data start, written below
    file->addU16(QmmmVersion);
    file->addU32(0); // flags
    const uint16_t descriptionLength = uint16_t(std::strlen(QmmmDescription));
    file->addU16(descriptionLength);
    file->write(QmmmDescription, descriptionLength);
    const uint32_t dataStart = file->tell();
    // Offset 4 is the data start field, right behind the 4-byte signature. The fixed fields take
    // 14 bytes, so a description of 10 characters puts the data start at 24.
    file->seek(4);
    file->addU16(uint16_t(dataStart));
    file->seek(dataStart);

    std::vector<uint8_t> compressed(compressBound(MinimapBlock::ByteCount));
    std::vector<std::pair<uint32_t, MinimapBlockPtr>> seen;
    MinimapBlock::Tiles tiles;
    for (size_t z = 0; z < m_tables.size(); ++z) {
        // The floor's seen blocks are listed under the lock and compressed outside it, one copy at a time.
        seen.clear();
        {
            const Guard guard(m_lock);
            for (const auto& [key, block] : m_tables[z])
                if (block->m_wasSeen)
                    seen.emplace_back(key, block);
        }
        // The listed pointers keep blocks alive that are dropped from the tables while the floor
        // is being written.
        for (const auto& [key, block] : seen) {
            {
                const Guard guard(m_lock);
                tiles = block->m_tiles;
            }
            file->addU16(uint16_t(key % 1024 * MinimapBlock::Side));
            file->addU16(uint16_t(key / 1024 * MinimapBlock::Side));
            file->addU8(uint8_t(z));
            // Set anew for each block, because compress2 replaces the buffer's capacity with the
            // compressed size.
            uLongf length = compressed.size();
            if (compress2(compressed.data(), &length, reinterpret_cast<const Bytef*>(tiles.data()),
                          MinimapBlock::ByteCount, 3) != Z_OK)
                throw stdext::exception("failed to compress the minimap block at {},{},{}",
                                        key % 1024 * MinimapBlock::Side, key / 1024 * MinimapBlock::Side, z);
            file->addU16(uint16_t(length));
            file->write(compressed.data(), uint32_t(length));
        }
    }

    // The end marker that stops the loop in loadQmmm.
    file->addU16(0xFFFF);
    file->addU16(0xFFFF);
    file->addU8(0xFF);
    file->flush();
    file->close();
}
