#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// The engine's own PNG and APNG reader and PNG writer over zlib. The reader turns a file into fully
// composed RGBA canvases, one per animation frame; the writer makes an 8-bit RGBA PNG. Both keep no
// state between calls, so any thread may use them at the same time.

// What the reader hands back: every frame as a whole canvas of width x height x 4 bytes, one after
// the other. The caller owns the buffers.
struct apng_data
{
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bpp = 4;
    uint8_t coltype = 6;
    uint32_t frames = 1;
    uint32_t plays = 0;
    // Display time of each frame in milliseconds; empty for a file without animation control.
    std::vector<uint16_t> delays;
};

namespace apng {

// Limits far above any game image: a side of 16384 pixels, one canvas of 256 MiB (8192 x 8192 RGBA),
// 4096 frames and 512 MiB of composed frames in all. A file beyond them is refused before anything
// of its size is allocated.
inline constexpr uint32_t maxSide = 16384;
inline constexpr uint64_t maxCanvasBytes = 256ull << 20;
inline constexpr uint32_t maxFrames = 4096;
inline constexpr uint64_t maxDecodedBytes = 512ull << 20;

inline constexpr std::string_view truncatedError = "truncated PNG data";
inline constexpr std::string_view crcError = "bad CRC in chunk '{}'";
inline constexpr std::string_view chunkOrderError = "chunk '{}' out of order";
inline constexpr std::string_view chunkTypeError = "damaged chunk type";
inline constexpr std::string_view chunkLengthError = "bad length of chunk '{}'";
inline constexpr std::string_view headerError =
    "unsupported PNG header (colour type {}, bit depth {}, methods {}/{}/{})";
inline constexpr std::string_view emptyImageError = "image of {}x{} pixels is empty";
inline constexpr std::string_view sizeLimitError = "image of {}x{} pixels exceeds the size limit";
inline constexpr std::string_view frameLimitError = "animation of {} frames exceeds the limit";
inline constexpr std::string_view frameRectError = "frame rectangle outside the canvas";
inline constexpr std::string_view missingDataError = "frame without image data";
inline constexpr std::string_view damagedDataError = "damaged image data";
inline constexpr std::string_view shortDataError = "image data end early";
inline constexpr std::string_view filterError = "bad row filter type {}";
inline constexpr std::string_view compressedLimitError = "compressed frame data exceed their limit";
inline constexpr std::string_view encodeError = "unable to encode image: {}";

} // namespace apng

// 0 on success, -1 when the bytes are not a PNG at all. A PNG that is broken (truncated, a bad CRC,
// chunks out of order, damaged image data, beyond the limits) throws stdext::exception with one of
// the messages above.
int load_apng(const uint8_t* data, size_t size, apng_data* out);
int load_apng(std::stringstream& in, apng_data* out);

// Encodes width x height RGBA pixels as an 8-bit RGBA PNG; throws stdext::exception when it cannot.
std::string save_png(const uint8_t* rgba, uint32_t width, uint32_t height);

uint32_t read32(std::istream& in);
void write_chunk(std::ostream& out, const char* type, const uint8_t* data, uint32_t size);
void write_IDATs(std::ostream& out, uint8_t* zdata, uint32_t zsize, uint32_t rawSize);
