#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Legacy sprite files made in code for the tests, the benchmarks and the fuzz seeds: the "spr" file
// of run-length coded sprites behind an offset table, and its "cwm" variant of PNG entries.
namespace sprfixtures {

using Rgba = std::array<uint8_t, 4>;

// One run: transparent pixels, then coloured ones.
struct Run
{
    Run() = default;
    Run(uint16_t transparent, std::vector<Rgba> pixels, std::optional<uint16_t> colouredCount = std::nullopt) :
        transparent(transparent), pixels(std::move(pixels)), colouredCount(colouredCount)
    {}

    uint16_t transparent = 0;
    std::vector<Rgba> pixels;
    // The coloured count written, when it is not the number of pixels.
    std::optional<uint16_t> colouredCount;
};

// The run-length pixel data of a sprite: each run a u16 transparent count, a u16 coloured count and
// the pixels as R, G, B (A with `rgba`).
std::string runs(const std::vector<Run>& runs, bool rgba = false);
// Pixel data of `side` x `side` opaque pixels in runs of at most 4096, coloured by position.
std::string opaqueSprite(int side, bool rgba = false);

// A spr file: the signature, the count (u32 with `countU32`, else u16), the offset table and each
// sprite's record (3 unused bytes, the u16 size, the pixel data); an empty sprite has address 0.
std::string spr(uint32_t signature, const std::vector<std::optional<std::string>>& sprites, bool countU32 = false);

struct CwmEntry
{
    std::string name;
    std::string data;
};

// A cwm file: the version byte, the sprite count, the entry table (offset, size, name) and the
// entries' bytes one after the other.
std::string cwm(uint16_t spritesCount, const std::vector<CwmEntry>& entries, uint8_t version = 1);
// A PNG of `width` x `height` pixels of one colour.
std::string png(int width, int height, const Rgba& colour);

} // namespace sprfixtures
