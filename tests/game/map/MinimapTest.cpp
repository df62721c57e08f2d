/*
 * Checks the minimap against byte strings built by hand, so the cache layout is stated here
 * independently of the code that writes it. Small helpers put numbers, blocks, records and whole
 * files together; the fixture sends them through a temporary directory and PhysicsFS into a load,
 * or reads back what a save wrote. Log lines are judged from a mark taken before the call, because
 * the logger is shared and keeps earlier lines. The remaining tests cover square encoding, widget
 * geometry, reads during writes and picture import, which reuses the same fixture.
 */
#include "game/map/Minimap.h"

#include "engine/core/Logger.h"
#include "engine/graphics/ApngCodec.h"
#include "engine/resources/ResourceManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// Low byte first, whatever the host's byte order: 12304 is 0x3010 and becomes 0x10, 0x30.
std::string u16(uint16_t value)
{
    return {char(value & 0xFF), char(value >> 8)};
}

// The low half goes first, so all four bytes run from lowest to highest. The cast to uint16_t
// drops the upper half.
std::string u32(uint32_t value)
{
    return u16(uint16_t(value)) + u16(uint16_t(value >> 16));
}

// The 12288 bytes of a block whose squares are all default but those given, by index.
std::string blockBytes(const std::vector<std::pair<int, MinimapTile>>& squares = {})
{
    std::string bytes;
    // Each square takes three bytes: flags, colour, speed. The braces build the string from a list
    // of characters, so the leading zero byte is kept instead of ending a C string.
    for (int i = 0; i < MinimapBlock::TileCount; ++i)
        bytes += std::string{char(0), char(255), char(10)};
    // An index is row * 64 + column inside the block and must stay below TileCount, as nothing
    // checks it here. If an index is given twice, the later square wins.
    for (const auto& [index, tile] : squares) {
        bytes[size_t(index) * 3] = char(tile.flags);
        bytes[size_t(index) * 3 + 1] = char(tile.color);
        bytes[size_t(index) * 3 + 2] = char(tile.speed);
    }
    return bytes;
}

// Compresses at level 3. Tests compare saved files byte for byte with this result, so the level
// here and the one used by the save have to agree.
std::string deflate3(const std::string& bytes)
{
    // The buffer starts at zlib's worst-case size; compress2 then puts the real length into
    // `length`, and the string is cut to it.
    std::string out(compressBound(uLong(bytes.size())), '\0');
    uLongf length = out.size();
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                        uLong(bytes.size()), 3),
              Z_OK);
    out.resize(length);
    return out;
}

// A cache file as the layout gives it: magic, data start, version, flags, description, records, end.
struct QmmmFile
{
    std::string bytes;

    // The header is 4 + 2 + 2 + 4 + 2 + 8 = 22 bytes, which is the data start it states. Changing
    // the description's length means changing both the 22 and the 8.
    explicit QmmmFile(uint16_t version = 1) { bytes = "QMMM" + u16(22) + u16(version) + u32(0) + u16(8) + "QMMM 1.0"; }
    // A record with `payload` as its compressed bytes and `length` as its stated length.
    QmmmFile& record(uint16_t x, uint16_t y, uint8_t z, const std::string& payload, int length = -1)
    {
        // The record head is 7 bytes: x, y, floor and compressed length. A negative `length` means
        // the payload's true size; any other value is written as given, so a test can state a
        // length that does not match the payload.
        bytes += u16(x) + u16(y) + char(z) + u16(uint16_t(length < 0 ? payload.size() : size_t(length))) + payload;
        return *this;
    }
    QmmmFile& end()
    {
        // The marker is a position without a length, 5 bytes in all. Its floor, 255, is above the
        // highest floor, and no block corner is 65535 because corners are multiples of 64.
        bytes += u16(0xFFFF) + u16(0xFFFF) + char(0xFF);
        return *this;
    }
};

// A cache file that a load refuses, and the error line it logs.
struct FileCase
{
    const char* name;
    std::string bytes;
    // RefusedFilesChangeNothingAndSayWhy keeps the whole log line here;
    // BadRecordKeepsTheBlocksBeforeItAndAnswersFalse keeps only the part after the common prefix
    // and adds that when comparing.
    std::string error;
};

