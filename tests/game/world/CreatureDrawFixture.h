#pragma once

#include "engine/core/EventDispatcher.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/ShaderManager.h"
#include "engine/script/LuaInterface.h"
#include "game/base/GameConfig.h"
#include "game/assets/ThingAttr.h"
#include "game/world/AttachedEffect.h"
#include "game/world/Creature.h"
#include "game/world/Item.h"
#include "game/world/Monster.h"
#include "game/world/Npc.h"
#include "game/world/Player.h"
#include "tests/game/assets/LegacyDrawFixture.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace creaturedraw {

// Outfit records (creature category, from id 1) of the generated thing-type file.
enum OutfitId : uint16_t
{
    // Two layers (the second the colour mask, sprite Mask), four facings, three addon rows, two z
    // patterns. Its base frames show sprite Tall (y 0), Full (y 1) and Half (y 2); mounted (z 1) Full.
    Dressed = 1,
    // One layer, four facings: sprite Tall.
    Simple,
    // A mount displaced by (8, 8), four facings: sprite Low.
    Steed,
};

// Item records (from id 100).
enum ItemId : uint16_t
{
    Ground = 100,  // one-square ground
    WideGround,    // 2 x 2 ground
    Border,        // one-square ground border
    Raised,        // common item with elevation 8
    Plain,         // common item
    OnTop,         // on-top item
};

// The sprites, told apart by the height of their visible part in a 32 x 32 cell.
enum SpriteId : uint32_t
{
    Tall = 1, // rows 4-31 (28 rows)
    Full,     // every row (32)
    Half,     // rows 16-31 (16)
    Low,      // rows 24-31 (8)
    Mask,     // the colour mask: rows 0-7 yellow, 8-15 red, 16-23 green, 24-31 blue
};

// One drawn batch: its shader, colour, composition mode and the rectangles of its quads.
struct Entry
{
    PainterShaderProgram* shader = nullptr;
    Color color;
    CompositionMode mode = CompositionMode::Normal;
    std::vector<Rect> rects;
    int vertices = 0;
};

// The bounding box of every six vertices of a batch (the two triangles of one quad).
inline std::vector<Rect> quads(const CoordsBuffer& coords)
{
    std::vector<Rect> rects;
    const float* v = coords.getVertexArray().vertices();
    const int count = coords.getVertexCount();
    for (int first = 0; first + 6 <= count; first += 6) {
        float left = v[first * 2], top = v[first * 2 + 1], right = left, bottom = top;
        for (int i = first; i < first + 6; ++i) {
            left = std::min(left, v[i * 2]);
            right = std::max(right, v[i * 2]);
            top = std::min(top, v[i * 2 + 1]);
            bottom = std::max(bottom, v[i * 2 + 1]);
        }
        rects.emplace_back(int(left), int(top), int(right - left), int(bottom - top));
    }
    return rects;
}

// The real draw pools over the generated thing types (client version 1098), with the creature
// classes published and a main-thread dispatcher; `frame` prepares FOREGROUND_MAP once with a
// drawing callback and reads back what the main thread's pass drew.
class CreatureDrawTest : public LegacyThingsDrawTest
{
protected:
    void SetUp() override
    {
        LegacyThingsDrawTest::SetUp();
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_graphics.setMaxTextureSize(DrawPoolManager::ForegroundAtlasSize);
        g_lua.registerClass<AttachableObject>();
        g_lua.registerClass<Thing, AttachableObject>();
        g_lua.registerClass<Creature, Thing>();
        g_lua.registerClass<Player, Creature>();
        g_lua.registerClass<Npc, Creature>();
        g_lua.registerClass<Monster, Creature>();
        g_lua.registerClass<Item, Thing>();
        g_lua.registerClass<AttachedEffect>();
        m_dir.write("images/game/console/typing.png", sprfixtures::png(1, 1, {0, 0, 0, 255}));
        loadLegacy(dat(), {tall(), sprfixtures::opaqueSprite(32), rows(16), rows(24), mask()});
    }
    void TearDown() override
    {
        g_dispatcher.poll();
        g_shaders.clear();
        g_gameConfig = GameConfig();
        LegacyThingsDrawTest::TearDown();
    }

    // The raw attribute byte of a version 1098 file for an attribute number.
    static datfixtures::Attribute attr(ThingAttr attribute, const std::string& payload = "")
    {
        const auto number = static_cast<uint8_t>(attribute);
        return {static_cast<uint8_t>(number < 16 ? number : number + 1), payload};
    }

