/*
 * Builds the bytes of asset files in memory. A sheet passes through three stages: pixels become a
 * bitmap, the bitmap a raw LZMA1 stream, and the stream the payload behind a header. The
 * dictionary size is given separately to the compressor and to the header, so a caller that
 * changes one must change the other for them to agree.
 */
#include "tools/assets/AssetFixtures.h"

#include "schemas/appearances.pb.h"

#include <google/protobuf/text_format.h>
#include <lzma.h>

#include <stdexcept>

namespace assetfixtures {

namespace {

// Overwrites four existing bytes, lowest first; the string must already reach at + 4.
void putU32(std::string& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

std::string sheetBitmap(const PixelSource& pixel, uint32_t offset)
{
    const size_t pixelBytes = size_t(SheetSide) * SheetSide * 4;
    std::string bitmap(offset + pixelBytes, '\0');
    bitmap[0] = 'B';
    bitmap[1] = 'M';
    putU32(bitmap, 2, static_cast<uint32_t>(bitmap.size()));
    // The field takes bytes 10 to 13, so with a smaller offset it would lie among the pixels and
    // is left out.
    if (offset >= 14)
        putU32(bitmap, 10, offset);
    size_t at = offset;
    for (int row = SheetSide - 1; row >= 0; --row) {
        for (int x = 0; x < SheetSide; ++x) {
            const Rgba c = pixel(x, row);
            bitmap[at++] = static_cast<char>(c[2]);
            bitmap[at++] = static_cast<char>(c[1]);
            bitmap[at++] = static_cast<char>(c[0]);
            bitmap[at++] = static_cast<char>(c[3]);
        }
    }
    return bitmap;
}

std::string rawLzma(const std::string& data, uint32_t dictionarySize)
{
    lzma_options_lzma options;
    // The preset fills every option; the assignments below then replace those that the sheet
    // header states.
    if (lzma_lzma_preset(&options, 1))
        throw std::runtime_error("lzma preset refused");
    options.dict_size = dictionarySize;
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        throw std::runtime_error("lzma raw encoder refused its options");
    // One lzma_code call must finish the stream, so the buffer has room for data that grows: a
    // default bitmap of 589946 bytes gets 885943.
    std::string out(data.size() + data.size() / 2 + 1024, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
    stream.avail_in = data.size();
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = out.size();
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    out.resize(out.size() - stream.avail_out);
    // Freed before the result is checked, so that the throw does not leak the encoder.
    lzma_end(&stream);
    if (result != LZMA_STREAM_END)
        throw std::runtime_error("lzma raw encoder did not finish");
    return out;
}

std::string sheetFile(const std::string& payload, size_t padding, uint32_t dictionarySize)
{
    std::string file(padding, '\0');
    file += std::string("\x70\x0A\xFA\x80\x24", 5);
    // Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
    // 0x02. A length of 0 still writes one byte.
    for (size_t length = payload.size();; length >>= 7) {
        if (length < 0x80) {
            file += static_cast<char>(length);
            break;
        }
        file += static_cast<char>((length & 0x7F) | 0x80);
    }
    // The properties pack as (pb * 5 + lp) * 9 + lc, here (2 * 5 + 0) * 9 + 3.
    file += static_cast<char>(93);
    std::string dictionary(4, '\0');
    putU32(dictionary, 0, dictionarySize);
    file += dictionary;
    file += std::string(8, '\xFF');
    return file + payload;
}

std::string sheetOf(const PixelSource& pixel)
{
    return sheetFile(rawLzma(sheetBitmap(pixel)));
}

Rgba positionColour(int x, int y)
{
    // Pixel (300, 10) gives red 44, green 10, blue 2. Within a sheet blue stays between 1 and 4,
    // which tells the four 256-pixel blocks apart.
    return {static_cast<uint8_t>(x % 256), static_cast<uint8_t>(y % 256), static_cast<uint8_t>(x / 256 + 2 * (y / 256) + 1),
            255};
}

std::string appearancesFromText(const std::string& text)
{
    quillmar::protobuf::appearances::Appearances message;
    if (!google::protobuf::TextFormat::ParseFromString(text, &message))
        throw std::runtime_error("appearances text does not parse");
    return message.SerializeAsString();
}

std::string spriteEntry(const std::string& file, int spriteType, int firstId, int lastId)
{
    // The file name goes in unescaped, so it must hold no quote or backslash.
    return "{\"type\": \"sprite\", \"file\": \"" + file + "\", \"spritetype\": " + std::to_string(spriteType) +
           ", \"firstspriteid\": " + std::to_string(firstId) + ", \"lastspriteid\": " + std::to_string(lastId) + "}";
}

std::string appearancesEntry(const std::string& file)
{
    return "{\"type\": \"appearances\", \"file\": \"" + file + "\"}";
}

} // namespace assetfixtures
