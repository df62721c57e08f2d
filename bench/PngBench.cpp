// Decoding a generated 1024 x 1024 RGBA PNG with the engine's reader and with libpng (expanding to
// 8-bit RGBA), and a 32-frame 256 x 256 animation with the engine's reader beside libpng decoding the
// same 32 frames as stand-alone files (libpng here has no animation support: that is its floor).

#include "engine/graphics/ApngCodec.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Smooth shapes with a little noise and some clear areas, like sprites and tiles.
std::vector<uint8_t> picture(uint32_t width, uint32_t height, uint32_t seed)
{
    // The generator is seeded from the argument, so the same size and seed give the same pixels in
    // each run.
    std::mt19937 random(seed);
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x + seed * 8);
            // The low two random bits add 0 to 3 to a vertical ramp that wraps at 256; this is the
            // only channel with noise.
            p[1] = uint8_t(y * 2 + (random() & 3));
            p[2] = uint8_t((x ^ y) + seed);
            // Alpha is decided per 32 x 32 block, and one diagonal of blocks in five is clear.
            // With seed 1, block (0, 0) gives 1 and is opaque, while block (4, 0) gives 5 and is
            // clear.
            p[3] = ((x / 32 + y / 32 + seed) % 5 == 0) ? 0 : 255;
        }
    return rgba;
}

// Write callback for libpng: the io pointer is the output string handed to png_set_write_fn, which
// grows by each piece.
void append(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Encodes tightly packed 8-bit RGBA rows into a PNG held in memory. The pixels must hold width *
// height * 4 bytes, as each row is read straight from the vector at its offset.
std::string writeWithLibpng(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append, nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, rgba.data() + size_t(y) * width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Read position in a file held in memory. It only points at the string, which must outlive the
// decode.
struct Reader
{
    const std::string* file;
    size_t pos;
};

void readBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    // Must be checked before the copy; png_error does not return but jumps back to the setjmp in
    // decodeWithLibpng.
    if (reader->pos + length > reader->file->size())
        png_error(png, "read past end");
    std::memcpy(data, reader->file->data() + reader->pos, length);
    reader->pos += length;
}

// Decodes a whole file into pixels as 8-bit RGBA and returns the byte count, or 0 when libpng
// reports an error.
size_t decodeWithLibpng(const std::string& file, std::vector<uint8_t>& pixels)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Errors raised by the libpng calls below, including those from readBytes, land here a second
    // time with a nonzero value, and the read structures are freed before giving up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    Reader reader{&file, 0};
    png_set_read_fn(png, &reader, readBytes);
    png_read_info(png, info);
    // Together these requests bring palette, grey, 16-bit and alpha-less images to four bytes a
    // pixel, which the buffer size and row stride below rely on.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    // Has to follow the transformation requests and precede the first row, since it makes them
    // take effect in the row layout.
    png_read_update_info(png, info);
    const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    pixels.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        png_read_row(png, pixels.data() + size_t(y) * width * 4, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels.size();
}

// Big-endian bytes, the order PNG uses for its integers: 256 becomes 0, 0, 1, 0.
std::string be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string chunk(const std::string& type, const std::string& data)
{
    // The checksum covers the type and the data but not the length, so those two are joined first.
    const std::string typed = type + data;
    return be32(uint32_t(data.size())) + typed +
           be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// The image data of a PNG file (its IDAT chunks joined).
std::string imageData(const std::string& file)
{
    std::string data;
    // Starts after the 8-byte signature. Each chunk has 12 bytes around its data (length, type,
    // checksum), so a header chunk of 13 bytes moves the position from 8 to 33.
    for (size_t pos = 8; pos + 12 <= file.size();) {
        // The casts stop bytes above 0x7F from being sign-extended where char is signed.
        const uint32_t length = uint8_t(file[pos]) << 24 | uint8_t(file[pos + 1]) << 16 | uint8_t(file[pos + 2]) << 8 |
                                uint8_t(file[pos + 3]);
        if (file.compare(pos + 4, 4, "IDAT") == 0)
            data += file.substr(pos + 8, length);
        pos += 12 + length;
    }
    return data;
}

const std::string& stillFile()
{
    // Encoded on the first call and kept; the benchmarks fetch it before their loops, so encoding
    // is not timed.
    static const std::string file = writeWithLibpng(picture(1024, 1024, 1), 1024, 1024);
    return file;
}

constexpr uint32_t FrameSide = 256, FrameCount = 32;

const std::vector<std::string>& frameFiles()
{
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        // Seeds run from 2 to 33, so each frame differs from the others and from the still
        // picture, which uses seed 1.
        for (uint32_t f = 0; f < FrameCount; ++f)
            out.push_back(writeWithLibpng(picture(FrameSide, FrameSide, f + 2), FrameSide, FrameSide));
        return out;
    }();
    return files;
}

// The same frames as one animation: whole-canvas frames, the first one the default image.
const std::string& animationFile()
{
    static const std::string file = [] {
        const std::vector<std::string>& frames = frameFiles();
        // The first 33 bytes are the signature (8) and the whole IHDR chunk (25). One header
        // serves all frames because they share size and pixel format, which also lets their
        // compressed data be reused unchanged. The second number in acTL is the play count, where
        // 0 means endless.
        std::string out = frames[0].substr(0, 33) + chunk("acTL", be32(FrameCount) + be32(0));
        // fcTL and fdAT chunks share one counter without gaps: frame 0 takes 0 for its fcTL, frame
        // 1 takes 1 and 2, frame 2 takes 3 and 4.
        uint32_t sequence = 0;
        for (uint32_t f = 0; f < FrameCount; ++f) {
            // After the sequence number come width, height and a zero offset. The six last bytes
            // are a delay of 1/10 second as two 16-bit numbers, then dispose and blend modes of 0.
            // The brace list keeps the zero bytes, where a string literal would end at the first.
            out += chunk("fcTL", be32(sequence++) + be32(FrameSide) + be32(FrameSide) + be32(0) + be32(0) +
                                     std::string{0, 1, 0, 10, 0, 0});
            const std::string data = imageData(frames[f]);
            // The first frame stays in IDAT, which carries no sequence number; later ones put the
            // number ahead of the same kind of data.
            out += f == 0 ? chunk("IDAT", data) : chunk("fdAT", be32(sequence++) + data);
        }
        return out + chunk("IEND", "");
    }();
    return file;
}

void OwnDecode1024(benchmark::State& state)
{
    const std::string& file = stillFile();
    for (auto _ : state) {
        // A fresh result each round, so its allocation and release are part of the measured time.
        apng_data out;
        load_apng(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &out);
        benchmark::DoNotOptimize(out.pixels.data());
    }
    // Throughput counts decoded RGBA bytes, not the compressed file's size.
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 4);
}
BENCHMARK(OwnDecode1024)->Unit(benchmark::kMillisecond);

