/*
 * Checks the pixel operations of Image, its PNG decoding and its reading and writing of files. The
 * in-memory tests build tiny images from literal bytes and compare whole pixel buffers, so a
 * changed rounding or clipping rule shows up as a different byte. The decoding test assembles PNG
 * files chunk by chunk to control the zero bytes in them. The file test goes through PhysicsFS,
 * which the fixture points at one temporary directory for both reading and writing.
 */
#include "engine/graphics/Image.h"

#include "engine/core/Color.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/core/Point.h"
#include "engine/graphics/ApngCodec.h"
#include "engine/resources/ResourceManager.h"
#include "tests/engine/graphics/PngFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

// The constructor gets a bare pointer and no length, so pixels must hold at least width * height *
// 4 bytes, row after row from the top.
ImagePtr rgba(int width, int height, std::vector<uint8_t> pixels)
{
    return std::make_shared<Image>(Size(width, height), 4, pixels.data());
}

// The global resource manager over a temporary directory that is also the write directory.
class ImageFilesTest : public testing::Test
{
protected:
    // PhysicsFS has to be initialised before the other two calls. Mounting the write directory at
    // the root lets a test load what it has just saved under the same path.
    void SetUp() override
    {
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(PHYSFS_setWriteDir(m_dir.path().c_str()));
        ASSERT_TRUE(PHYSFS_mount(m_dir.path().c_str(), "/", 1));
    }
    void TearDown() override { PHYSFS_deinit(); }

    // As a member it outlives TearDown(), so PhysicsFS is shut down while the directory object
    // still exists.
    testing_support::TempDir m_dir;
};

} // namespace

TEST(Image, NewImageIsZeroedAndMipmapsHalveDroppingOddEdges)
{
    // Null data asks for zeroed pixels: 2 x 2 x 4 = 16 bytes.
    EXPECT_EQ(Image(Size(2, 2), 4, nullptr).getPixels(), std::vector<uint8_t>(16, 0));

    Image square(Size(4, 4), 4, nullptr);
    EXPECT_TRUE(square.nextMipmap());
    EXPECT_EQ(square.getSize(), Size(2, 2));
    EXPECT_TRUE(square.nextMipmap());
    EXPECT_EQ(square.getSize(), Size(1, 1));
    // A 1 x 1 image has no smaller level, and false is what ends a loop over the levels.
    EXPECT_FALSE(square.nextMipmap());

    Image odd(Size(5, 3), 4, nullptr);
    EXPECT_TRUE(odd.nextMipmap());
    // Halves are rounded down: 5 / 2 = 2 and 3 / 2 = 1, leaving 2 x 1 x 4 = 8 bytes.
    EXPECT_EQ(odd.getSize(), Size(2, 1));
    EXPECT_EQ(odd.getPixels().size(), 8u);

    // Three opaque reds of 30, 60, 90 and a clear pixel: red 60, alpha 765 / 4.
    auto block = rgba(2, 2, {30, 0, 0, 255, 60, 0, 0, 255, 90, 0, 0, 255, 200, 200, 200, 0});
    // The clear pixel counts for alpha but not for colour: (30 + 60 + 90) / 3 = 60, where
    // including its 200 would give 95.
    EXPECT_TRUE(block->nextMipmap());
    EXPECT_EQ(block->getPixels(), (std::vector<uint8_t>{60, 0, 0, 191}));
    auto faint = rgba(2, 2, {100, 100, 100, 15, 100, 100, 100, 1, 100, 100, 100, 0, 100, 100, 100, 15});
    // The alphas add up to 31, a quarter of which is 7, yet the result is wholly clear: pixels
    // this faint leave neither colour nor alpha.
    EXPECT_TRUE(faint->nextMipmap());
    EXPECT_EQ(faint->getPixels(), (std::vector<uint8_t>{0, 0, 0, 0}));
    // One side of one pixel: pairs along the other side.
    auto strip = rgba(2, 1, {10, 20, 30, 255, 30, 40, 50, 255});
    // The two pixels average per channel: (10 + 30) / 2 = 20, (20 + 40) / 2 = 30, (30 + 50) / 2 =
    // 40.
    EXPECT_TRUE(strip->nextMipmap());
    EXPECT_EQ(strip->getPixels(), (std::vector<uint8_t>{20, 30, 40, 255}));
}

