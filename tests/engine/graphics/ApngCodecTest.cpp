#include "engine/graphics/ApngCodec.h"

#include "engine/core/Exception.h"
#include "tests/engine/graphics/PngFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

using namespace png_files;

namespace {

apng_data decode(const std::string& file)
{
    apng_data out;
    EXPECT_EQ(load_apng(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &out), 0);
    return out;
}

std::string decodeError(const std::string& file)
{
    apng_data out;
    try {
        load_apng(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &out);
    } catch (const stdext::exception& e) {
        return e.what();
    }
    return "no error";
}

std::vector<uint8_t> pixel(const apng_data& data, uint32_t frame, uint32_t x, uint32_t y)
{
    auto at = data.pixels.begin() + ((size_t(frame) * data.height + y) * data.width + x) * 4;
    return {at, at + 4};
}

std::string rgbaRow(std::initializer_list<uint8_t> bytes)
{
    return std::string(1, '\0') + std::string(bytes.begin(), bytes.end());
}

// Any bytes are a valid filtered image: random rows, each with a random filter type (the first rows of the
// image and of each interlacing pass included), sized for the given pixel form.
std::string randomFilteredRows(uint32_t width, uint32_t height, uint32_t bitsPerPixel, bool interlaced,
                               std::mt19937& random)
{
    struct Pass
    {
        uint32_t x0, y0, dx, dy;
    };
    const std::vector<Pass> passes =
        interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                   : std::vector<Pass>{{0, 0, 1, 1}};
    std::string rows;
    for (const Pass& pass : passes) {
        const uint32_t pw = width > pass.x0 ? (width - pass.x0 + pass.dx - 1) / pass.dx : 0;
        const uint32_t ph = height > pass.y0 ? (height - pass.y0 + pass.dy - 1) / pass.dy : 0;
        if (pw == 0)
            continue;
        for (uint32_t j = 0; j < ph; ++j) {
            rows += char(random() % 5);
            for (size_t i = 0; i < (size_t(pw) * bitsPerPixel + 7) / 8; ++i)
                rows += char(random());
        }
    }
    return rows;
}

} // namespace

// Every colour type and bit depth, with and without interlacing and transparency, decodes to
// what libpng makes of the same file.
TEST(ApngCodec, MatchesLibpngOnEveryColourTypeDepthAndInterlacing)
{
    struct Form
    {
        int colorType;
        std::vector<int> depths;
    };
    const std::vector<Form> forms = {
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    uint32_t seed = 1;
    for (const Form& form : forms)
        for (int depth : form.depths)
            for (bool interlaced : {false, true})
                for (bool transparency : {false, true}) {
                    if (transparency && (form.colorType == 4 || form.colorType == 6))
                        continue;
                    for (auto [width, height] : {std::pair{1u, 1u}, {13u, 7u}, {33u, 17u}}) {
                        LibpngSpec spec{width,       height,     form.colorType,
                                        depth,       interlaced, form.colorType == 3 ? std::min(1 << depth, 200) : 0,
                                        transparency};
                        SCOPED_TRACE(::testing::Message()
                                     << "type " << form.colorType << " depth " << depth << " interlaced " << interlaced
                                     << " tRNS " << transparency << " " << width << "x" << height);
                        const std::string file = writeWithLibpng(spec, seed++);
                        const apng_data data = decode(file);
                        EXPECT_EQ(data.width, width);
                        EXPECT_EQ(data.height, height);
                        EXPECT_EQ(data.frames, 1u);
                        EXPECT_EQ(data.plays, 0u);
                        EXPECT_TRUE(data.delays.empty());
                        EXPECT_EQ(data.pixels, readWithLibpng(file));
                    }
                }
}

// Every filter type on every pixel size, on first rows too, restores as libpng restores it; the large
// images span several IDAT chunks and many inflated blocks, with rows straddling the blocks.
TEST(ApngCodec, RestoresEveryFilterOnEveryPixelSizeAsLibpng)
{
    const std::vector<std::pair<int, int>> forms = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16},
                                                    {3, 1}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    std::mt19937 random(99);
    std::string palette;
    for (int i = 0; i < 768; ++i)
        palette += char(random());
    for (auto [colorType, depth] : forms)
        for (bool interlaced : {false, true})
            for (auto [width, height] : {std::pair{1u, 1u}, {5u, 3u}, {301u, 120u}}) {
                SCOPED_TRACE(::testing::Message() << "type " << colorType << " depth " << depth << " interlaced "
                                                  << interlaced << " " << width << "x" << height);
                const uint32_t channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
                const std::string compressed =
                    deflated(randomFilteredRows(width, height, channels * depth, interlaced, random));
                std::string file = signature() + ihdr(width, height, depth, colorType, interlaced ? 1 : 0);
                if (colorType == 3) {
                    const size_t entries = size_t(1) << depth;
                    file += chunk("PLTE", palette.substr(0, entries * 3)) +
                            chunk("tRNS", palette.substr(0, std::max<size_t>(entries / 2, 1)));
                }
                for (size_t at = 0; at < compressed.size(); at += 5000)
                    file += chunk("IDAT", compressed.substr(at, 5000));
                file += chunk("IEND", "");
                EXPECT_EQ(decode(file).pixels, readWithLibpng(file));
            }
}

