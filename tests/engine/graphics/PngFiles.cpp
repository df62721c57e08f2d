/*
 * Builds PNG files in memory and decodes them with libpng. A file comes about in one of two ways:
 * libpng encodes seeded random samples, or hand-made strings are joined, each chunk passing
 * through one function that adds its length and CRC. Files travel as std::string holding raw
 * bytes, zeros included. On the libpng side, two callbacks move bytes between the library and the
 * string, and errors land at a setjmp and leave as exceptions.
 */
#include "tests/engine/graphics/PngFiles.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <stdexcept>

namespace png_files {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

struct Reader
{
    const std::string* file;
    // Starts just past the signature, matching the 8 given to png_set_sig_bytes; the two have to
    // change together.
    size_t pos = 8;
};

void readBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    // png_error does not return but jumps to the setjmp in readWithLibpng, so the copy is skipped.
    // A file shorter than 8 bytes ends here too, on the first read.
    if (reader->pos + length > reader->file->size())
        png_error(png, "read past end");
    std::memcpy(data, reader->file->data() + reader->pos, length);
    reader->pos += length;
}

} // namespace

std::string writeWithLibpng(const LibpngSpec& spec, uint32_t seed)
{
    // All random values come from this one generator in a fixed order, so a spec and seed
    // reproduce the same samples; an added or moved draw changes all later ones.
    std::mt19937 random(seed);
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 when first called; a later libpng error comes back here with a nonzero
    // value, and both structs are freed before the throw.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the file");
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Depth 2 gives 3 and depth 16 gives 65535, so the modulo by maxSample + 1 covers the whole
    // sample range.
    const int maxSample = (1 << spec.depth) - 1;
    // A paletteSize of 0 still yields one entry. Indices are drawn below this size, so it must not
    // exceed 1 << depth, or an index would spill into neighbouring bits.
    std::vector<png_color> palette(size_t(std::max(spec.paletteSize, 1)));
    std::vector<png_byte> alphas(palette.size());
    png_color_16 transparent{};
    if (spec.colorType == PNG_COLOR_TYPE_PALETTE) {
        for (auto& entry : palette)
            entry = {png_byte(random()), png_byte(random()), png_byte(random())};
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (spec.transparency) {
            // About one entry in three gets a random alpha; the rest stay opaque.
            for (auto& alpha : alphas)
                alpha = png_byte(random() % 3 == 0 ? random() : 255);
            png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
        }
    } else if (spec.transparency) {
        transparent.gray = png_uint_16(random() % (maxSample + 1));
        transparent.red = png_uint_16(random() % (maxSample + 1));
        transparent.green = png_uint_16(random() % (maxSample + 1));
        transparent.blue = png_uint_16(random() % (maxSample + 1));
        png_set_tRNS(png, info, nullptr, 0, &transparent);
    }
    // Writes the header chunks, so IHDR, PLTE and tRNS have to be set before this call.
    png_write_info(png, info);
    if (spec.interlaced)
        png_set_interlace_handling(png);

    const int channels = spec.colorType == 2 ? 3 : spec.colorType == 4 ? 2 : spec.colorType == 6 ? 4 : 1;
    // Rounds up to whole bytes: 5 samples of 2 bits are 10 bits, and (10 + 7) / 8 gives 2 bytes.
    const size_t rowBytes = (size_t(spec.width) * channels * spec.depth + 7) / 8;
    std::vector<std::vector<png_byte>> rows(spec.height, std::vector<png_byte>(rowBytes));
    for (uint32_t y = 0; y < spec.height; ++y) {
        // Samples are written bit-packed from the most significant bit; some equal the transparent
        // ones so that tRNS is exercised.
        std::vector<png_byte>& row = rows[y];
        // Counts samples, not pixels, so for RGB i % 3 tells the channel.
        for (uint32_t i = 0; i < spec.width * channels; ++i) {
            unsigned sample;
            if (spec.colorType == 3)
                sample = random() % palette.size();
            else if (spec.transparency && random() % 4 == 0)
                sample = spec.colorType == 0 ? transparent.gray
                         : i % 3 == 0        ? transparent.red
                         : i % 3 == 1        ? transparent.green
                                             : transparent.blue;
            else
                sample = random() % (maxSample + 1);
            if (spec.depth == 16) {
                row[i * 2] = png_byte(sample >> 8);
                row[i * 2 + 1] = png_byte(sample);
            } else if (spec.depth == 8) {
                row[i] = png_byte(sample);
            } else {
                size_t bit = size_t(i) * spec.depth;
                // With depth 2, sample 5 starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4.
                // The OR relies on rows starting out zeroed.
                row[bit / 8] |= png_byte(sample << (8 - spec.depth - bit % 8));
            }
        }
        // A whole transparent RGB pixel now and then (channel-wise chance alone is small).
        if (spec.colorType == 2 && spec.transparency && spec.width > 1) {
            // Overwrites the first pixel of the row with the full transparent colour. Rows one
            // pixel wide are left out and keep their random samples.
            for (int k = 0; k < 3; ++k) {
                unsigned v = k == 0 ? transparent.red : k == 1 ? transparent.green : transparent.blue;
                if (spec.depth == 16) {
                    row[k * 2] = png_byte(v >> 8);
                    row[k * 2 + 1] = png_byte(v);
                } else
                    row[k] = png_byte(v);
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> readWithLibpng(const std::string& file)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng could not read the file");
    }
    Reader reader{&file};
    png_set_read_fn(png, &reader, readBytes);
    // Tells libpng that the signature is already consumed, so its bytes are skipped here rather
    // than compared.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    // Turns palette entries into RGB, widens low-depth gray to 8 bits and makes tRNS an alpha
    // channel. With the calls below, each input form ends up as four bytes per pixel.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Fills in opaque alpha only where the image has none by then, so alpha from the file or from
    // tRNS is kept.
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Applies the transformations requested above to the row layout, so they must come first; the
    // buffer below counts on width * 4 bytes per row.
    png_read_update_info(png, info);
    const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    std::vector<png_bytep> pointers;
    for (uint32_t y = 0; y < height; ++y)
        pointers.push_back(pixels.data() + size_t(y) * width * 4);
    png_read_image(png, pointers.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

std::string be32(uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string chunk(const std::string& type, const std::string& data)
{
    // The CRC covers type and data but not the length, and the length counts the data alone.
    std::string typed = type + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
    return be32(uint32_t(data.size())) + typed + be32(uint32_t(crc));
}

std::string signature()
{
    return std::string("\x89PNG\r\n\x1a\n", 8);
}

std::string ihdr(uint32_t width, uint32_t height, int depth, int colorType, int interlace)
{
    return chunk("IHDR", be32(width) + be32(height) + std::string{char(depth), char(colorType), 0, 0, char(interlace)});
}

std::string deflated(const std::string& rows)
{
    // Starts as the worst-case size; compress replaces it with the real one, to which the string
    // is then cut.
    uLongf size = compressBound(uLong(rows.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
             uLong(rows.size()));
    out.resize(size);
    return out;
}

std::string fcTL(uint32_t sequence, const Frame& frame)
{
    return chunk("fcTL", be32(sequence) + be32(frame.width) + be32(frame.height) + be32(frame.x) + be32(frame.y) +
                             std::string{char(frame.delayNum >> 8), char(frame.delayNum), char(frame.delayDen >> 8),
                                         char(frame.delayDen), char(frame.dispose), char(frame.blend)});
}

std::string rgbaAnimation(uint32_t width, uint32_t height, const std::vector<Frame>& frames,
                          const std::string& hiddenDefault)
{
    std::string file = signature() + ihdr(width, height, 8, 6) + chunk("acTL", be32(uint32_t(frames.size())) + be32(0));
    // fcTL and fdAT draw from one shared counter, while IDAT carries no number. Two frames without
    // a hidden default give fcTL 0, IDAT, fcTL 1, fdAT 2; with one they give IDAT, fcTL 0, fdAT 1,
    // fcTL 2, fdAT 3.
    uint32_t sequence = 0;
    if (!hiddenDefault.empty())
        file += chunk("IDAT", deflated(hiddenDefault));
    for (size_t i = 0; i < frames.size(); ++i) {
        file += fcTL(sequence++, frames[i]);
        if (i == 0 && hiddenDefault.empty())
            file += chunk("IDAT", deflated(frames[i].rows));
        else
            file += chunk("fdAT", be32(sequence++) + deflated(frames[i].rows));
    }
    return file + chunk("IEND", "");
}

} // namespace png_files