TEST(Image, BlitCopiesOpaquePixelsInsideAndMaskKeepsExactColour)
{
    Image target(Size(4, 4), 4, nullptr);
    // Only the source's top left pixel falls inside the target. It lands at byte (3 * 4 + 3) * 4 =
    // 60, which is where the expected bytes start.
    target.blit(Point(3, 3), rgba(2, 2, {1, 2, 3, 4, 5, 6, 7, 0, 9, 9, 9, 9, 9, 9, 9, 9}));
    std::vector<uint8_t> expected(64, 0);
    expected[60] = 1, expected[61] = 2, expected[62] = 3, expected[63] = 4;
    EXPECT_EQ(target.getPixels(), expected);
    // A null source is accepted and changes nothing.
    target.blit(Point(0, 0), nullptr);
    EXPECT_EQ(target.getPixels(), expected);
    // Negative positions are clipped too.
    target.blit(Point(-1, -1), rgba(2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7}));
    // At -1, -1 only the source's bottom right pixel is inside, and it lands on the target's first
    // pixel.
    EXPECT_EQ(std::vector<uint8_t>(target.getPixels().begin(), target.getPixels().begin() + 4),
              (std::vector<uint8_t>{7, 7, 7, 7}));

    // Only the first pixel is the exact mask colour; the second is off by one in red, the third by
    // one in alpha.
    auto mask = rgba(3, 1, {255, 255, 0, 255, 254, 255, 0, 255, 255, 255, 0, 254});
    // Masking straight into a target writes what blitting the masked copy writes: the exact colour
    // becomes the inside colour, the other pixels leave the target as it was; clipped like a blit.
    Image masked(Size(3, 2), 4, std::vector<uint8_t>(24, 5).data());
    masked.blitMasked(Point(0, 1), *mask, Color(255, 255, 0, 255), Color::white);
    // The mask is one row high, so at y = -1 none of it reaches the target.
    masked.blitMasked(Point(2, -1), *mask, Color(255, 255, 0, 255), Color::white);
    // Here the matching pixel turns clear, and clear pixels are not copied, so the target keeps
    // its fives.
    masked.blitMasked(Point(1, 0), *mask, Color(255, 255, 0, 255), Color::alpha);
    std::vector<uint8_t> maskedExpected(24, 5);
    // Of the three calls only the first leaves a trace: its matching pixel at (0, 1) starts at
    // byte (1 * 3 + 0) * 4 = 12.
    std::fill_n(maskedExpected.begin() + 12, 4, uint8_t(255));
    EXPECT_EQ(masked.getPixels(), maskedExpected);

    // Over pixels with content only a clear source pixel leaves them; any other alpha, however faint,
    // replaces them whole, unblended.
    const struct
    {
        const char* name;
        std::vector<uint8_t> source, result;
    } overContent[] = {
        {"clear with colour", {9, 8, 7, 0}, {50, 60, 70, 80}},
        {"clear black", {0, 0, 0, 0}, {50, 60, 70, 80}},
        {"faintest", {1, 2, 3, 1}, {1, 2, 3, 1}},
        {"half", {4, 5, 6, 128}, {4, 5, 6, 128}},
        {"opaque black", {0, 0, 0, 255}, {0, 0, 0, 255}},
    };
    for (const auto& row : overContent) {
        SCOPED_TRACE(row.name);
        Image lower(Size(1, 1), 4, std::vector<uint8_t>{50, 60, 70, 80}.data());
        lower.blit(Point(0, 0), rgba(1, 1, row.source));
        EXPECT_EQ(lower.getPixels(), row.result);
    }

    // This rewrites the mask in place, so it has to come after the blitMasked() calls that need
    // the original colours. Pixels that do not match get the outside colour.
    mask->overwriteMask(Color(255, 255, 0, 255), Color::white, Color::alpha);
    EXPECT_EQ(mask->getPixels(), (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Image, LoadPngMarksFourZeroBytesAsTransparent)
{
    using namespace png_files;
    // The row is one filter byte, 0 for none, followed by two RGB pixels of 8 bits a channel.
    auto rgb = [](std::string row) {
        return signature() + ihdr(2, 1, 8, 2) + chunk("IDAT", deflated(row)) + chunk("IEND", "");
    };
    // The length is passed because the literal contains zero bytes and would otherwise end at the
    // first. After the filter byte the pixels are (0, 5, 0) and (0, 0, 7): four zeros, enough for
    // the mark although both pixels are opaque.
    const std::string dark = rgb(std::string("\0\0\5\0\0\0\7", 7));
    ImagePtr image = Image::loadPNG(dark.data(), dark.size());
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->hasTransparentPixel());
    EXPECT_EQ(image->getBpp(), 4);
    EXPECT_EQ(image->getPixels(), (std::vector<uint8_t>{0, 5, 0, 255, 0, 0, 7, 255}));
    const std::string bright = rgb(std::string("\0\1\2\3\4\5\6", 7));
    image = Image::loadPNG(bright.data(), bright.size());
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->hasTransparentPixel());

    // Zero bytes count in any channel of any pixel, and it takes four of them.
    const struct
    {
        const char* name;
        int colorType;
        std::vector<uint8_t> pixels;
        bool flagged;
    } zeros[] = {
        {"three: an opaque black pixel", 2, {0, 0, 0, 4, 5, 6}, false},
        {"one: the alpha of a coloured pixel", 6, {5, 6, 7, 0, 1, 2, 3, 4}, false},
        {"four: black with alpha, then a clear alpha", 6, {0, 0, 0, 9, 1, 2, 3, 0}, true},
        {"four: clear alphas under colour", 6, {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 4, 4, 4, 0}, true},
    };
    for (const auto& row : zeros) {
        SCOPED_TRACE(row.name);
        const int channels = row.colorType == 6 ? 4 : 3;
        // The width follows from the data: 6 bytes of RGB give 2 pixels, 16 bytes of RGBA give 4.
        // The leading zero byte is the row's filter and does not count towards the four.
        const std::string file = signature() + ihdr(uint32_t(row.pixels.size()) / channels, 1, 8, row.colorType) +
                                 chunk("IDAT", deflated('\0' + std::string(row.pixels.begin(), row.pixels.end()))) +
                                 chunk("IEND", "");
        image = Image::loadPNG(file.data(), file.size());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->hasTransparentPixel(), row.flagged);
    }

    EXPECT_FALSE(Image::loadPNG("not a png", 9));
    // The cut falls in the closing chunk, after the complete pixel data, and the file is still
    // refused.
    const std::string broken = bright.substr(0, bright.size() - 3);
    EXPECT_FALSE(Image::loadPNG(broken.data(), broken.size()));
    EXPECT_TRUE(
        testing_support::loggedTexts(g_logger).back().ends_with("unable to decode PNG data: truncated PNG data"));
}