// Seen and Wall differ in flags, colour and speed alike, so a square mixed from the two equals
// neither. SquaresAreReadWhole depends on this.
const MinimapTile Seen{MinimapTileWasSeen, 86, 16};
const MinimapTile Wall{MinimapTileWasSeen | MinimapTileNotWalkable, 40, 10};

// A minimap over floors 0 .. 15 and a temporary directory that is both the write directory and
// mounted at the root of the virtual file system.
class MinimapFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        // PhysicsFS must be initialised before a write directory or search path can be set. A
        // failed ASSERT leaves SetUp at once, and the test body is then skipped.
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(PHYSFS_setWriteDir(m_dir.path().c_str()));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string(), false));
        minimap.init();
    }
    void TearDown() override
    {
        // The path is taken out while PhysicsFS is still running. The directory itself outlives
        // this call, since m_dir is destroyed with the fixture.
        g_resources.removeSearchPath(m_dir.path().string());
        PHYSFS_deinit();
    }

    std::string saved(Minimap& from)
    {
        // Saves by a name relative to the write directory, then reads the file straight from disk.
        // Each call reuses the same file name, so callers keep the returned string and not the
        // file.
        from.saveQmmm("saved.qmmm");
        return m_dir.read("saved.qmmm");
    }

    // Loads `bytes` as a cache file; the lines it logged go to `errors`.
    bool load(Minimap& into, const std::string& bytes, std::vector<std::string>* errors = nullptr)
    {
        m_dir.write("load.qmmm", bytes);
        // The mark is taken just before the load, so `errors` holds only this load's lines. The
        // expected messages quote the path '/load.qmmm' used here.
        const size_t mark = logged().size();
        const bool loaded = into.loadQmmm("/load.qmmm");
        if (errors)
            *errors = logged(mark);
        return loaded;
    }

    // The lines the logger has written, from the `mark`-th on.
    static std::vector<std::string> logged(size_t mark = 0)
    {
        std::vector<std::string> lines = testing_support::loggedTexts(g_logger);
        // Limiting the mark to the number of lines keeps the erase within the vector: a mark past
        // the end gives an empty list.
        lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(std::min(mark, lines.size())));
        return lines;
    }

    testing_support::TempDir m_dir;
    Minimap minimap;
};

TEST_F(MinimapFiles, OneBlockOfFloorSevenSavesTheLayoutsBytes)
{
    // The block's corner is each coordinate rounded down to a multiple of 64: 1030 gives 1024 and
    // 2050 gives 2048, leaving column 6 of row 2. The second square, 1087, 2111, is column 63 of
    // row 63, the block's last.
    minimap.setTile(Position(1030, 2050, 7), Seen);
    minimap.setTile(Position(1087, 2111, 7), Wall);
    const std::string squares = blockBytes({{2 * 64 + 6, Seen}, {63 * 64 + 63, Wall}});
    EXPECT_EQ(saved(minimap), QmmmFile().record(1024, 2048, 7, deflate3(squares)).end().bytes);
}

TEST_F(MinimapFiles, EmptyMinimapSavesTheHeaderAndTheEndMarker)
{
    const std::string bytes = saved(minimap);
    // 22 header bytes and the 5 of the end marker.
    EXPECT_EQ(bytes.size(), 27u);
    EXPECT_EQ(bytes, QmmmFile().end().bytes);
}

TEST_F(MinimapFiles, SavedBlocksLoadBackAndSaveAgain)
{
    // Five squares in four blocks, as 100,70 and 101,70 share the one at 64,64. The far corner
    // 65535,65535 lies in the block at 65472,65472. The dropped square lacks the seen flag, yet
    // its block has to be saved too.
    const std::vector<std::pair<Position, MinimapTile>> squares = {{Position(0, 0, 0), Seen},
                                                                   {Position(65535, 65535, 15), Wall},
                                                                   {Position(100, 70, 7), Seen},
                                                                   {Position(101, 70, 7), Wall},
                                                                   {Position(4000, 9000, 8), MinimapTile::dropped()}};
    for (const auto& [position, tile] : squares)
        minimap.setTile(position, tile);
    // Blocks made only by a look-up are never saved.
    minimap.getBlock(Position(5000, 5000, 7));
    const std::string first = saved(minimap);

    Minimap loaded;
    loaded.init();
    ASSERT_TRUE(load(loaded, first));
    for (const auto& [position, tile] : squares) {
        SCOPED_TRACE(position.toString());
        EXPECT_EQ(loaded.getTile(position), tile);
    }
    // A neighbour in a saved block that was not set itself comes back as the default square.
    EXPECT_EQ(loaded.getTile(Position(102, 70, 7)), MinimapTile());
    // A loaded block counts as seen: saving it again gives the same file.
    EXPECT_EQ(saved(loaded), first);
}

