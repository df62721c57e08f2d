// Feeds any bytes to the sprite sheet decoder as a whole sheet file (header, raw LZMA1 payload, BMP).
// A broken sheet must end in the decoder's exception, never escape otherwise or read outside its
// buffers; a decoded sheet must have no magenta pixel left.

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "game/assets/SpriteAppearances.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_logger.setLevel(Fw::LogLevel::Fatal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string name = "/fuzz.lzma";
    try {
        const auto pixels =
            SpriteAppearances::decodeSheet(std::string_view(reinterpret_cast<const char*>(data), size), name);
        for (size_t i = 0; i < SpriteSheet::PixelBytes; i += 4)
            if (pixels[i] == 0xFF && pixels[i + 1] == 0 && pixels[i + 2] == 0xFF)
                std::abort();
    } catch (const stdext::exception&) {
    }
    return 0;
}
