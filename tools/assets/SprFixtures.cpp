/*
 * Builds legacy sprite files as byte strings. runs and opaqueSprite make the pixel data of one
 * sprite, which spr wraps in a record behind its offset table; png makes image bytes that can
 * serve cwm as entry data. Both containers collect table and data in separate strings and join
 * them last, as each offset depends on the sizes before it.
 */
#include "tools/assets/SprFixtures.h"

#include "tools/assets/DatFixtures.h"
#include "tools/fonts/FontFixtures.h"

#include <algorithm>

namespace sprfixtures {

using datfixtures::u16;
using datfixtures::u32;

std::string runs(const std::vector<Run>& runs, bool rgba)
{
    std::string out;
    for (const Run& run : runs) {
        out += u16(run.transparent);
        out += u16(run.colouredCount.value_or(static_cast<uint16_t>(run.pixels.size())));
        for (const Rgba& pixel : run.pixels)
            out.append(reinterpret_cast<const char*>(pixel.data()), rgba ? 4 : 3);
    }
    return out;
}

std::string opaqueSprite(int side, bool rgba)
{
    std::vector<Run> list;
    const int total = side * side;
    // A side of 32 gives one run of 1024 pixels; 128 gives 16384 pixels in four runs.
    for (int start = 0; start < total; start += 4096) {
        Run run;
        for (int i = start; i < std::min(total, start + 4096); ++i)
            run.pixels.push_back({static_cast<uint8_t>(i % side), static_cast<uint8_t>(i / side), 9, 255});
        list.push_back(run);
    }
    return runs(list, rgba);
}

std::string spr(uint32_t signature, const std::vector<std::optional<std::string>>& sprites, bool countU32)
{
    std::string out = u32(signature);
    out += countU32 ? u32(static_cast<uint32_t>(sprites.size())) : u16(static_cast<uint16_t>(sprites.size()));
    // Counted from the file's start: three sprites with a u16 count put the first record at 4 + 2
    // + 3 * 4 = 18. If that record holds 3076 bytes of data it takes 5 more, so the next one
    // starts at 3099.
    uint32_t address = static_cast<uint32_t>(out.size() + sprites.size() * 4);
    std::string records;
    for (const auto& sprite : sprites) {
        if (!sprite) {
            out += u32(0);
            continue;
        }
        out += u32(address);
        const std::string record = std::string(3, '\xFF') + u16(static_cast<uint16_t>(sprite->size())) + *sprite;
        records += record;
        address += static_cast<uint32_t>(record.size());
    }
    return out + records;
}

std::string cwm(uint16_t spritesCount, const std::vector<CwmEntry>& entries, uint8_t version)
{
    std::string out = datfixtures::u8(version) + u16(spritesCount) + u32(static_cast<uint32_t>(entries.size()));
    std::string data;
    for (const CwmEntry& entry : entries) {
        // Offsets count from the start of the data after the table, so the first entry has 0.
        out += u32(static_cast<uint32_t>(data.size())) + u32(static_cast<uint32_t>(entry.data.size())) +
               datfixtures::text(entry.name);
        data += entry.data;
    }
    return out + data;
}

std::string png(int width, int height, const Rgba& colour)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), colour.begin(), colour.end());
    return fontfixtures::encodePng(pixels, width, height);
}

} // namespace sprfixtures
