/*
 * Looks up the pixel size of a sheet's sprites by type number; the header divides the sheet side
 * by it to get columns and capacity.
 */
#include "game/assets/SpriteSheet.h"

namespace {

// Width and height of the sprites of each sprite type.
constexpr std::array<std::array<int, 2>, SpriteSheet::SpriteTypes> sizes = {{
    {32, 32},   {32, 64},   {64, 32},   {64, 64},   {32, 96},   {32, 128},  {32, 192},  {32, 384},  {64, 96},
    {64, 128},  {64, 192},  {64, 384},  {96, 32},   {96, 64},   {96, 96},   {96, 128},  {96, 192},  {96, 384},
    {128, 32},  {128, 64},  {128, 96},  {128, 128}, {128, 192}, {128, 384}, {192, 32},  {192, 64},  {192, 96},
    {192, 128}, {192, 192}, {192, 384}, {384, 32},  {384, 64},  {384, 96},  {384, 128}, {384, 192}, {384, 384},
}};

} // namespace

Size SpriteSheet::getSpriteSize(int spriteType)
{
    if (spriteType < 0 || spriteType >= SpriteTypes)
        return Size(32, 32);
    // Type 1 is 32 x 64, so a sheet holds 384 / 64 = 6 rows of 12, 72 sprites.
    return Size(sizes[spriteType][0], sizes[spriteType][1]);
}
