/*
 * Tests how sprites are cut out of compressed 384 x 384 sheets. A test writes a sheet file into
 * the fixture's directory and registers its id range with g_spriteAppearances; the first request
 * for an id in that range decodes the sheet, and the sprite's rectangle is copied out of the
 * sheet's pixels. The sheet's loadingState carries the result between callers and threads, and the
 * isLoading flag tells a caller whether a missing image is still on its way. Further tests cover
 * broken files, PNG export and the memory that decoding may take.
 */
#include "game/assets/SpriteAppearances.h"

#include "engine/core/Exception.h"
#include "engine/graphics/Image.h"
#include "tests/game/assets/CatalogueFixture.h"
#include "tools/assets/AssetFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <sys/resource.h>
#include <unistd.h>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace assetfixtures;

class SpriteSheets : public CatalogueFixture
{
protected:
    // The path is the virtual name of the directory "sheets/" that addSheet writes to. The two
    // have to agree, or each sheet would be reported as not found.
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        g_spriteAppearances.setPath("/sheets/");
    }

    // Registers a sheet whose id range is exactly as long as its capacity: type 3 holds 36
    // sprites, so a first id of 1000 gives 1000 to 1035. Nothing is decoded here, so a test can
    // still change the sheet's state or start a log capture before the first request.
    SpriteSheetPtr addSheet(const std::string& file, int spriteType, int firstId, const std::string& contents)
    {
        m_dir.write("sheets/" + file, contents);
        auto sheet = std::make_shared<SpriteSheet>(firstId, firstId + SpriteSheet::getCapacity(spriteType) - 1,
                                                   spriteType, file);
        g_spriteAppearances.addSheet(sheet);
        return sheet;
    }

    static ImagePtr sprite(int id, bool& isLoading) { return g_spriteAppearances.getSpriteImage(id, isLoading); }
    // For tests that look at the image alone; the loading flag is dropped.
    static ImagePtr sprite(int id)
    {
        bool isLoading = false;
        return sprite(id, isLoading);
    }
};

