#pragma once

// Screenshots of the whole-program tests: the PNG files the program writes, decoded with libpng.
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace program_test {

// Decoded RGBA rows of a PNG file's bytes; empty when they do not decode.
struct Screenshot
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    // The pixel as 0xRRGGBBAA.
    uint32_t at(int x, int y) const
    {
        const uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
};

inline Screenshot decodePng(const std::string& bytes)
{
    Screenshot result;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return result;
    image.format = PNG_FORMAT_RGBA;
    result.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr)) {
        result.pixels.clear();
        return result;
    }
    result.width = int(image.width);
    result.height = int(image.height);
    return result;
}

} // namespace program_test