void LibpngDecode1024(benchmark::State& state)
{
    const std::string& file = stillFile();
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        // Clearing alone would keep the capacity; asking for the memory back makes each decode
        // allocate its buffer again, as the engine's reader does with its fresh result.
        pixels.clear();
        pixels.shrink_to_fit();
        benchmark::DoNotOptimize(decodeWithLibpng(file, pixels));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 4);
}
BENCHMARK(LibpngDecode1024)->Unit(benchmark::kMillisecond);

void OwnDecodeAnimation32(benchmark::State& state)
{
    const std::string& file = animationFile();
    for (auto _ : state) {
        apng_data out;
        load_apng(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &out);
        // A reader that stopped at the default image would otherwise show up as a very fast one.
        if (out.frames != FrameCount)
            state.SkipWithError("wrong frame count");
        benchmark::DoNotOptimize(out.pixels.data());
    }
}
BENCHMARK(OwnDecodeAnimation32)->Unit(benchmark::kMillisecond);

void LibpngDecode32Frames(benchmark::State& state)
{
    const std::vector<std::string>& files = frameFiles();
    std::vector<uint8_t> pixels;
    // One iteration decodes all 32 files, so its time compares directly with one pass over the
    // animation.
    for (auto _ : state)
        for (const std::string& file : files) {
            pixels.clear();
            pixels.shrink_to_fit();
            benchmark::DoNotOptimize(decodeWithLibpng(file, pixels));
        }
}
BENCHMARK(LibpngDecode32Frames)->Unit(benchmark::kMillisecond);

} // namespace