// Four bytes a pixel, row by row from the top: in an image 64 wide, (1, 2) starts at byte (2 * 64
// + 1) * 4 = 516.
Rgba pixelOf(const Image& image, int x, int y)
{
    const uint8_t* p = image.getPixels().data() + (size_t(y) * image.getWidth() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(SpriteSheetSizes, TableColumnsAndCapacities)
{
    struct Case
    {
        int type, width, height, capacity;
    };
    // Capacity is columns times rows of a 384 x 384 sheet: type 12 with 96 x 32 gives 4 * 12 = 48.
    // Types 36 and 1000 lie beyond the table and get the values of type 0.
    const Case cases[] = {{0, 32, 32, 144},  {1, 32, 64, 72},   {2, 64, 32, 72},    {3, 64, 64, 36},
                          {7, 32, 384, 12},  {11, 64, 384, 6},  {12, 96, 32, 48},   {17, 96, 384, 4},
                          {21, 128, 128, 9}, {23, 128, 384, 3}, {28, 192, 192, 4},  {30, 384, 32, 12},
                          {35, 384, 384, 1}, {36, 32, 32, 144}, {1000, 32, 32, 144}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(SpriteSheet::getSpriteSize(c.type), Size(c.width, c.height));
        EXPECT_EQ(SpriteSheet::getCapacity(c.type), c.capacity);
        EXPECT_EQ(SpriteSheet::getColumns(c.type), 384 / c.width);
    }
}

// The fixture's encoder writes what xz itself reads back as raw LZMA1.
TEST(SpriteSheetFixtures, PayloadDecodesWithXz)
{
    testing_support::TempDir dir;
    const std::string bitmap = sheetBitmap(positionColour);
    dir.write("payload", rawLzma(bitmap));
    // Raw LZMA has no header that xz could read, so the dictionary size and lc, lp and pb have to
    // be given here and match the encoder's. The test needs xz on the path.
    const std::string command = "xz -dc --format=raw --lzma1=dict=65536,lc=3,lp=0,pb=2 < '" +
                                (dir / "payload").string() + "' > '" + (dir / "decoded").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Compared inside EXPECT_TRUE, so that a failure does not print two bitmaps of more than half
    // a megabyte each.
    EXPECT_TRUE(dir.read("decoded") == bitmap);
}

TEST_F(SpriteSheets, CutsASpriteFromItsRowAndColumn)
{
    const SpriteSheetPtr sheet = addSheet("big.lzma", 3, 1000, sheetFile(rawLzma(sheetBitmap(positionColour)), 3));
    const ImagePtr image = sprite(1007);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize(), Size(64, 64));
    // Offset 7 of six columns: row 1, column 1, so the 64 lines from byte 64 * 1536 + 256 of the sheet.
    for (int line = 0; line < 64; ++line)
        ASSERT_EQ(0, std::memcmp(image->getPixels().data() + line * 256, sheet->data.get() + (64 + line) * 1536 + 256, 256))
            << line;
    // The byte comparison above only ties the sprite to the decoded sheet. The corners tie it to
    // the colours that went into the file, so a sheet decoded upside down or with swapped channels
    // fails here.
    EXPECT_EQ(pixelOf(*image, 0, 0), positionColour(64, 64));
    EXPECT_EQ(pixelOf(*image, 63, 63), positionColour(127, 127));
    EXPECT_FALSE(image->hasTransparentPixel());
    EXPECT_EQ(sheet->loadingState.load(), SpriteSheet::Loaded);
}

TEST_F(SpriteSheets, MagentaBecomesTransparentAndFiveTransparentPixelsSetTheFlag)
{
    // Sprite 1 (x 0..31): magenta with three alphas and one pixel of alpha 0; sprite 2 (x 32..63):
    // five pixels of alpha 0; sprite 3: a near-magenta pixel.
    addSheet("small.lzma", 0, 1, sheetOf([](int x, int y) -> Rgba {
                 // The alphas are 0, 100 and 200: magenta is replaced whatever its alpha is.
                 if (y == 0 && x < 3)
                     return {255, 0, 255, static_cast<uint8_t>(x * 100)};
                 if (y == 0 && x == 3)
                     return {10, 20, 30, 0};
                 if (y == 1 && x >= 32 && x < 37)
                     return {1, 2, 3, 0};
                 if (y == 0 && x == 64)
                     return {255, 1, 255, 255};
                 return {9, 9, 9, 255};
             }));
    // Three magenta pixels and the one of alpha 0 make four transparent pixels, one short of
    // setting the flag. The pixel that came with alpha 0 keeps its colour; only magenta is cleared
    // to zeros.
    const ImagePtr four = sprite(1);
    ASSERT_TRUE(four);
    EXPECT_EQ(pixelOf(*four, 0, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixelOf(*four, 2, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixelOf(*four, 3, 0), (Rgba{10, 20, 30, 0}));
    EXPECT_FALSE(four->hasTransparentPixel());
    const ImagePtr five = sprite(2);
    ASSERT_TRUE(five);
    EXPECT_TRUE(five->hasTransparentPixel());
    // Sprite 3 starts at x 64. Green 1 instead of 0 is enough to keep the pixel, so the match on
    // magenta is exact.
    EXPECT_EQ(pixelOf(*sprite(3), 0, 0), (Rgba{255, 1, 255, 255}));
}

TEST_F(SpriteSheets, IdsOutsideEverySheetGiveNoImage)
{
    // The sheet covers ids 1 to 144, so 0 and 145 are its direct neighbours. For such ids the flag
    // is not written, and a caller has to set it before the call.
    addSheet("small.lzma", 0, 1, sheetOf(positionColour));
    bool isLoading = true;
    EXPECT_FALSE(sprite(0, isLoading));
    EXPECT_TRUE(isLoading); // untouched
    EXPECT_FALSE(sprite(145, isLoading));
    EXPECT_TRUE(isLoading);

    // A sheet registered beyond its capacity: the id past it is refused with the bounds line.
    g_spriteAppearances.addSheet(std::make_shared<SpriteSheet>(200, 400, 3, "small.lzma"));
    m_dir.write("sheets/small.lzma", sheetOf(positionColour));
    LogCapture log;
    // Type 3 has offsets 0 to 35; 236 - 200 = 36 is the first one that the registered range allows
    // but the sheet cannot hold.
    EXPECT_FALSE(sprite(236));
    EXPECT_EQ(log.take(), "ERROR: Sprite id 236 is out of bounds for sheet small.lzma (offset 36, max 36)\n");
}

// A missing file fails once, with one line, and is no longer reported as loading.
TEST_F(SpriteSheets, MissingFileFailsOnceAndIsNotLoading)
{
    g_spriteAppearances.addSheet(std::make_shared<SpriteSheet>(1, 144, 0, "absent.lzma"));
    LogCapture log;
    bool isLoading = true;
    EXPECT_FALSE(sprite(5, isLoading));
    EXPECT_FALSE(isLoading);
    // Set again so that the second request has to clear it too. That request asks for another id
    // of the same sheet, and the log must still hold a single line.
    isLoading = true;
    EXPECT_FALSE(sprite(6, isLoading));
    EXPECT_FALSE(isLoading);
    EXPECT_EQ(log.take(), "ERROR: Failed to load single sprite sheet 'absent.lzma': file '/sheets/absent.lzma' not found\n");
}

// Each broken sheet fails with its text, leaves the sheet not loaded and is tried again.
TEST_F(SpriteSheets, BrokenSheetsFailWithTheirTextAndAreRetried)
{
    const std::string good = sheetOf(positionColour);
    std::string oversize = sheetBitmap(positionColour);
    oversize.push_back('\0');
    std::string corrupt = good;
    // Two neighbouring bytes in the middle are flipped, which leaves the header readable and lets
    // the failure come from the decompression itself.
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt[corrupt.size() / 2 + 1] ^= 0x55;
    std::string badProperties = good;
    size_t properties = 5;
    // Skips a number of variable length: a byte with its high bit set is followed by another, and
    // the first one without it ends the number. The LZMA properties byte comes right after. It is
    // (pb * 5 + lp) * 9 + lc, so 225 means pb 5, while the largest valid value is 224.
    while (good[properties] & 0x80)
        ++properties;
    badProperties[properties + 1] = static_cast<char>(225); // pb 5: beyond the decoder's range
    std::string farOffset = sheetBitmap(positionColour);
    // Byte 10 begins the bitmap header's offset to the pixels. Moving it to 200 pushes the end of
    // the image beyond the decoded data.
    farOffset[10] = static_cast<char>(200);
    struct Case
    {
        const char* name;
        std::string contents;
        std::string text;
    };
    const Case cases[] = {
        {"header cut", std::string("\0\0\x70\x0A\xFA\x80", 6), "in file '/sheets/s.lzma': read failed"},
        {"oversize", sheetFile(rawLzma(oversize)), "LZMA decompression failed"},
        {"corrupt", corrupt, "LZMA decompression failed"},
        {"properties", badProperties, "failed to initialize lzma raw decoder result: 11"},
        {"offset", sheetFile(rawLzma(farOffset)), "sprite sheet image offset out of bounds"},
        {"short image", sheetFile(rawLzma(std::string(1000, '\0'))), "sprite sheet image offset out of bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses the same ids and file name, so the sheet of the case before, loaded by
        // its retry, has to go first. The path survives unload.
        g_spriteAppearances.unload();
        const SpriteSheetPtr sheet = addSheet("s.lzma", 0, 1, c.contents);
        LogCapture log;
        bool isLoading = true;
        EXPECT_FALSE(sprite(1, isLoading));
        EXPECT_FALSE(isLoading);
        EXPECT_EQ(log.take(), "ERROR: Failed to load single sprite sheet 's.lzma': " + c.text + "\n");
        // Back at NotLoaded, the sheet can be decoded by a later request; the good file written
        // next proves it without a new registration.
        EXPECT_EQ(sheet->loadingState.load(), SpriteSheet::NotLoaded);
        m_dir.write("sheets/s.lzma", good);
        EXPECT_TRUE(sprite(1));
    }
}

TEST_F(SpriteSheets, ASheetBeingDecodedGivesNoImageAndLoading)
{
    const SpriteSheetPtr sheet = addSheet("small.lzma", 0, 1, sheetOf(positionColour));
    // Set by hand, as if another thread were decoding. No thread will ever finish this sheet, so a
    // request that waited would hang the test, and one that decoded would fill the data.
    sheet->loadingState = SpriteSheet::Loading;
    bool isLoading = false;
    EXPECT_FALSE(sprite(1, isLoading));
    EXPECT_TRUE(isLoading);
    EXPECT_FALSE(sheet->data);
}

// Threads released together: each gets the image or, while another decodes, none with isLoading;
// the sheet is decoded once and its pixels stay the ones first published.
TEST_F(SpriteSheets, ThreadsReleasedTogetherDecodeOnce)
{
    const SpriteSheetPtr sheet = addSheet("small.lzma", 0, 1, sheetOf(positionColour));
    constexpr int Threads = 8;
    std::latch start(Threads);
    std::atomic<int> images{0}, waiting{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            bool isLoading = false;
            if (const ImagePtr image = g_spriteAppearances.getSpriteImage(1 + i, isLoading)) {
                ++images;
                // Ids 1 to 8 lie side by side in the first row of twelve, so thread i expects the
                // colour at x = 32 * i.
                if (pixelOf(*image, 0, 0) != positionColour(32 * i, 0))
                    ++wrong;
            } else if (isLoading) {
                ++waiting;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GE(images.load(), 1);
    // No thread may come back with neither an image nor the loading flag, and the one that decodes
    // has its image, hence at least one.
    EXPECT_EQ(images + waiting, Threads);
    EXPECT_EQ(wrong.load(), 0);
    const uint8_t* pixels = sheet->data.get();
    EXPECT_TRUE(sprite(1));
    EXPECT_EQ(sheet->data.get(), pixels);
}

TEST_F(SpriteSheets, ExportsWriteSpriteAndWholeSheetPngs)
{
    addSheet("big.lzma", 3, 1000, sheetOf(positionColour));
    g_spriteAppearances.saveSpriteToFile(1007, "sprite.png");
    g_spriteAppearances.saveSheetToFileBySprite(1007, "sheet.png");
    // Neither 0 nor 5 belongs to a sheet, and such an export must not create a file.
    g_spriteAppearances.saveSheetToFileBySprite(0, "none.png");
    g_spriteAppearances.saveSpriteToFile(5, "none.png");
    const ImagePtr spritePng = Image::load("/sprite.png");
    const ImagePtr sheetPng = Image::load("/sheet.png");
    ASSERT_TRUE(spritePng && sheetPng);
    EXPECT_EQ(spritePng->getSize(), Size(64, 64));
    EXPECT_EQ(sheetPng->getSize(), Size(384, 384));
    EXPECT_EQ(pixelOf(*sheetPng, 200, 300), positionColour(200, 300));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "none.png"));
    // Only into the write directory.
    EXPECT_THROW(g_spriteAppearances.saveSheetToFileBySprite(1007, "../outside.png"), stdext::exception);
    EXPECT_FALSE(std::filesystem::exists(m_dir.path().parent_path() / "outside.png"));
}

// Decodes `file` with 256 MiB more address space than the process holds: 0 when the pixels came out.
[[noreturn]] void decodeWithinBoundedMemory(const std::string& file)
{
    // The first field of statm is the size of the whole address space in pages. The limit is that
    // size in bytes plus 256 MiB, far below the 4 GiB that the header asks for.
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    const rlim_t limit = pages * size_t(sysconf(_SC_PAGESIZE)) + (size_t(256) << 20);
    const rlimit bound{limit, limit};
    setrlimit(RLIMIT_AS, &bound);
    try {
        const auto pixels = SpriteAppearances::decodeSheet(file, "/huge.lzma");
        // Leaves without running destructors or exit handlers, which might need memory under the
        // limit. Code 2 means wrong pixels, 1 an exception such as std::bad_alloc.
        std::_Exit(pixels[4 * 33] == 33 ? 0 : 2);
    } catch (const std::exception&) {
        std::_Exit(1);
    }
}

// A header asking for a 4 GiB dictionary gets none larger than the image.
TEST(SpriteSheetDecoder, AHugeDictionarySizeIsNotAllocated)
{
    const std::string file = sheetFile(rawLzma(sheetBitmap(positionColour)), 0, 0xFFFFFFFFu);
    // EXPECT_EXIT runs the call in a child process, so the lowered limit does not reach the other
    // tests.
    EXPECT_EXIT(decodeWithinBoundedMemory(file), testing::ExitedWithCode(0), "");
}

} // namespace
