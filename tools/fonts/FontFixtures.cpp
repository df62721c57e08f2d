/*
 * Derives each glyph's pixels from its character code by arithmetic and packs the sheet into a PNG
 * by hand, with zlib supplying the deflate stream and the checksums. glyphPixel and measuredWidth
 * share isBlank and patternWidth, so the drawn pattern and the width expected of it stay in step.
 * sheetPng passes sheetPixels to encodePng, while description writes the metrics as text, so both
 * need the same GlyphSheet to agree. No state is kept between calls.
 */
#include "tools/fonts/FontFixtures.h"

#include <zlib.h>

#include <stdexcept>

namespace fontfixtures {

namespace {

void putBigEndian(std::string& out, uint32_t value)
{
    // The counter must be signed, since the loop ends when it reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xFF);
}

void putChunk(std::string& out, const char* type, const std::string& data)
{
    putBigEndian(out, uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    // The CRC covers the type and the data but not the length, which itself counts the data alone.
    putBigEndian(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

bool isBlank(int code)
{
    return code % 17 == 0;
}

// The drawn width of a non-blank glyph: 1 to the cell width.
int patternWidth(const GlyphSheet& sheet, int code)
{
    // With 8-pixel cells, code 65 gives 1 + 325 % 8 = 6.
    return 1 + (code * 5) % sheet.cellWidth;
}

} // namespace

int sheetWidth(const GlyphSheet& sheet)
{
    return sheet.columns * sheet.cellWidth;
}

int sheetHeight(const GlyphSheet& sheet)
{
    const int cells = 256 - sheet.firstGlyph;
    // Rounds up to whole rows before scaling: 224 cells in 16 columns make 14 rows, 140 pixels at
    // a cell height of 10.
    return (cells + sheet.columns - 1) / sheet.columns * sheet.cellHeight;
}

int measuredWidth(const GlyphSheet& sheet, int code)
{
    return isBlank(code) ? sheet.cellWidth : patternWidth(sheet, code);
}

bool glyphPixel(const GlyphSheet& sheet, int code, int x, int y)
{
    // Tested before the blank case, so blank glyphs carry the decoy column too.
    if (y >= sheet.glyphHeight)
        return x == sheet.cellWidth - 1;
    if (isBlank(code))
        return false;
    const int width = patternWidth(sheet, code);
    // The last column is solid, which fixes the measured width whatever the pattern leaves out.
    return x < width && (x == width - 1 || (x + 2 * y + code) % 3 == 0);
}

std::vector<uint8_t> sheetPixels(const GlyphSheet& sheet)
{
    const int width = sheetWidth(sheet), height = sheetHeight(sheet);
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 0);
    for (int code = sheet.firstGlyph; code < 256; ++code) {
        const int cell = code - sheet.firstGlyph;
        // In the default sheet code 65 is cell 33, so its corner is at (8, 20).
        const int left = cell % sheet.columns * sheet.cellWidth, top = cell / sheet.columns * sheet.cellHeight;
        for (int y = 0; y < sheet.cellHeight; ++y)
            for (int x = 0; x < sheet.cellWidth; ++x)
                if (glyphPixel(sheet, code, x, y)) {
                    uint8_t* pixel = &rgba[(size_t(top + y) * size_t(width) + size_t(left + x)) * 4];
                    pixel[0] = pixel[1] = pixel[2] = pixel[3] = 255;
                }
    }
    return rgba;
}

std::string encodePng(const std::vector<uint8_t>& rgba, int width, int height)
{
    // The row copies below rely on this size and do no bounds check.
    if (rgba.size() != size_t(width) * size_t(height) * 4)
        throw std::invalid_argument("pixel count does not match the size");
    std::string header;
    putBigEndian(header, uint32_t(width));
    putBigEndian(header, uint32_t(height));
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlace

    std::string rows;
    for (int y = 0; y < height; ++y) {
        rows += '\0'; // filter type None
        rows.append(reinterpret_cast<const char*>(&rgba[size_t(y) * size_t(width) * 4]), size_t(width) * 4);
    }
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
                  uLong(rows.size()), Z_BEST_SPEED) != Z_OK)
        throw std::runtime_error("zlib could not compress the rows");
    // compress2 replaced the worst-case bound in packedSize with the real length, so this drops
    // the unused tail.
    packed.resize(packedSize);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", "");
    return png;
}

std::string sheetPng(const GlyphSheet& sheet)
{
    return encodePng(sheetPixels(sheet), sheetWidth(sheet), sheetHeight(sheet));
}

std::string description(std::string_view name, std::string_view texture, const GlyphSheet& sheet,
                        const std::vector<std::string>& extraKeys)
{
    std::string text = "Font\n";
    text += "  name: " + std::string(name) + "\n";
    text += "  texture: " + std::string(texture) + "\n";
    text += "  height: " + std::to_string(sheet.glyphHeight) + "\n";
    text += "  glyph-size: " + std::to_string(sheet.cellWidth) + " " + std::to_string(sheet.cellHeight) + "\n";
    text += "  first-glyph: " + std::to_string(sheet.firstGlyph) + "\n";
    for (const std::string& key : extraKeys)
        text += "  " + key + "\n";
    return text;
}

} // namespace fontfixtures
