#pragma once

#include "engine/app/GraphicalApplication.h"
#include "engine/core/EventDispatcher.h"
#include "engine/graphics/Graphics.h"
#include "engine/script/LuaInterface.h"
#include "tests/game/base/TestProfile.h"
#include "game/assets/ThingAttr.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/session/Client.h"
#include "game/world/Item.h"
#include "tests/game/assets/CatalogueFixture.h"
#include "tests/game/script/GameScriptRegistration.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

// Tiles over the items of a generated thing-type file (client version 1098), with the game's script
// API registered on a fresh script state.
namespace tilefixture {

// The item types of the file, from id 100.
enum ItemId : uint16_t
{
    Ground = 100,  // ground, speed 150, full ground, minimap colour 12
    SlowGround,    // ground, speed 0
    Border,        // ground border
    HookSouthWall, // on-bottom wall with a south hook, blocks walking, paths and missiles
    HookEastWall,  // on-bottom wall with an east hook
    TopThing,      // on-top, minimap colour 40
    ItemA,         // common items
    ItemB,
    Elevated,       // common item with elevation 8
    Hangable,       // hangable, two x patterns
    Splash,         // splash
    Fixed,          // not moveable
    IgnoreLookItem, // common, ignore-look
    ForceUse,       // common, force-use
    ColouredItem,   // common, minimap colour 99
    LargeBorder,    // 2 x 2 ground border
    LargeGround,    // 2 x 2 ground
    DontHideGround, // ground that does not hide
    OpenWall,       // on-bottom wall that lets missiles through
    LargeItem,      // 2 x 2 common item with light
    LensTop,        // on-top with lens help
    FluidBottom,    // on-bottom fluid container
    PlainGround,    // ground, not full ground
    Textured,       // common item drawn with sprite 1, an opaque square
    LargeCorpse,    // 2 x 2 lying corpse
};

inline uint32_t flags(std::initializer_list<TileFlag> list)
{
    uint32_t word = 0;
    for (TileFlag flag : list)
        word |= static_cast<uint32_t>(flag);
    return word;
}

struct TileSession
{
    TestProfile profile{1098};
};

class TileTest : public CatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        // Textures take their image's size only within the largest side the graphics allow.
        g_graphics.setMaxTextureSize(4096);
        // Overlays schedule their listing in the game map view on the logic dispatcher.
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_lua.init();
        gamescripttest::registerScriptApi();
        g_things.init();
        loadItems();
    }
    void TearDown() override
    {
        g_map.setTileThingLuaCallback(false);
        g_map.setLocalPlayer(nullptr);
        g_sprites.unload();
        g_app.setLoadingAsyncTexture(false);
        g_things.terminate();
        g_things.setDatLoaded(false);
        g_lua.closeState();
        g_graphics.setMaxTextureSize(-1);
        CatalogueFixture::TearDown();
    }

    // The raw attribute byte of a version 1098 file for an attribute number.
    static datfixtures::Attribute attr(ThingAttr attribute, const std::string& payload = "")
    {
        const auto number = static_cast<uint8_t>(attribute);
        return {static_cast<uint8_t>(number < 16 ? number : number + 1), payload};
    }

    void loadItems()
    {
        using datfixtures::u16;
        using A = ThingAttr;
        auto one = [](std::vector<datfixtures::Attribute> attributes, uint8_t width = 1, uint8_t height = 1,
                      uint8_t patternX = 1) {
            datfixtures::Record record;
            record.attributes = std::move(attributes);
            record.groups[0].width = width;
            record.groups[0].height = height;
            record.groups[0].patternX = patternX;
            return record;
        };
        datfixtures::Dat dat;
        dat.records[0] = {
            one({attr(A::Ground, u16(150)), attr(A::FullGround), attr(A::MinimapColor, u16(12))}),
            one({attr(A::Ground, u16(0))}),
            one({attr(A::GroundBorder)}),
            one({attr(A::OnBottom), attr(A::NotWalkable), attr(A::NotPathable), attr(A::BlockProjectile),
                 attr(A::HookSouth)}),
            one({attr(A::OnBottom), attr(A::HookEast)}),
            one({attr(A::OnTop), attr(A::MinimapColor, u16(40))}),
            one({}),
            one({}),
            one({attr(A::Elevation, u16(8))}),
            one({attr(A::Hangable)}, 1, 1, 2),
            one({attr(A::Splash)}),
            one({attr(A::NotMoveable)}),
            one({attr(A::IgnoreLook)}),
            one({attr(A::ForceUse)}),
            one({attr(A::MinimapColor, u16(99))}),
            one({attr(A::GroundBorder)}, 2, 2),
            one({attr(A::Ground, u16(100))}, 2, 2),
            one({attr(A::Ground, u16(100)), attr(A::DontHide)}),
            one({attr(A::OnBottom)}),
            one({attr(A::Light, u16(3) + u16(215))}, 2, 2),
            one({attr(A::OnTop), attr(A::LensHelp, u16(1100))}),
            one({attr(A::OnBottom), attr(A::FluidContainer)}),
            one({attr(A::Ground, u16(100))}),
            one({}),
            one({attr(A::LyingCorpse)}, 2, 2),
        };
        dat.records[0][size_t(Textured - Ground)].groups[0].sprites = {1};
        m_dir.write("legacy/items.dat", datfixtures::write(dat, datfixtures::Layout{1098}));
        LogCapture log;
        ASSERT_TRUE(g_things.loadDat("/legacy/items"));
        EXPECT_EQ(log.take(), "");
    }

    // The sprite file of the textured item: one opaque 32 x 32 sprite.
    void loadSprites()
    {
        m_dir.write("legacy/items.spr", sprfixtures::spr(1, {sprfixtures::opaqueSprite(32)}));
        ASSERT_TRUE(g_sprites.loadSpr("/legacy/items"));
    }

    static ItemPtr item(uint16_t id) { return Item::create(id); }

    TilePtr makeTile(const Position& position = Position(100, 100, 7)) { return std::make_shared<Tile>(position); }

    // Records the ids of the things the tile's script events name in "added" and "removed".
    void watchRemovals(const TilePtr& tile)
    {
        g_lua.pushObject(tile);
        g_lua.setGlobal("tile");
        run("added, removed = '', ''\n"
            "function tile:onAddThing(thing) added = added .. ' ' .. thing:getId() end\n"
            "function tile:onRemoveThing(thing) removed = removed .. ' ' .. thing:getId() end\n");
    }

    void run(const std::string& code)
    {
        g_lua.loadBuffer(code, "@/test.lua");
        g_lua.safeCall(0, 0);
    }

    std::string eval(const std::string& expression)
    {
        g_lua.evaluateExpression(expression, "@/test.lua");
        return g_lua.popString();
    }

    TileSession session;
};

} // namespace tilefixture