TEST_F(MinimapFiles, RefusedFilesChangeNothingAndSayWhy)
{
    // This square lies in the same block as the record in the files below, so a load that took the
    // record before refusing the file would overwrite it.
    minimap.setTile(Position(10, 10, 7), Seen);
    const std::string block = deflate3(blockBytes({{0, Wall}}));
    const FileCase cases[] = {
        {"version 2", QmmmFile(2).record(0, 0, 7, block).end().bytes,
         "ERROR: failed to load QMMM minimap: QMMM version not supported"},
        {"magic", "QMMX" + QmmmFile().record(0, 0, 7, block).end().bytes.substr(4),
         "ERROR: failed to load QMMM minimap: invalid QMMM file"},
        {"header cut", QmmmFile().bytes.substr(0, 7),
         "ERROR: failed to load QMMM minimap: in file '/load.qmmm': read failed"},
    };
    // The same minimap goes through all the cases, so a change made by one would also show in the
    // next.
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> errors;
        EXPECT_FALSE(load(minimap, c.bytes, &errors));
        EXPECT_EQ(errors, std::vector<std::string>{c.error});
        EXPECT_EQ(minimap.getTile(Position(10, 10, 7)), Seen);
        EXPECT_EQ(minimap.getTile(Position(0, 0, 7)), MinimapTile());
    }

    Minimap other;
    other.init();
    const size_t mark = logged().size();
    EXPECT_FALSE(other.loadQmmm("/missing.qmmm"));
    const std::vector<std::string> lines = logged(mark);
    ASSERT_EQ(lines.size(), 1u);
    // The message ends with a reason that this test does not fix, so only its beginning is
    // compared: rfind with position 0 can match at the start alone.
    EXPECT_EQ(lines[0].rfind("ERROR: failed to load QMMM minimap: unable to open file '/missing.qmmm': ", 0), 0u)
        << lines[0];
}

