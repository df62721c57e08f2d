#pragma once

#include "engine/core/Size.h"
#include "engine/core/declarations.h"
#include "engine/graphics/declarations.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A pixel buffer in memory, rows top to bottom without gaps, RGBA for 4 bytes per pixel: what PNG
// files are loaded into, composed, reduced to mipmap levels, masked and written back from. Held by
// a shared pointer and used by one thread at a time, then handed to a texture or to its user.
class Image
{
public:
    Image(const Size& size, int bpp = 4, const uint8_t* pixels = nullptr);

    // Null when the file cannot be read or decoded (logged) or is not a PNG.
    static ImagePtr load(const std::string& file);
    // The first frame of PNG or APNG bytes; null on failure (a broken PNG is logged).
    static ImagePtr loadPNG(const char* data, size_t size);

    // Writes an 8-bit RGBA PNG. Throws stdext::exception when the file cannot be created or the image
    // cannot be encoded; then no file is written.
    void savePNG(const std::string& file);

    // Turns rows read back from OpenGL (bottom row first) into a screenshot: top row first, and,
    // with 4 bytes per pixel, every pixel opaque, since what a screen holds in alpha is no picture's.
    void makeScreenshot();

    // Copies the pixels of `other` with non-zero alpha to `dest`; the parts outside are clipped.
    void blit(const Point& dest, const ImagePtr& other);
    void blit(const Point& dest, const Image& other);
    // What blitting a copy of `other` masked by overwriteMask(maskedColor, insideColor, Color::alpha)
    // writes, without the copy: pixels of exactly `maskedColor` become `insideColor`, the rest stay.
    void blitMasked(const Point& dest, const Image& other, const Color& maskedColor, const Color& insideColor);
    bool nextMipmap();
    void overwriteMask(const Color& maskedColor, const Color& insideColor, const Color& outsideColor);

    std::vector<uint8_t>& getPixels() { return m_pixels; }
    const std::vector<uint8_t>& getPixels() const { return m_pixels; }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    int getBpp() const { return m_bpp; }
    bool hasTransparentPixel() const { return m_transparentPixel; }
    void setTransparentPixel(bool value) { m_transparentPixel = value; }

private:
    std::vector<uint8_t> m_pixels;
    Size m_size;
    int m_bpp;
    bool m_transparentPixel = false;
};
