// Feeds any bytes to the PNG and APNG reader, as they are and with every chunk's CRC made right
// (mutations rarely keep a CRC valid, so without the second pass they would stop at the first chunk). A refusal must be
// one of the project's own errors; a file it accepts must come back as whole canvases (one per frame, a delay per frame
// of an animation), and its first frame, written by the PNG writer and read again, must come back unchanged.

#include "engine/core/Exception.h"
#include "engine/graphics/ApngCodec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void check(const uint8_t* data, size_t size)
{
    apng_data out;
    try {
        if (load_apng(data, size, &out) != 0)
            return;
    } catch (const stdext::exception&) {
        return;
    }
    const size_t canvas = size_t(out.width) * out.height * 4;
    if (out.frames == 0 || out.pixels.size() != canvas * out.frames)
        fail("the frames do not fill their canvases");
    if (!out.delays.empty() && out.delays.size() != out.frames)
        fail("the delays do not match the frames");
    if (canvas > (1u << 20))
        return;
    const std::string encoded = save_png(out.pixels.data(), out.width, out.height);
    apng_data again;
    if (load_apng(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size(), &again) != 0 || again.frames != 1 ||
        again.width != out.width || again.height != out.height ||
        !std::equal(again.pixels.begin(), again.pixels.end(), out.pixels.begin()))
        fail("the first frame did not survive writing and reading");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check(data, size);
    std::string fixed(reinterpret_cast<const char*>(data), size);
    auto* bytes = reinterpret_cast<uint8_t*>(fixed.data());
    for (size_t pos = 8; pos + 12 <= size;) {
        const uint64_t length = uint32_t(bytes[pos]) << 24 | uint32_t(bytes[pos + 1]) << 16 |
                                uint32_t(bytes[pos + 2]) << 8 | bytes[pos + 3];
        if (pos + 12 + length > size)
            break;
        const uint32_t crc = uint32_t(crc32(0, bytes + pos + 4, uInt(length + 4)));
        for (int i = 0; i < 4; ++i)
            bytes[pos + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
        pos += 12 + length;
    }
    if (fixed.compare(0, std::string::npos, reinterpret_cast<const char*>(data), size) != 0)
        check(bytes, size);
    return 0;
}