// A bad record stops the load with an error naming it; what came before it stays, and the answer
// is false (a load that lost blocks is not a success).
TEST_F(MinimapFiles, BadRecordKeepsTheBlocksBeforeItAndAnswersFalse)
{
    const std::string good = deflate3(blockBytes({{5, Seen}}));
    // In stock zlib the bound for 12288 bytes is 12288 + 3 + 13 = 12304. A stated length of 12305
    // is refused by that check, while 12304 passes it and then fails because the file holds fewer
    // bytes. The last case ends after 4 of the 7 head bytes.
    const FileCase cases[] = {
        {"not deflated", QmmmFile().record(64, 0, 7, good).record(128, 64, 7, std::string(40, 'x')).end().bytes,
         "block record at 128,64,7 does not inflate to 12288 bytes"},
        {"inflates short",
         QmmmFile().record(64, 0, 7, good).record(128, 64, 7, deflate3(std::string(100, 'a'))).end().bytes,
         "block record at 128,64,7 does not inflate to 12288 bytes"},
        {"inflates long",
         QmmmFile().record(64, 0, 7, good).record(128, 64, 7, deflate3(blockBytes() + "a")).end().bytes,
         "block record at 128,64,7 does not inflate to 12288 bytes"},
        {"empty record", QmmmFile().record(64, 0, 7, good).record(128, 64, 7, "").end().bytes,
         "block record at 128,64,7 does not inflate to 12288 bytes"},
        {"length over the bound", QmmmFile().record(64, 0, 7, good).record(128, 64, 7, good, 12305).end().bytes,
         "block record at 128,64,7 holds 12305 compressed bytes, more than 12304"},
        {"length past the end", QmmmFile().record(64, 0, 7, good).record(128, 64, 7, good, 12304).bytes,
         "in file '/load.qmmm': read failed"},
        {"no end marker", QmmmFile().record(64, 0, 7, good).bytes, "in file '/load.qmmm': read failed"},
        {"cut in a record head", QmmmFile().record(64, 0, 7, good).bytes + u16(128) + u16(64),
         "in file '/load.qmmm': read failed"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new minimap for each case, so a block left by an earlier case cannot stand in for one
        // this load should have kept.
        Minimap fresh;
        fresh.init();
        std::vector<std::string> errors;
        EXPECT_FALSE(load(fresh, c.bytes, &errors));
        EXPECT_EQ(errors, std::vector<std::string>{"ERROR: failed to load QMMM minimap: " + c.error});
        // Index 5 of the block at 64,0 is the square 69,0.
        EXPECT_EQ(fresh.getTile(Position(69, 0, 7)), Seen);
        // The bad record made no block: the file saves with the first block only.
        EXPECT_EQ(saved(fresh), QmmmFile().record(64, 0, 7, good).end().bytes);
    }
}

TEST_F(MinimapFiles, RecordOfAFloorAboveMaxZEndsTheLoad)
{
    const std::string good = deflate3(blockBytes({{5, Seen}}));
    // Floor 16 acts like the end marker and not like an error: the load answers true, floor 3 is
    // kept and the record for floor 4 is never reached.
    EXPECT_TRUE(
        load(minimap, QmmmFile().record(0, 0, 3, good).record(0, 0, 16, good).record(0, 0, 4, good).end().bytes));
    EXPECT_EQ(minimap.getTile(Position(5, 0, 3)), Seen);
    EXPECT_EQ(minimap.getTile(Position(5, 0, 4)), MinimapTile());
}

// Records are small and blocks are large: a file of many records may bring in a bounded number of
// blocks, while records of one block any number of times replace it.
TEST_F(MinimapFiles, FloodOfRecordsStopsAtTheBlockLimit)
{
    const std::string good = deflate3(blockBytes({{0, Seen}}));
    QmmmFile flood;
    for (int i = 0; i < 200; ++i)
        flood.record(uint16_t(i * 64), 0, 7, good);
    flood.end();

    Minimap small(4);
    small.init();
    // This square already takes one of the four blocks, so the flood can add three, at x 0, 64 and
    // 128. The record at 192 would need a fifth and stops the load.
    small.setTile(Position(0, 640, 7), Wall);
    std::vector<std::string> errors;
    EXPECT_FALSE(load(small, flood.bytes, &errors));
    EXPECT_EQ(errors, std::vector<std::string>{"ERROR: failed to load QMMM minimap: more than 4 minimap blocks"});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(small.getTile(Position(i * 64, 0, 7)), Seen) << i;
    EXPECT_EQ(small.getTile(Position(3 * 64, 0, 7)), MinimapTile());
    EXPECT_EQ(small.getTile(Position(0, 640, 7)), Wall);

    // All 200 records name one block, so a limit of 1 is enough. Only the last holds Wall, which
    // shows that a later record replaces an earlier one.
    QmmmFile same;
    for (int i = 0; i < 200; ++i)
        same.record(0, 0, 7, i == 199 ? deflate3(blockBytes({{0, Wall}})) : good);
    Minimap one(1);
    one.init();
    EXPECT_TRUE(load(one, same.end().bytes));
    EXPECT_EQ(one.getTile(Position(0, 0, 7)), Wall);
}

TEST_F(MinimapFiles, SaveGoesOnlyIntoTheWriteDirectory)
{
    // The third name goes down one directory and up two, so looking only at how a name begins
    // would not catch it.
    for (const char* name : {"../escape.qmmm", "/../escape.qmmm", "a/../../escape.qmmm"}) {
        SCOPED_TRACE(name);
        try {
            // A save reports failure by throwing, unlike a load, which logs and answers false. The
            // line after it is reached only when nothing was thrown.
            minimap.saveQmmm(name);
            ADD_FAILURE() << "saved";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind(std::string("failed to create file '") + name + "': ", 0), 0u)
                << e.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.path().parent_path() / "escape.qmmm"));
}

