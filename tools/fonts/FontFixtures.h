#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Bitmap fonts made in code for the tests and the benchmarks: a glyph sheet with a known pattern
// per glyph, written as an 8-bit RGBA PNG, and the description file that names it. Every glyph's
// pixels and width follow from its code, so a test can say which screen pixels a text lights.
namespace fontfixtures {

// The grid of a sheet: cells left to right, then top to bottom, one per code from the first glyph
// up to 255. Rows of a cell below the glyph height hold a decoy pixel in the cell's last column
// that a measurement must not look at.
struct GlyphSheet
{
    int cellWidth = 8;
    int cellHeight = 10;
    int glyphHeight = 8;
    int firstGlyph = 32;
    int columns = 16;
};

// The number of cells the sheet has rows for, and its size in pixels.
int sheetWidth(const GlyphSheet& sheet);
int sheetHeight(const GlyphSheet& sheet);

// The width a measurement finds for `code`: one past its right-most opaque column within the glyph
// height. Some glyphs are blank there (every 17th code) and measure as the full cell width.
int measuredWidth(const GlyphSheet& sheet, int code);
// Whether pixel (x, y) of the cell of `code` is opaque white (else transparent black).
bool glyphPixel(const GlyphSheet& sheet, int code, int x, int y);

// The RGBA pixels of the whole sheet, rows top to bottom.
std::vector<uint8_t> sheetPixels(const GlyphSheet& sheet);
// An 8-bit RGBA PNG file of those pixels (stored with zlib, no filters).
std::string encodePng(const std::vector<uint8_t>& rgba, int width, int height);
std::string sheetPng(const GlyphSheet& sheet);

// A description file: the node "Font" with the given name, texture, the sheet's metrics and
// `extraKeys`, lines such as "spacing: 1 2" written into the node as they stand.
std::string description(std::string_view name, std::string_view texture, const GlyphSheet& sheet,
                        const std::vector<std::string>& extraKeys = {});

} // namespace fontfixtures
