#pragma once

// The night scene the map-frame benchmarks draw: three item types (a ground, a plain ground, a
// torch) and one creature type of four directions, unanimated; 8 floors seen from one camera.

#include "engine/core/EventDispatcher.h"
#include "engine/graphics/FontManager.h"
#include "engine/script/LuaInterface.h"
#include "game/assets/ThingAttr.h"
#include "game/base/GameConfig.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/world/AttachedEffect.h"
#include "game/world/Item.h"
#include "game/world/Monster.h"
#include "tests/support/TempDir.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"
#include "tools/fonts/FontFixtures.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace benchmapscene {

enum ItemId : uint16_t
{
    Ground = 100,
    Plain,
    Torch,
};

// The raw attribute byte of a version 1098 file for an attribute number.
inline datfixtures::Attribute attr(ThingAttr attribute, const std::string& payload = "")
{
    const auto number = static_cast<uint8_t>(attribute);
    return {static_cast<uint8_t>(number < 16 ? number : number + 1), payload};
}

// The two fonts the game setup names.
inline const char* const FontNames[] = {"verdana-11px-rounded", "verdana-11px-antialised"};

inline std::string sprite(const sprfixtures::Rgba& colour, int clearRows)
{
    return sprfixtures::runs(
        {{uint16_t(clearRows * 32), std::vector<sprfixtures::Rgba>(size_t(32 * (32 - clearRows)), colour)}});
}

// Writes "<folder>/things.dat" and ".spr", the two fonts the game setup names, the setup and the
// typing icon new creatures load.
inline void writeFiles(const testing_support::TempDir& dir, const std::string& folder)
{
    using datfixtures::u16;
    datfixtures::Dat dat;
    const auto record = [](std::vector<datfixtures::Attribute> attributes, std::vector<uint32_t> sprites,
                           uint8_t patternX = 1) {
        datfixtures::Record r;
        r.attributes = std::move(attributes);
        r.groups[0].patternX = patternX;
        r.groups[0].sprites = std::move(sprites);
        return r;
    };
    dat.records[0] = {record({attr(ThingAttr::Ground, u16(150))}, {1}), record({}, {2}),
                      record({attr(ThingAttr::Light, u16(3) + u16(215))}, {3})};
    dat.records[1] = {record({}, {4, 4, 4, 4}, 4)};
    dat.records[2] = {record({}, {3})};
    dir.write(folder + "/things.dat", datfixtures::write(dat, datfixtures::Layout{}));
    dir.write(folder + "/things.spr",
              sprfixtures::spr(1, {sprite({40, 120, 40, 255}, 0), sprite({120, 120, 120, 255}, 16),
                                   sprite({255, 160, 0, 255}, 24), sprite({200, 180, 160, 255}, 6)}));
    const fontfixtures::GlyphSheet sheet;
    for (const char* name : FontNames) {
        dir.write(std::string("fonts/") + name + ".png", fontfixtures::sheetPng(sheet));
        dir.write(std::string("fonts/") + name + ".qmfont",
                  fontfixtures::description(name, std::string(name) + ".png", sheet));
    }
    dir.write("data/setup.qmml", "game\n");
    dir.write("images/game/console/typing.png", sprfixtures::png(1, 1, {0, 0, 0, 255}));
}

// Imports the fonts writeFiles wrote and loads the game setup that names them, with the text
// dispatcher the map's texts need; false when a font does not import.
inline bool loadFonts()
{
    for (const char* name : FontNames)
        if (!g_fonts.importFont(std::string("/fonts/") + name))
            return false;
    g_gameConfig.init();
    g_gameConfig.loadFonts();
    if (g_textDispatcher.bufferCount() == 0)
        g_textDispatcher.init();
    return true;
}

// The script classes of the map's objects; the caller registers them once per script state.
inline void registerClasses()
{
    g_lua.registerClass<AttachableObject>();
    g_lua.registerClass<Thing, AttachableObject>();
    g_lua.registerClass<Creature, Thing>();
    g_lua.registerClass<Monster, Creature>();
    g_lua.registerClass<Item, Thing>();
    g_lua.registerClass<AttachedEffect>();
    g_lua.registerClass<Tile, AttachableObject>();
}

// Floor 7 has ground everywhere and a torch on every ninth square; floors 0 to 6 have a ground on
// every fourth square, none within three squares of the camera's line of sight, so all 8 floors
// are seen.
inline void fillFloors(const Position& camera)
{
    int n = 0;
    for (int z = 0; z <= 7; ++z) {
        const int d = 7 - z;
        for (int y = camera.y - 8; y <= camera.y + 8 + d; ++y)
            for (int x = camera.x - 10; x <= camera.x + 10 + d; ++x, ++n) {
                const Position position(x, y, uint8_t(z));
                if (z == 7) {
                    g_map.addThing(Item::create(Ground), position, -1);
                    if (n % 9 == 0)
                        g_map.addThing(Item::create(Torch), position, -1);
                    continue;
                }
                const bool nearSight = (std::abs(x - camera.x) <= 3 && std::abs(y - camera.y) <= 3) ||
                                       (std::abs(x - camera.x - d) <= 3 && std::abs(y - camera.y - d) <= 3);
                if (!nearSight && (x + y + z) % 4 == 0)
                    g_map.addThing(Item::create((x + y) % 8 == 0 ? Plain : Ground), position, -1);
            }
    }
}

} // namespace benchmapscene
