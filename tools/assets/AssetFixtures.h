#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// Asset catalogues made in code for the tests, the benchmarks and the fuzz seeds: sprite sheets (a
// 384 x 384 BMP compressed by liblzma's raw LZMA1 encoder behind the sheet header), appearances
// files serialized from protobuf text format, and the JSON index lines.
namespace assetfixtures {

using Rgba = std::array<uint8_t, 4>;
// The colour of the pixel at (x, y), rows counted from the top.
using PixelSource = std::function<Rgba(int x, int y)>;

constexpr int SheetSide = 384;
constexpr uint32_t DictionarySize = 1 << 16;

// A 384 x 384 32-bit BMP: a header whose pixel-data offset (at byte 10) is `offset`, zero bytes up to
// it, then the pixels in blue, green, red, alpha order with the bottom row first.
std::string sheetBitmap(const PixelSource& pixel, uint32_t offset = 122);
// `data` compressed as a raw LZMA1 stream with an end marker; the properties lc 3, lp 0, pb 2.
std::string rawLzma(const std::string& data, uint32_t dictionarySize = DictionarySize);
// A sheet file: `padding` zero bytes, the 5-byte marker, the payload length in base 128, the
// properties byte (lc 3, lp 0, pb 2 = 93), the dictionary size, an 8-byte size field, `payload`.
std::string sheetFile(const std::string& payload, size_t padding = 0, uint32_t dictionarySize = DictionarySize);
// The sheet file of a bitmap, compressed.
std::string sheetOf(const PixelSource& pixel);

// A pixel source whose every pixel tells where it is: red = x mod 256, green = y mod 256,
// blue = (x / 256) + 2 (y / 256) + 1, alpha 255. Never magenta.
Rgba positionColour(int x, int y);

// An Appearances message given in protobuf text format, serialized. Throws std::runtime_error
// when the text does not parse.
std::string appearancesFromText(const std::string& text);

// One "sprite" entry of the index as JSON text.
std::string spriteEntry(const std::string& file, int spriteType, int firstId, int lastId);
// One "appearances" entry of the index as JSON text.
std::string appearancesEntry(const std::string& file);

} // namespace assetfixtures