    static datfixtures::Dat dat()
    {
        using datfixtures::u16;
        using A = ThingAttr;
        const auto record = [](std::vector<datfixtures::Attribute> attributes, uint8_t size, uint8_t layers,
                               uint8_t x, uint8_t y, uint8_t z, std::vector<uint32_t> sprites) {
            datfixtures::Record r;
            r.attributes = std::move(attributes);
            datfixtures::FrameGroup& group = r.groups[0];
            group.width = group.height = size;
            group.layers = layers;
            group.patternX = x;
            group.patternY = y;
            group.patternZ = z;
            group.sprites = std::move(sprites);
            return r;
        };
        // Sprite index ((z x py + y) x px + x) x layers + layer for one-square frames.
        std::vector<uint32_t> dressed;
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x) {
                    dressed.push_back(z == 1 ? Full : y == 0 ? Tall : y == 1 ? Full : Half);
                    dressed.push_back(Mask);
                }
        datfixtures::Dat dat;
        dat.records[0] = {
            record({attr(A::Ground, u16(100))}, 1, 1, 1, 1, 1, {Tall}),
            record({attr(A::Ground, u16(100))}, 2, 1, 1, 1, 1, {Tall, Tall, Tall, Tall}),
            record({attr(A::GroundBorder)}, 1, 1, 1, 1, 1, {Tall}),
            record({attr(A::Elevation, u16(8))}, 1, 1, 1, 1, 1, {Half}),
            record({}, 1, 1, 1, 1, 1, {Low}),
            record({attr(A::OnTop)}, 1, 1, 1, 1, 1, {Full}),
        };
        dat.records[1] = {
            record({}, 1, 2, 4, 3, 2, dressed),
            record({}, 1, 1, 4, 1, 1, {Tall, Tall, Tall, Tall}),
            record({attr(A::Displacement, u16(8) + u16(8))}, 1, 1, 4, 1, 1, {Low, Low, Low, Low}),
        };
        // Effect 1 (attached to creatures), effect 2 of sprite Half and more up to the invisible
        // look's 13.
        for (int id = 1; id <= 13; ++id)
            dat.records[2].push_back(record({}, 1, 1, 1, 1, 1, {id == 2 ? Half : Low}));
        return dat;
    }

    static std::string tall() { return rows(4); }
    // A 32 x 32 sprite whose first `transparent` rows are clear.
    static std::string rows(int transparent)
    {
        return sprfixtures::runs(
            {{uint16_t(transparent * 32), std::vector<sprfixtures::Rgba>(size_t(32 * (32 - transparent)), {90, 60, 30, 255})}});
    }

    static std::string mask()
    {
        std::vector<sprfixtures::Rgba> pixels;
        for (const sprfixtures::Rgba colour : {sprfixtures::Rgba{255, 255, 0, 255}, sprfixtures::Rgba{255, 0, 0, 255},
                                               sprfixtures::Rgba{0, 255, 0, 255}, sprfixtures::Rgba{0, 0, 255, 255}})
            pixels.insert(pixels.end(), 32 * 8, colour);
        return sprfixtures::runs({{0, pixels}});
    }

    static Outfit outfit(uint16_t type, uint8_t addons = 0, uint16_t mount = 0)
    {
        Outfit look;
        look.setCategory(ThingCategory::Creature);
        look.setType(type);
        look.setAddons(addons);
        look.setMount(mount);
        return look;
    }

    template<typename Kind = Monster> std::shared_ptr<Kind> creature(const Outfit& look)
    {
        auto made = std::make_shared<Kind>();
        made->setHealthPercent(100);
        made->setOutfit(look, false);
        return made;
    }

    // One preparation of FOREGROUND_MAP at `millis` and scale `scale`, then the main thread's pass;
    // the batches drawn, and the pool's shader and scale right after `draw`.
    // `pool` names the pool: FOREGROUND_MAP groups equal batches wherever they were added, MAP keeps
    // the order of addition.
    std::vector<Entry> frame(const std::function<void()>& draw, int64_t millis = 1000, float scale = 1.0f,
                             DrawPoolType pool = DrawPoolType::ForegroundMap)
    {
        setMillis(millis);
        g_drawPool.preDraw(
            pool,
            [&] {
                DrawPool* current = g_drawPool.current();
                current->setScaleFactor(scale);
                draw();
                shaderAfter = current->getShaderProgram();
                scaleAfter = current->getScaleFactor();
                current->setScaleFactor(1.0f);
            },
            nullptr, Rect(0, 0, TargetWidth, TargetHeight), Rect(0, 0, TargetWidth, TargetHeight), Color::alpha, true);
        g_drawPool.draw();
        std::vector<Entry> entries;
        for (const DrawPool::DrawObject& object : g_drawPool.get(pool)->getDrawnObjects())
            if (object.coords && object.coords->getVertexCount() > 0)
                entries.push_back({object.state.shaderProgram, object.state.color, object.state.compositionMode,
                                   quads(*object.coords), object.coords->getVertexCount()});
        return entries;
    }

    // Every quad drawn, in order.
    static std::vector<Rect> allRects(const std::vector<Entry>& entries)
    {
        std::vector<Rect> rects;
        for (const Entry& entry : entries)
            rects.insert(rects.end(), entry.rects.begin(), entry.rects.end());
        return rects;
    }

    PainterShaderProgram* shaderAfter = nullptr;
    float scaleAfter = 0.0f;
};

} // namespace creaturedraw
