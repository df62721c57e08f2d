/*
 * Loads, edits and writes pixel buffers held as one tightly packed byte vector, where the pixel at
 * (x, y) starts at byte (y * width + x) * bpp. Both loaders go through decodePNG, which yields 4
 * bytes per pixel, and turn its stdext exceptions into a logged null; savePNG lets exceptions out
 * instead. Blits, masking and mipmap steps work in place and leave images of other depths
 * unchanged. The blits share clipBlit for the bounds and loadPixel for treating a pixel as one
 * 32-bit value, so a change to either helper affects both.
 */
#include "engine/graphics/Image.h"

#include "engine/core/Color.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/core/Point.h"
#include "engine/graphics/ApngCodec.h"
#include "engine/resources/FileStream.h"
#include "engine/resources/ResourceManager.h"

#include <algorithm>
#include <cstring>
#include <sstream>

// Negative sides or depth count as zero in the buffer size, so such an image has no bytes although
// m_size keeps the given values. When `pixels` is given it must hold the full amount, for example
// 32 * 32 * 4 = 4096 bytes.
Image::Image(const Size& size, int bpp, const uint8_t* pixels) : m_size(size), m_bpp(bpp)
{
    m_pixels.assign(size_t(std::max(size.width(), 0)) * size_t(std::max(size.height(), 0)) * size_t(std::max(bpp, 0)),
                    0);
    if (pixels)
        std::memcpy(m_pixels.data(), pixels, m_pixels.size());
}

namespace {

// The first frame of PNG or APNG bytes; null when they are not a PNG, an exception when it is broken.
ImagePtr decodePNG(const char* data, size_t size)
{
    apng_data apng;
    if (load_apng(reinterpret_cast<const uint8_t*>(data), size, &apng) != 0)
        return nullptr;
    auto image = std::make_shared<Image>(Size(int(apng.width), int(apng.height)), 4, apng.pixels.data());
    apng = {};
    // Four zero bytes anywhere, in any channel, mark the image as not wholly opaque.
    size_t zeros = 0;
    for (uint8_t byte : image->getPixels())
        if (byte == 0 && ++zeros == 4) {
            // Two opaque black pixels already hold six zero bytes, so the mark is a hint and no
            // proof of transparency; an image left unmarked here holds at most three zero bytes.
            image->setTransparentPixel(true);
            break;
        }
    return image;
}

} // namespace

ImagePtr Image::load(const std::string& file)
{
    const std::string filePath = ResourceManager::guessFilePath(file, "png");
    try {
        std::stringstream fin;
        g_resources.readFileStream(filePath, fin);
        const std::string data = std::move(fin).str();
        return decodePNG(data.data(), data.size());
    } catch (const stdext::exception& e) {
        g_logger.error("unable to load image '{}': {}", filePath, e.what());
        return nullptr;
    }
}

ImagePtr Image::loadPNG(const char* data, size_t size)
{
    try {
        return decodePNG(data, size);
    } catch (const stdext::exception& e) {
        g_logger.error("unable to decode PNG data: {}", e.what());
        return nullptr;
    }
}

void Image::savePNG(const std::string& file)
{
    if (m_bpp != 4)
        throw stdext::exception(fmt::runtime(apng::encodeError), fmt::format("{} bytes per pixel, 4 expected", m_bpp));
    // Encode before the file exists, so an image that cannot be encoded leaves no empty file behind.
    const std::string encoded = save_png(m_pixels.data(), uint32_t(getWidth()), uint32_t(getHeight()));
    // The reason the file could not be made follows the message's own text.
    FileStreamPtr stream;
    std::string reason;
    // The exception is held back as text, so that both ways of getting no stream, a null result
    // and a throw, end in the same kind of error below.
    try {
        stream = g_resources.createFile(file);
    } catch (const stdext::exception& e) {
        reason = e.what();
    }
    if (!stream && reason.empty())
        throw stdext::exception("failed to open file '{}' for write", file);
    if (!stream)
        throw stdext::exception("failed to open file '{}' for write: {}", file, reason);
    stream->cache();
    stream->write(encoded.data(), uint32_t(encoded.size()));
    stream->flush();
    stream->close();
}

