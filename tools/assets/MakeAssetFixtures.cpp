// Writes a small asset catalogue: the index, an appearances file with an item, an animated outfit,
// an effect and a missile, and two sprite sheets (32 x 32 and 64 x 64 sprites); beside it the legacy
// files: a thing-type file of 20 items (client version 1098), a sprite file of three 32 x 32 sprites
// (opaque, empty, half transparent) and a CWM file of two PNG entries.
#include "tools/FixtureFiles.h"
#include "tools/assets/AssetFixtures.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"

// Builds each file in memory and hands the whole list to writeAll, whose result is the exit code.
// The file names in the index must match the names in that list, and the sprite ids of the
// appearances must fall in the ranges the index gives.
int main(int argc, char** argv)
{
    using namespace assetfixtures;
    // The last two numbers are a sheet's first and last sprite id: 1 to 144 is 144 sprites, 145 to
    // 180 is 36. The ranges do not overlap, so an id belongs to one sheet.
    const std::string index = "[" + appearancesEntry("appearances.dat") + ", " +
                              spriteEntry("sprites-1.bmp.lzma", 0, 1, 144) + ", " +
                              spriteEntry("sprites-2.bmp.lzma", 3, 145, 180) + "]";
    // With all patterns and layers at 1, a group needs one sprite id per animation phase: the idle
    // group has 2 phases and ids 145 and 146, the moving group 3 phases and ids 147 to 149. Those
    // lie in the second sheet; ids 1, 2 and 3 of the item, effect and missile lie in the first.
    const std::string appearances = appearancesFromText(R"(
        object { id: 100 name: "stone" flags { bank { waypoints: 150 } }
                 frame_group { sprite_info { pattern_width: 1 pattern_height: 1 pattern_depth: 1 layers: 1 sprite_id: 1 } } }
        outfit { id: 2
                 frame_group { fixed_frame_group: FIXED_FRAME_GROUP_OUTFIT_IDLE
                               sprite_info { pattern_width: 1 pattern_height: 1 pattern_depth: 1 layers: 1
                                             sprite_id: 145 sprite_id: 146
                                             animation { sprite_phase { duration_min: 100 duration_max: 100 }
                                                         sprite_phase { duration_min: 100 duration_max: 100 } } } }
                 frame_group { fixed_frame_group: FIXED_FRAME_GROUP_OUTFIT_MOVING
                               sprite_info { pattern_width: 1 pattern_height: 1 pattern_depth: 1 layers: 1
                                             sprite_id: 147 sprite_id: 148 sprite_id: 149
                                             animation { sprite_phase { duration_min: 50 duration_max: 80 }
                                                         sprite_phase { duration_min: 50 duration_max: 80 }
                                                         sprite_phase { duration_min: 50 duration_max: 80 } } } } }
        effect { id: 1 frame_group { sprite_info { pattern_width: 1 pattern_height: 1 pattern_depth: 1 layers: 1 sprite_id: 2 } } }
        missile { id: 1 frame_group { sprite_info { pattern_width: 1 pattern_height: 1 pattern_depth: 1 layers: 1 sprite_id: 3 } } }
    )");
    // The third legacy sprite skips 512 of its 1024 pixels, the upper 16 rows, before its first
    // coloured one; nullopt makes the second an entry without a record. The cwm count of 2 matches
    // its two entries.
    return fixturefiles::writeAll(argc, argv,
                                  {{"catalog-content.json", index},
                                   {"appearances.dat", appearances},
                                   {"sprites-1.bmp.lzma", sheetOf(positionColour)},
                                   {"sprites-2.bmp.lzma", sheetOf(positionColour)},
                                   {"legacy.dat", datfixtures::generated(20, datfixtures::Layout{})},
                                   {"legacy.spr", sprfixtures::spr(1, {sprfixtures::opaqueSprite(32), std::nullopt,
                                                                       sprfixtures::runs({{512, {{1, 2, 3, 255}}}})})},
                                   {"legacy-png.cwm", sprfixtures::cwm(2, {{"1.png", sprfixtures::png(64, 64, {255, 0, 0, 255})},
                                                                           {"2.png", sprfixtures::png(64, 64, {0, 0, 255, 128})}})}});
}
