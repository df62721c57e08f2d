#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Test files for the PNG codec: a chunk builder for hand-made (and broken) files, and libpng as the
// reference writer and reader.
namespace png_files {

struct LibpngSpec
{
    uint32_t width = 1, height = 1;
    int colorType = 6, depth = 8;
    bool interlaced = false;
    int paletteSize = 0;
    bool transparency = false;
};

// A file written by libpng with pseudo-random samples of the given form.
std::string writeWithLibpng(const LibpngSpec& spec, uint32_t seed);
// libpng's reading of a file, expanded to 8-bit RGBA (16-bit samples give their high byte).
std::vector<uint8_t> readWithLibpng(const std::string& file);

std::string chunk(const std::string& type, const std::string& data);
std::string be32(uint32_t value);
std::string ihdr(uint32_t width, uint32_t height, int depth, int colorType, int interlace = 0);
// Rows with a leading filter byte each, compressed by zlib.
std::string deflated(const std::string& rows);
std::string signature();

struct Frame
{
    uint32_t width, height, x, y;
    uint16_t delayNum, delayDen;
    uint8_t dispose, blend;
    std::string rows; // filtered rows, filter byte first
};
std::string fcTL(uint32_t sequence, const Frame& frame);
// An 8-bit RGBA animation; the default image is the first frame unless `hiddenDefault` holds rows.
std::string rgbaAnimation(uint32_t width, uint32_t height, const std::vector<Frame>& frames,
                          const std::string& hiddenDefault = {});

} // namespace png_files