TEST(MinimapTile, SquaresOfMapTiles)
{
    struct Case
    {
        int groundSpeed;
        bool pathable, walkable;
        MinimapTile tile;
    };
    // Speed is the ground speed divided by 10, rounded up and held to 0 .. 255: 155 gives 16, 2551
    // gives 255 and -20 gives 0. Flags add 1 for seen, 2 for not pathable and 4 for not walkable,
    // so 7 is all three.
    const Case cases[] = {
        {155, true, true, {1, 7, 16}},    {100, true, true, {1, 7, 10}},    {3000, true, true, {1, 7, 255}},
        {2550, false, true, {3, 7, 255}}, {2551, true, false, {5, 7, 255}}, {0, false, false, {7, 7, 0}},
        {-20, true, true, {1, 7, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groundSpeed);
        EXPECT_EQ(MinimapTile::fromMap(7, c.groundSpeed, c.pathable, c.walkable), c.tile);
    }
    // Flags 6 are not pathable plus not walkable, without the seen flag.
    EXPECT_EQ(MinimapTile::dropped(), (MinimapTile{6, 255, 10}));
    EXPECT_EQ(MinimapTile(), (MinimapTile{0, 255, 10}));
}

TEST(MinimapGeometry, TilePointsAndPositionsOfAWidgetRectangle)
{
    Minimap minimap;
    const Position center(1000, 1000, 7);
    struct Case
    {
        Rect rect;
        float scale;
        Position first;
        Point firstPoint;
        Position last;
        Point lastPoint;
        Position atBottomRight;
    };
    // A tile point is the middle of its square. In the second case 24 squares cover 96 of 99
    // pixels and half the remaining 3 is cut to 1, so the first middle is 1 + 2 = 3 and the last 1
    // + 23 * 4 + 2 = 95. The right edge lies past the 24th square, hence 1013 there.
    const Case cases[] = {
        // 100 / 4 = 25 squares across, 99 / 4 rounded up = 25 down.
        {Rect(0, 0, 100, 99), 4.0f, Position(988, 988, 7), Point(2, 2), Position(1012, 1012, 7), Point(98, 98),
         Position(1012, 1012, 7)},
        // 24 squares across, shifted by half of the 3 pixels they miss.
        {Rect(0, 0, 99, 99), 4.0f, Position(989, 988, 7), Point(3, 2), Position(1012, 1012, 7), Point(95, 98),
         Position(1013, 1012, 7)},
        {Rect(10, 20, 100, 99), 2.5f, Position(981, 981, 7), Point(11, 21), Position(1020, 1020, 7), Point(108, 118),
         Position(1020, 1020, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(minimap.getTilePoint(c.first, c.rect, center, c.scale), c.firstPoint);
        EXPECT_EQ(minimap.getTilePoint(c.last, c.rect, center, c.scale), c.lastPoint);
        EXPECT_EQ(minimap.getTilePosition(c.firstPoint, c.rect, center, c.scale), c.first);
        EXPECT_EQ(minimap.getTilePosition(c.lastPoint, c.rect, center, c.scale), c.last);
        // The corner need not lie inside a square: in the second case the first one starts a pixel
        // further right, and the corner still answers it.
        EXPECT_EQ(minimap.getTilePosition(c.rect.topLeft(), c.rect, center, c.scale), c.first);
        EXPECT_EQ(minimap.getTilePosition(c.rect.bottomRight(), c.rect, center, c.scale), c.atBottomRight);
    }
    // Having no answer is a value, not an error: -1,-1 for a position on another floor or a
    // default rectangle, and a default Position the other way round.
    EXPECT_EQ(minimap.getTilePoint(Position(1000, 1000, 6), Rect(0, 0, 100, 99), center, 4.0f), Point(-1, -1));
    EXPECT_EQ(minimap.getTilePoint(center, Rect(), center, 4.0f), Point(-1, -1));
    EXPECT_EQ(minimap.getTilePosition(Point(1, 1), Rect(), center, 4.0f), Position());
}

// The path search's worker and the widget's drawing job read squares while the logic thread
// writes them: a reader sees one whole square or the other, never a mix of the two.
TEST(MinimapThreads, SquaresAreReadWhole)
{
    Minimap minimap;
    minimap.init();
    const Position position(300, 300, 7);
    // Set before the thread starts; otherwise the first reads could find the default square, which
    // would count as mixed.
    minimap.setTile(position, Seen);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 200000; ++i)
            minimap.setTile(position, i % 2 ? Seen : Wall);
        done = true;
    });
    // Mixed reads are counted and judged after the join. Leaving the test early would destroy a
    // thread that is still joinable, which ends the program, and the writer uses these locals by
    // reference.
    int mixed = 0;
    while (!done) {
        const MinimapTile tile = minimap.getTile(position);
        mixed += !(tile == Seen || tile == Wall);
    }
    writer.join();
    EXPECT_EQ(mixed, 0);
}