TEST_F(ImageFilesTest, SavesLoadsAndReportsFileErrors)
{
    auto image = rgba(2, 1, {1, 2, 3, 4, 250, 251, 252, 253});
    image->savePNG("/saved.png");
    // Loading without the extension finds the .png file.
    ImagePtr loaded = Image::load("/saved");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getPixels(), image->getPixels());

    try {
        image->savePNG("/missing/dir/x.png");
        // Reaching this line means nothing was thrown; the catch below is used instead of
        // EXPECT_THROW so that the message can be compared.
        FAIL() << "no error";
    } catch (const stdext::exception& e) {
        // The reason the file could not be made follows the message.
        EXPECT_STREQ(e.what(), "failed to open file '/missing/dir/x.png' for write: failed to create file "
                               "'/missing/dir/x.png': not found");
    }

    // An image the writer cannot encode leaves no file behind.
    Image grey(Size(2, 2), 1, nullptr);
    EXPECT_THROW(grey.savePNG("/grey.png"), stdext::exception);
    // Looks at the disk directly, since a failed load would not tell a missing file from an empty
    // one.
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "grey.png"));

    EXPECT_FALSE(Image::load("/absent.png"));
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // load. The file stops after its header chunk.
    std::ofstream(m_dir.path() / "cut.png", std::ios::binary) << png_files::signature() << png_files::ihdr(1, 1, 8, 6);
    EXPECT_FALSE(Image::load("/cut.png"));
    const auto lines = testing_support::loggedTexts(g_logger);
    // Keeps the index size() - 2 below from wrapping around on a shorter log.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines.back().ends_with("unable to load image '/cut.png': truncated PNG data")) << lines.back();
    EXPECT_NE(lines[lines.size() - 2].find("unable to load image '/absent.png': "), std::string::npos)
        << lines[lines.size() - 2];
}