TEST(ApngCodec, GreyTransparencyAndShortPalettes)
{
    // Depth 2, transparent grey 3: one row of samples 3 and 1.
    std::string grey = signature() + ihdr(2, 1, 2, 0) + chunk("tRNS", std::string("\0\3", 2)) +
                       chunk("IDAT", deflated(std::string("\0\xd0", 2))) + chunk("IEND", "");
    apng_data data = decode(grey);
    EXPECT_EQ(pixel(data, 0, 0, 0), (std::vector<uint8_t>{255, 255, 255, 0}));
    EXPECT_EQ(pixel(data, 0, 1, 0), (std::vector<uint8_t>{85, 85, 85, 255}));

    // A two-entry palette: index 5 falls back to the grey ramp, with the alpha tRNS gives it.
    std::string palette = signature() + ihdr(2, 1, 8, 3) + chunk("PLTE", std::string("\1\2\3\4\5\6", 6));
    std::string rows = deflated(std::string("\0\5\1", 3));
    data = decode(palette + chunk("IDAT", rows) + chunk("IEND", ""));
    EXPECT_EQ(pixel(data, 0, 0, 0), (std::vector<uint8_t>{5, 5, 5, 255}));
    EXPECT_EQ(pixel(data, 0, 1, 0), (std::vector<uint8_t>{4, 5, 6, 255}));
    data = decode(palette + chunk("tRNS", std::string("\xff\xff\xff\xff\xff\x40", 6)) + chunk("IDAT", rows) +
                  chunk("IEND", ""));
    EXPECT_EQ(pixel(data, 0, 0, 0), (std::vector<uint8_t>{5, 5, 5, 0x40}));

    // A text chunk is skipped.
    data = decode(signature() + ihdr(1, 1, 8, 6) + chunk("tEXt", "Comment\0x") +
                  chunk("IDAT", deflated(rgbaRow({1, 2, 3, 4}))) + chunk("IEND", ""));
    EXPECT_EQ(pixel(data, 0, 0, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(ApngCodec, AnimationDelaysBlendingAndDisposal)
{
    // Frame 2 blends a half-transparent pixel over the opaque one frame 1 left; frame 1 has
    // dispose PREVIOUS, which acts as BACKGROUND on a first frame, so frame 2's right pixel is clear.
    const std::vector<Frame> frames = {
        {2, 1, 0, 0, 1, 10, 2, 1, rgbaRow({200, 100, 50, 255, 9, 9, 9, 255})},
        {1, 1, 0, 0, 1, 0, 0, 1, rgbaRow({10, 20, 30, 128})},
        {1, 1, 1, 0, 0, 0, 0, 0, rgbaRow({7, 7, 7, 7})},
    };
    apng_data data = decode(rgbaAnimation(2, 1, frames));
    ASSERT_EQ(data.frames, 3u);
    EXPECT_EQ(data.delays, (std::vector<uint16_t>{100, 10, 0}));
    EXPECT_EQ(pixel(data, 0, 0, 0), (std::vector<uint8_t>{200, 100, 50, 255}));
    // Disposed to background: frame 2 starts from (0, 0, 0, 0) and its pixel is written as it is.
    EXPECT_EQ(pixel(data, 1, 0, 0), (std::vector<uint8_t>{10, 20, 30, 128}));
    EXPECT_EQ(pixel(data, 1, 1, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(data, 2, 0, 0), (std::vector<uint8_t>{10, 20, 30, 128}));
    EXPECT_EQ(pixel(data, 2, 1, 0), (std::vector<uint8_t>{7, 7, 7, 7}));

    // OVER onto an opaque pixel: alpha 255, colour (s*128*255 + d*255*127) / 65025.
    const std::vector<Frame> over = {
        {1, 1, 0, 0, 1, 10, 0, 0, rgbaRow({200, 100, 50, 255})},
        {1, 1, 0, 0, 1, 10, 0, 1, rgbaRow({10, 20, 30, 128})},
    };
    data = decode(rgbaAnimation(1, 1, over));
    auto blended = [](unsigned s, unsigned d) { return uint8_t((s * 128 * 255 + d * 255 * 127) / 65025); };
    EXPECT_EQ(pixel(data, 1, 0, 0), (std::vector<uint8_t>{blended(10, 200), blended(20, 100), blended(30, 50), 255}));

    // A default image outside the animation is not a frame; the first frame covers the top half only.
    const std::vector<Frame> top = {{1, 1, 0, 0, 1, 10, 0, 0, rgbaRow({1, 1, 1, 255})},
                                    {1, 2, 0, 0, 1, 10, 0, 0, rgbaRow({2, 2, 2, 255}) + rgbaRow({3, 3, 3, 255})}};
    data = decode(rgbaAnimation(1, 2, top, rgbaRow({9, 9, 9, 255}) + rgbaRow({9, 9, 9, 255})));
    ASSERT_EQ(data.frames, 2u);
    EXPECT_EQ(pixel(data, 0, 0, 0), (std::vector<uint8_t>{1, 1, 1, 255}));
    EXPECT_EQ(pixel(data, 0, 0, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(data, 1, 0, 1), (std::vector<uint8_t>{3, 3, 3, 255}));

    // Frame 2 starts from what frame 1's dispose leaves of its left pixel, and lays its right pixel over
    // frame 1's with its own blend: dispose values above PREVIOUS act as NONE, blend values above OVER
    // as OVER.
    const std::vector<uint8_t> over2 = {blended(10, 2), blended(20, 2), blended(30, 2), 255};
    const struct
    {
        uint8_t dispose, blend;
        std::vector<uint8_t> left, right;
    } controls[] = {
        {0, 0, {3, 3, 3, 255}, {10, 20, 30, 128}},
        {1, 1, {0, 0, 0, 0}, over2},
        {2, 0, {1, 1, 1, 255}, {10, 20, 30, 128}},
        {3, 2, {3, 3, 3, 255}, over2},
        {255, 255, {3, 3, 3, 255}, over2},
    };
    for (const auto& row : controls) {
        SCOPED_TRACE(::testing::Message() << "dispose " << int(row.dispose) << " blend " << int(row.blend));
        const std::vector<Frame> layers = {
            {2, 1, 0, 0, 1, 10, 0, 0, rgbaRow({1, 1, 1, 255, 2, 2, 2, 255})},
            {1, 1, 0, 0, 1, 10, row.dispose, 0, rgbaRow({3, 3, 3, 255})},
            {1, 1, 1, 0, 1, 10, 0, row.blend, rgbaRow({10, 20, 30, 128})},
        };
        data = decode(rgbaAnimation(2, 1, layers));
        ASSERT_EQ(data.frames, 3u);
        EXPECT_EQ(pixel(data, 2, 0, 0), row.left);
        EXPECT_EQ(pixel(data, 2, 1, 0), row.right);
    }
}

// A frame disposed to PREVIOUS hands on the start it was given, cleared rectangle included; pixels of
// every interlacing pass blend over the canvas at their own places.
TEST(ApngCodec, ComposesPreviousDisposalChainsAndInterlacedBlending)
{
    const std::vector<Frame> chain = {
        {2, 1, 0, 0, 1, 10, 0, 0, rgbaRow({1, 1, 1, 255, 2, 2, 2, 255})},
        {1, 1, 0, 0, 1, 10, 1, 0, rgbaRow({3, 3, 3, 255})},
        {1, 1, 1, 0, 1, 10, 2, 0, rgbaRow({4, 4, 4, 255})},
        {1, 1, 1, 0, 1, 10, 0, 1, rgbaRow({10, 20, 30, 128})},
    };
    apng_data data = decode(rgbaAnimation(2, 1, chain));
    ASSERT_EQ(data.frames, 4u);
    auto blended = [](unsigned s, unsigned d) { return uint8_t((s * 128 * 255 + d * 255 * 127) / 65025); };
    EXPECT_EQ(pixel(data, 1, 0, 0), (std::vector<uint8_t>{3, 3, 3, 255}));
    EXPECT_EQ(pixel(data, 2, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(data, 2, 1, 0), (std::vector<uint8_t>{4, 4, 4, 255}));
    EXPECT_EQ(pixel(data, 3, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(data, 3, 1, 0), (std::vector<uint8_t>{blended(10, 2), blended(20, 2), blended(30, 2), 255}));

    // 2x2 interlaced: pass 1 holds (0, 0), pass 6 (1, 0), pass 7 the second row.
    const std::vector<Frame> passes = {
        {2, 2, 0, 0, 1, 10, 0, 0,
         rgbaRow({1, 1, 1, 255}) + rgbaRow({2, 2, 2, 255}) + rgbaRow({3, 3, 3, 255, 4, 4, 4, 255})},
        {2, 2, 0, 0, 1, 10, 0, 1,
         rgbaRow({9, 9, 9, 0}) + rgbaRow({10, 20, 30, 128}) + rgbaRow({7, 7, 7, 255, 40, 50, 60, 128})},
    };
    std::string file = rgbaAnimation(2, 2, passes);
    file.replace(8, 25, ihdr(2, 2, 8, 6, 1));
    data = decode(file);
    ASSERT_EQ(data.frames, 2u);
    EXPECT_EQ(pixel(data, 0, 1, 0), (std::vector<uint8_t>{2, 2, 2, 255}));
    EXPECT_EQ(pixel(data, 1, 0, 0), (std::vector<uint8_t>{1, 1, 1, 255}));
    EXPECT_EQ(pixel(data, 1, 1, 0), (std::vector<uint8_t>{blended(10, 2), blended(20, 2), blended(30, 2), 255}));
    EXPECT_EQ(pixel(data, 1, 0, 1), (std::vector<uint8_t>{7, 7, 7, 255}));
    EXPECT_EQ(pixel(data, 1, 1, 1), (std::vector<uint8_t>{blended(40, 4), blended(50, 4), blended(60, 4), 255}));
}

// Every broken file is refused with its own message; none crashes or allocates its claimed size.
TEST(ApngCodec, RefusesBrokenFilesWithClearErrors)
{
    const std::string head = signature() + ihdr(2, 2, 8, 6);
    const std::string idat =
        chunk("IDAT", deflated(rgbaRow({1, 2, 3, 4, 5, 6, 7, 8}) + rgbaRow({1, 2, 3, 4, 5, 6, 7, 8})));
    const std::string good = head + idat + chunk("IEND", "");
    std::string badCrc = good;
    badCrc[head.size() + 10] ^= 1;
    std::string badRows = deflated(std::string("\x07", 1) + std::string(8, 'a') + rgbaRow({1, 2, 3, 4, 5, 6, 7, 8}));
    // A bad check value after the rows, once in the last IDAT, once in an IDAT of its own; the wide image's
    // rows come out of several inflated blocks, its bad filter type in the first.
    std::string damagedCheck = deflated(rgbaRow({1, 2, 3, 4, 5, 6, 7, 8}) + rgbaRow({1, 2, 3, 4, 5, 6, 7, 8}));
    damagedCheck.back() ^= 1;
    std::string wideRows = deflated(std::string(1, '\x07') + std::string(65536, '\0') + std::string(65537 * 2, '\0'));
    wideRows.back() ^= 1;
    const std::vector<Frame> one = {
        {2, 2, 0, 0, 1, 10, 0, 0, rgbaRow({1, 2, 3, 4, 5, 6, 7, 8}) + rgbaRow({1, 2, 3, 4, 5, 6, 7, 8})}};
    std::string outside = rgbaAnimation(2, 2, one);
    outside.replace(outside.find("fcTL") - 4, 38, fcTL(0, {3, 2, 0, 0, 1, 10, 0, 0, ""}));

    const std::vector<std::pair<std::string, std::string>> cases = {
        {good.substr(0, good.size() - 5), "truncated PNG data"},
        {good.substr(0, head.size() + 20), "truncated PNG data"},
        {head + idat, "truncated PNG data"},
        {badCrc, "bad CRC in chunk 'IDAT'"},
        {head + idat + chunk("PLTE", "abc") + chunk("IEND", ""), "chunk 'PLTE' out of order"},
        {head + idat + chunk("tEXt", "x") + idat + chunk("IEND", ""), "chunk 'IDAT' out of order"},
        {head + idat + chunk("acTL", be32(1) + be32(0)) + chunk("IEND", ""), "chunk 'acTL' out of order"},
        {head + idat + chunk("IHDR", "0123456789abc") + chunk("IEND", ""), "chunk 'IHDR' out of order"},
        {head + chunk("IEND", ""), "frame without image data"},
        {head + chunk("IDA1", "") + idat + chunk("IEND", ""), "damaged chunk type"},
        {head + chunk("IDAT", "garbage!") + chunk("IEND", ""), "damaged image data"},
        {head + chunk("IDAT", deflated(rgbaRow({1, 2, 3, 4, 5, 6, 7, 8}))) + chunk("IEND", ""), "image data end early"},
        {head + chunk("IDAT", badRows) + chunk("IEND", ""), "bad row filter type 7"},
        {head + chunk("IDAT", damagedCheck) + chunk("IEND", ""), "damaged image data"},
        {head + chunk("IDAT", damagedCheck.substr(0, damagedCheck.size() - 4)) +
             chunk("IDAT", damagedCheck.substr(damagedCheck.size() - 4)) + chunk("IEND", ""),
         "damaged image data"},
        // Damaged data are reported before a bad filter type found in them.
        {signature() + ihdr(16384, 3, 8, 6) + chunk("IDAT", wideRows) + chunk("IEND", ""), "damaged image data"},
        {signature() + ihdr(16385, 1, 8, 6) + idat + chunk("IEND", ""),
         "image of 16385x1 pixels exceeds the size limit"},
        {signature() + ihdr(16384, 16384, 8, 6) + idat + chunk("IEND", ""),
         "image of 16384x16384 pixels exceeds the size limit"},
        {signature() + ihdr(0, 1, 8, 6) + idat + chunk("IEND", ""), "image of 0x1 pixels is empty"},
        {signature() + ihdr(5, 0, 8, 6) + idat + chunk("IEND", ""), "image of 5x0 pixels is empty"},
        {signature() + ihdr(1, 1, 3, 2) + idat + chunk("IEND", ""),
         "unsupported PNG header (colour type 2, bit depth 3, methods 0/0/0)"},
        {head + chunk("acTL", be32(4097) + be32(0)) + idat + chunk("IEND", ""),
         "animation of 4097 frames exceeds the limit"},
        {signature() + ihdr(8000, 8000, 8, 6) + chunk("acTL", be32(3) + be32(0)) + idat + chunk("IEND", ""),
         "animation of 3 frames exceeds the limit"},
        {outside, "frame rectangle outside the canvas"},
        {signature() + ihdr(8000, 8000, 8, 6) + idat + chunk("IEND", ""), "image data end early"},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(decodeError(file), message);
    }

    // Not a PNG at all: -1 and no exception.
    for (const std::string& file :
         {std::string("GIF89a"), signature(), signature() + chunk("IDAT", "") + ihdr(1, 1, 8, 6)}) {
        apng_data out;
        EXPECT_EQ(load_apng(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &out), -1);
    }
}

TEST(ApngCodec, AnimationControlWithNoFramesReadsAsStillImage)
{
    const std::string file = signature() + ihdr(1, 1, 8, 6) + chunk("acTL", be32(0) + be32(0)) +
                             fcTL(0, {1, 1, 0, 0, 1, 10, 0, 0, ""}) + chunk("IDAT", deflated(rgbaRow({1, 2, 3, 4}))) +
                             chunk("fdAT", be32(1) + deflated(rgbaRow({5, 6, 7, 8}))) + chunk("IEND", "");
    const apng_data data = decode(file);
    EXPECT_EQ(data.frames, 1u);
    EXPECT_TRUE(data.delays.empty());
    EXPECT_EQ(data.pixels, (std::vector<uint8_t>{1, 2, 3, 4}));

    // Fewer frames than announced: the count is what was composed, never unwritten canvases.
    std::string announced = rgbaAnimation(1, 1, {{1, 1, 0, 0, 1, 10, 0, 0, rgbaRow({1, 2, 3, 4})}});
    announced.replace(announced.find("acTL") - 4, 20, chunk("acTL", be32(5) + be32(0)));
    const apng_data fewer = decode(announced);
    EXPECT_EQ(fewer.frames, 1u);
    EXPECT_EQ(fewer.pixels.size(), 4u);
    EXPECT_EQ(fewer.delays.size(), 1u);
}

TEST(ApngCodec, ReadsAnimationsMadeByApngasm)
{
    testing_support::TempDir dir;
    std::vector<std::vector<uint8_t>> expected;
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> rgba(5 * 4 * 4);
        for (size_t k = 0; k < rgba.size(); ++k)
            rgba[k] = uint8_t(k % 4 == 3 ? (k * 7 + i * 40) % 256 : k * 13 + i * 50);
        rgba[3] = 255;
        expected.push_back(rgba);
        std::ofstream(dir.path() / ("frame" + std::to_string(i) + ".png"), std::ios::binary)
            << save_png(rgba.data(), 5, 4);
    }
    const std::string command = "cd '" + dir.path().string() +
                                "' && apngasm out.png frame0.png frame1.png frame2.png 3 20 -l2 -z0 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir.path() / "out.png", std::ios::binary);
    std::stringstream file;
    file << in.rdbuf();

    apng_data data;
    ASSERT_EQ(load_apng(file, &data), 0);
    ASSERT_EQ(data.frames, 3u);
    EXPECT_EQ(data.plays, 2u);
    EXPECT_EQ(data.delays, (std::vector<uint16_t>{150, 150, 150}));
    for (uint32_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        // apngasm stores changed rectangles with SOURCE or OVER as it sees fit; the composed canvases
        // must still equal the frames it was given.
        EXPECT_TRUE(std::equal(expected[f].begin(), expected[f].end(), data.pixels.begin() + f * 80));
    }
}

TEST(ApngCodec, WriterOutputReadsBackThroughLibpng)
{
    std::vector<uint8_t> rgba(37 * 23 * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(i % 4 == 3 ? 255 - i % 7 : (i / 4) % 37 * 5 + i % 3);
    const std::string file = save_png(rgba.data(), 37, 23);
    EXPECT_EQ(readWithLibpng(file), rgba);
    EXPECT_EQ(decode(file).pixels, rgba);

    // A 2x2 image: signature, IHDR, one IDAT, IEND, and the zlib window field lowered to 0.
    const uint8_t small[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::string tiny = save_png(small, 2, 2);
    EXPECT_EQ(tiny.substr(0, 8), signature());
    EXPECT_EQ(tiny.substr(12, 4), "IHDR");
    EXPECT_EQ(tiny.substr(37, 4), "IDAT");
    const uint32_t idatLength =
        uint8_t(tiny[33]) << 24 | uint8_t(tiny[34]) << 16 | uint8_t(tiny[35]) << 8 | uint8_t(tiny[36]);
    EXPECT_EQ(uint8_t(tiny[41]) >> 4, 0);
    EXPECT_EQ((uint8_t(tiny[41]) * 256 + uint8_t(tiny[42])) % 31, 0);
    EXPECT_EQ(tiny.substr(41 + idatLength + 4), chunk("IEND", ""));
    EXPECT_EQ(readWithLibpng(tiny), std::vector<uint8_t>(small, small + 16));

    // Noise does not compress: several IDAT chunks of 32768 bytes and a shorter last one.
    std::vector<uint8_t> noise(200 * 100 * 4);
    uint32_t state = 12345;
    for (uint8_t& byte : noise)
        byte = uint8_t((state = state * 1103515245 + 12345) >> 16);
    const std::string big = save_png(noise.data(), 200, 100);
    std::vector<uint32_t> lengths;
    for (size_t pos = 8; pos < big.size();) {
        uint32_t length =
            uint8_t(big[pos]) << 24 | uint8_t(big[pos + 1]) << 16 | uint8_t(big[pos + 2]) << 8 | uint8_t(big[pos + 3]);
        if (big.substr(pos + 4, 4) == "IDAT")
            lengths.push_back(length);
        pos += 12 + length;
    }
    ASSERT_GE(lengths.size(), 3u);
    for (size_t i = 0; i + 1 < lengths.size(); ++i)
        EXPECT_EQ(lengths[i], 32768u);
    EXPECT_LT(lengths.back(), 32768u);
    EXPECT_EQ(readWithLibpng(big), noise);
}