class MinimapImages : public MinimapFiles
{
protected:
    // Pixels are written as 0xRRGGBBAA and split from the top byte down. The height is the pixel
    // count divided by `width`, so the list must hold whole rows.
    void writePng(const std::string& name, const std::vector<uint32_t>& rgba, uint32_t width)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t pixel : rgba)
            bytes.insert(bytes.end(),
                         {uint8_t(pixel >> 24), uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)});
        m_dir.write(name, save_png(bytes.data(), width, uint32_t(rgba.size()) / width));
    }
};

TEST_F(MinimapImages, OpaquePixelsColourUnseenSquares)
{
    // Row 0: white, the skip colour, a transparent red, #663300; row 1: white again over a seen square.
    writePng("region.png", {0xFFFFFFFF, 0x3300CCFF, 0xFF000000, 0x663300FF, 0xFFFFFFFF, 0, 0, 0}, 4);
    minimap.setTile(Position(100, 201, 7), Wall);
    ASSERT_TRUE(minimap.loadImage("/region.png", Position(100, 200, 7), 0.0f));
    // Colours count six steps of 51 per channel, red * 36 + green * 6 + blue: white is 5 * 36 + 5
    // * 6 + 5 = 215, and #663300 has steps 2, 1, 0. A light factor of 0.0 gives the same white as
    // 1.0 does. Flags and speed keep their defaults.
    EXPECT_EQ(minimap.getTile(Position(100, 200, 7)), (MinimapTile{0, 215, 10}));
    EXPECT_EQ(minimap.getTile(Position(101, 200, 7)), MinimapTile());
    EXPECT_EQ(minimap.getTile(Position(102, 200, 7)), MinimapTile());
    EXPECT_EQ(minimap.getTile(Position(103, 200, 7)), (MinimapTile{0, 2 * 36 + 6, 10}));
    EXPECT_EQ(minimap.getTile(Position(100, 201, 7)), Wall);

    // Half the light: 255 becomes 127, the third step of each channel.
    ASSERT_TRUE(minimap.loadImage("/region.png", Position(100, 300, 7), 0.5f));
    EXPECT_EQ(minimap.getTile(Position(100, 300, 7)).color, 2 * 36 + 2 * 6 + 2);

    // An imported block is saved only once the map touched it.
    Minimap imported;
    imported.init();
    ASSERT_TRUE(imported.loadImage("/region.png", Position(100, 200, 7), 1.0f));
    // Imported colours do not set the seen flag, so the file is just header and end marker.
    EXPECT_EQ(saved(imported), QmmmFile().end().bytes);
}

TEST_F(MinimapImages, PictureBringsInABoundedNumberOfBlocks)
{
    writePng("wide.png", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 3);
    Minimap small(1);
    small.init();
    const size_t mark = logged().size();
    // The pixels fall on x 62, 63 and 64. The first two share the block at 0, the third needs a
    // second one and is refused, but the colours already placed stay.
    EXPECT_FALSE(small.loadImage("/wide.png", Position(62, 0, 7), 1.0f));
    EXPECT_EQ(logged(mark), std::vector<std::string>{"ERROR: failed to load QMMM minimap: more than 1 minimap blocks"});
    EXPECT_EQ(small.getTile(Position(63, 0, 7)).color, 215);
    EXPECT_EQ(small.getTile(Position(64, 0, 7)), MinimapTile());
}

TEST_F(MinimapImages, UnreadablePictureIsAnError)
{
    m_dir.write("broken.png", "not a picture");
    for (const char* name : {"/missing.png", "/broken.png"}) {
        SCOPED_TRACE(name);
        const size_t mark = logged().size();
        EXPECT_FALSE(minimap.loadImage(name, Position(0, 0, 7), 1.0f));
        const std::vector<std::string> lines = logged(mark);
        // Other lines may come before the minimap's own, so only the last is compared. The check
        // for an empty list must stop the test, since back() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), std::string("ERROR: failed to load QMMM minimap: unable to load image '") + name + "'");
    }
}

} // namespace