void Image::makeScreenshot()
{
    const size_t row = size_t(std::max(getWidth(), 0)) * size_t(std::max(m_bpp, 0));
    const int height = getHeight();
    // Swaps rows in place from both ends towards the middle: with height 5, rows 0 and 4 and rows
    // 1 and 3 change places and row 2 stays.
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(m_pixels.begin() + std::ptrdiff_t(row * size_t(y)),
                         m_pixels.begin() + std::ptrdiff_t(row * size_t(y + 1)),
                         m_pixels.begin() + std::ptrdiff_t(row * size_t(height - 1 - y)));
    if (m_bpp == 4)
        for (size_t i = 3; i < m_pixels.size(); i += 4)
            m_pixels[i] = 255;
}

namespace {

// The rows and columns of `source` placed at `dest` that fall inside a `width` x `height` image:
// false when none does.
bool clipBlit(const Point& dest, const Size& source, int width, int height, int& firstRow, int& lastRow,
              int& firstColumn, int& lastColumn)
{
    // Rows and columns are counted in the source, and the last ones are exclusive. A 10 x 10
    // source at (-3, 5) in a 32 x 12 image gives columns 3 to 10 and rows 0 to 7, since 12 - 5
    // leaves seven rows.
    firstRow = std::max(0, -dest.y);
    lastRow = std::min(source.height(), height - dest.y);
    firstColumn = std::max(0, -dest.x);
    lastColumn = std::min(source.width(), width - dest.x);
    return firstRow < lastRow && firstColumn < lastColumn;
}

// Copying through memcpy avoids the alignment and aliasing trouble of a pointer cast. The number
// depends on the machine's byte order, so it is only compared or masked with values built the same
// way.
uint32_t loadPixel(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

} // namespace

void Image::blit(const Point& dest, const ImagePtr& other)
{
    if (other)
        blit(dest, *other);
}

// Any non-zero alpha copies the whole source pixel, alpha included: nothing is blended, so a pixel
// of alpha 1 fully replaces the one below.
void Image::blit(const Point& dest, const Image& other)
{
    if (m_bpp != 4 || other.m_bpp != 4)
        return;
    int firstRow, lastRow, firstColumn, lastColumn;
    if (!clipBlit(dest, other.getSize(), getWidth(), getHeight(), firstRow, lastRow, firstColumn, lastColumn))
        return;
    const size_t sourceWidth = size_t(other.getWidth()), width = size_t(getWidth());
    const uint8_t alphaByte[4] = {0, 0, 0, 255};
    const uint32_t alphaMask = loadPixel(alphaByte);
    // A select per pixel rather than a branch: the loop stays free of jumps and vectorises.
    for (int row = firstRow; row < lastRow; ++row) {
        const uint8_t* source = other.m_pixels.data() + (size_t(row) * sourceWidth + size_t(firstColumn)) * 4;
        uint8_t* target = m_pixels.data() + (size_t(dest.y + row) * width + size_t(dest.x + firstColumn)) * 4;
        for (int column = firstColumn; column < lastColumn; ++column, source += 4, target += 4) {
            const uint32_t pixel = loadPixel(source), kept = loadPixel(target);
            const uint32_t written = (pixel & alphaMask) != 0 ? pixel : kept;
            std::memcpy(target, &written, 4);
        }
    }
}

void Image::blitMasked(const Point& dest, const Image& other, const Color& maskedColor, const Color& insideColor)
{
    // A plain blit skips pixels of zero alpha, so writing an inside colour with zero alpha here
    // would break the match between the two ways.
    if (m_bpp != 4 || other.m_bpp != 4 || insideColor.a() == 0)
        return;
    int firstRow, lastRow, firstColumn, lastColumn;
    if (!clipBlit(dest, other.getSize(), getWidth(), getHeight(), firstRow, lastRow, firstColumn, lastColumn))
        return;
    const uint8_t maskedBytes[4] = {maskedColor.r(), maskedColor.g(), maskedColor.b(), maskedColor.a()};
    const uint8_t insideBytes[4] = {insideColor.r(), insideColor.g(), insideColor.b(), insideColor.a()};
    const uint32_t masked = loadPixel(maskedBytes), inside = loadPixel(insideBytes);
    const size_t sourceWidth = size_t(other.getWidth()), width = size_t(getWidth());
    for (int row = firstRow; row < lastRow; ++row) {
        const uint8_t* source = other.m_pixels.data() + (size_t(row) * sourceWidth + size_t(firstColumn)) * 4;
        uint8_t* target = m_pixels.data() + (size_t(dest.y + row) * width + size_t(dest.x + firstColumn)) * 4;
        for (int column = firstColumn; column < lastColumn; ++column, source += 4, target += 4) {
            const uint32_t written = loadPixel(source) == masked ? inside : loadPixel(target);
            std::memcpy(target, &written, 4);
        }
    }
}

// Halves the image in place and returns false once nothing is left to halve, so a caller can loop
// on it: 5 x 3 becomes 2 x 1, then 1 x 1, then false. The last row or column of an odd side above
// one is dropped.
bool Image::nextMipmap()
{
    const int width = getWidth(), height = getHeight();
    if (m_bpp != 4 || m_pixels.empty() || (width == 1 && height == 1))
        return false;
    const int newWidth = width > 1 ? width / 2 : 1, newHeight = height > 1 ? height / 2 : 1;
    std::vector<uint8_t> level(size_t(newWidth) * newHeight * 4, 255);
    // A side of one pixel halves only the other side: each new pixel comes from two old ones, and its
    // alpha is their sum over two, by the same rule as the four-pixel blocks.
    const int stepX = width > 1 ? 2 : 1, stepY = height > 1 ? 2 : 1, count = stepX * stepY;
    for (int j = 0; j < newHeight; ++j)
        for (int i = 0; i < newWidth; ++i) {
            unsigned sum[4] = {}, counted = 0;
            for (int dy = 0; dy < stepY; ++dy)
                for (int dx = 0; dx < stepX; ++dx) {
                    const uint8_t* p = m_pixels.data() + (size_t(j * stepY + dy) * width + size_t(i * stepX + dx)) * 4;
                    // Nearly transparent pixels are left out so that their colour does not bleed
                    // into the average. Red 200 and 100 at alpha 255 beside two pixels of alpha 0
                    // give red 300 / 2 = 150 but alpha 510 / 4 = 127, as alpha is divided by the
                    // whole block.
                    if (p[3] < 16)
                        continue;
                    ++counted;
                    for (int k = 0; k < 4; ++k)
                        sum[k] += p[k];
                }
            uint8_t* out = level.data() + (size_t(j) * newWidth + i) * 4;
            for (int k = 0; k < 3; ++k)
                out[k] = uint8_t(counted ? sum[k] / counted : 0);
            out[3] = uint8_t(sum[3] / unsigned(count));
        }
    m_pixels = std::move(level);
    m_size = Size(newWidth, newHeight);
    return true;
}

void Image::overwriteMask(const Color& maskedColor, const Color& insideColor, const Color& outsideColor)
{
    if (m_bpp != 4)
        return;
    const uint8_t masked[4] = {maskedColor.r(), maskedColor.g(), maskedColor.b(), maskedColor.a()};
    const uint8_t inside[4] = {insideColor.r(), insideColor.g(), insideColor.b(), insideColor.a()};
    const uint8_t outside[4] = {outsideColor.r(), outsideColor.g(), outsideColor.b(), outsideColor.a()};
    // All four bytes have to match, alpha included; every other pixel becomes the outside colour,
    // so nothing of the old picture remains.
    for (size_t i = 0; i + 4 <= m_pixels.size(); i += 4)
        std::memcpy(&m_pixels[i], std::memcmp(&m_pixels[i], masked, 4) == 0 ? inside : outside, 4);
}
