#include "game/world/Item.h"

#include "engine/core/EventDispatcher.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "engine/graphics/ShaderManager.h"
#include "engine/script/LuaInterface.h"
#include "game/map/LightView.h"
#include "game/world/AttachedEffect.h"
#include "tests/game/assets/LegacyDrawFixture.h"
#include "tests/game/world/ItemCatalogue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace itemcatalogue;

constexpr uint16_t Plain = 100, Lit = 101;

// One drawn batch of the pool: its shader, colour and vertex count.
struct Entry
{
    PainterShaderProgram* shader;
    Color color;
    int vertices;
};

// Items drawn into the real FOREGROUND_MAP pool at (100, 50); what the pool drew is read back from
// its drawn list.
class X11ItemDrawing : public LegacyThingsDrawTest
{
protected:
    void SetUp() override
    {
        LegacyThingsDrawTest::SetUp();
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        // Effects attached to the items raise their script events on their own class.
        g_lua.registerClass<AttachedEffect>();
        datfixtures::Dat dat;
        dat.records[0] = {item({}), item({LightAttr})};
        loadLegacy(dat, {sprite()});
    }
    void TearDown() override
    {
        g_dispatcher.poll();
        g_shaders.clear();
        LegacyThingsDrawTest::TearDown();
    }

    // One preparation of the pool at `millis` that runs `draw`, then the main thread's pass; the
    // batches the pass drew and the pool's shader right after `draw`.
    std::vector<Entry> frame(int64_t millis, const std::function<void()>& draw)
    {
        setMillis(millis);
        g_drawPool.preDraw(
            DrawPoolType::ForegroundMap,
            [&] {
                draw();
                shaderAfter = g_drawPool.current()->getShaderProgram();
            },
            nullptr, Rect(0, 0, TargetWidth, TargetHeight), Rect(0, 0, TargetWidth, TargetHeight), Color::alpha, true);
        g_drawPool.draw();
        std::vector<Entry> entries;
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::ForegroundMap)->getDrawnObjects())
            if (object.coords && object.coords->getVertexCount() > 0)
                entries.push_back({object.state.shaderProgram, object.state.color, object.coords->getVertexCount()});
        return entries;
    }

    std::vector<Entry> drawItem(const ItemPtr& item, int64_t millis = 1000)
    {
        return frame(millis, [&] { item->draw(Point(100, 50)); });
    }

    PainterShaderProgram* shaderAfter = nullptr;
};

TEST_F(X11ItemDrawing, APlainItemIsOneTexturedRectangleInItsColour)
{
    const ItemPtr item = Item::create(Plain);
    item->setColor(Color(255, 255, 255, 128));
    const std::vector<Entry> entries = drawItem(item);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].shader, nullptr);
    EXPECT_EQ(entries[0].color, Color(255, 255, 255, 128));
    EXPECT_EQ(entries[0].vertices, 6);
    EXPECT_EQ(shaderAfter, nullptr);
}

// The mark is drawn as a second pass through the painter's replace-colour program, its alpha
// pulsing between 0.6 and 0.1 once a second; the mark wins over the highlight.
TEST_F(X11ItemDrawing, TheMarkPulsesInASecondPassOfTheReplaceColourProgram)
{
    struct Case
    {
        int64_t millis;
        float alpha;
    };
    const Case cases[] = {{0, 0.6f}, {250, 0.35f}, {500, 0.1f}, {750, 0.35f}, {1000, 0.6f}, {2500, 0.1f}};
    PainterShaderProgram* replace = g_painter->getReplaceColorShader().get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.millis);
        const ItemPtr item = Item::create(Plain);
        item->setMarkedColor(Color::red);
        item->setHighlightColor(Color::blue);
        const std::vector<Entry> entries = drawItem(item, c.millis);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].shader, nullptr);
        EXPECT_EQ(entries[0].color, Color::white);
        EXPECT_EQ(entries[1].shader, replace);
        EXPECT_EQ(entries[1].vertices, 6);
        EXPECT_NEAR(entries[1].color.aF(), c.alpha, 0.005f);
        EXPECT_EQ(entries[1].color.r(), 255);
        EXPECT_EQ(entries[1].color.b(), 0);
        EXPECT_EQ(shaderAfter, nullptr);
    }
    const ItemPtr highlighted = Item::create(Plain);
    highlighted->setHighlightColor(Color::blue);
    const std::vector<Entry> entries = drawItem(highlighted, 3500);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].shader, replace);
    EXPECT_EQ(entries[1].color.b(), 255);
    EXPECT_NEAR(entries[1].color.aF(), 0.1f, 0.005f);
}

// The replace pass paints the silhouette in the mark's colour: red where the sprite is opaque,
// nothing over its four transparent rows.
TEST_F(X11ItemDrawing, TheMarkPaintsTheSilhouetteOverTheItem)
{
    const ItemPtr item = Item::create(Plain);
    item->setMarkedColor(Color::red);
    setMillis(1000);
    g_drawPool.preDraw(
        DrawPoolType::Foreground, [&] { item->draw(Point(0, 0)); }, nullptr, Rect(0, 0, TargetWidth, TargetHeight),
        Rect(0, 0, TargetWidth, TargetHeight), Color::alpha, true);
    g_painter->setClipRect(Rect());
    g_painter->setAlphaWriting(true);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    g_drawPool.draw();
    // The sprite (10, 20, 30) under red of alpha 0.6.
    const auto opaque = pixelAt(10, 10);
    EXPECT_NEAR(opaque[0], int(0.6 * 255 + 0.4 * 10), 2);
    EXPECT_NEAR(opaque[1], int(0.4 * 20), 2);
    EXPECT_NEAR(opaque[2], int(0.4 * 30), 2);
    const auto transparent = pixelAt(10, 2);
    EXPECT_EQ(transparent[0], 0);
    EXPECT_EQ(transparent[1], 0);
}

TEST_F(X11ItemDrawing, ItemsThatMustNotShowDrawNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(const ItemPtr&)> change;
    };
    const Case cases[] = {
        {"id 0", [](const ItemPtr& item) { item->setId(0); }},
        {"not drawable", [](const ItemPtr& item) { item->setDrawable(false); }},
        {"transparent colour", [](const ItemPtr& item) { item->setColor(Color(255, 255, 255, 0)); }},
        {"an effect hides it",
         [](const ItemPtr& item) {
             const auto effect = std::make_shared<AttachedEffect>();
             effect->setHideOwner(true);
             item->attachEffect(effect);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ItemPtr item = Item::create(Plain);
        item->setMarkedColor(Color::red);
        c.change(item);
        EXPECT_TRUE(drawItem(item).empty());
        item->clearAttachedEffects(true);
    }
}

// The item's own shader holds for its normal pass only; the pool has none after the item.
TEST_F(X11ItemDrawing, TheItemShaderAppliesToItsOwnPassOnly)
{
    const auto program = std::make_shared<PainterShaderProgram>(false);
    g_shaders.putShader("glow", program);
    const ItemPtr item = Item::create(Plain);
    item->setShader("glow");
    ASSERT_NE(item->getShaderId(), 0);
    item->setMarkedColor(Color::green);
    const std::vector<Entry> entries = drawItem(item);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].shader, program.get());
    EXPECT_EQ(entries[1].shader, g_painter->getReplaceColorShader().get());
    EXPECT_EQ(shaderAfter, nullptr);
}

// The light pass hands the type's light to the view at the frame's centre once the frame records
// exist; without a view nothing happens.
TEST_F(X11ItemDrawing, TheLightPassLightsTheViewAtTheFrameCentre)
{
    const auto view = std::make_shared<LightView>(Size(-1, -1));
    g_mainDispatcher.poll();
    view->resize(Size(8, 8), 32);
    view->setDark(true);
    const ItemPtr lamp = Item::create(Lit);
    const ItemPtr plain = Item::create(Plain);
    drawItem(lamp);
    const auto lightPass = [&](LightView* target) {
        g_drawPool.preDraw(DrawPoolType::Light, [&] {
            view->reset();
            lamp->drawLight(Point(100, 50), target);
            plain->drawLight(Point(100, 50), target);
        });
        return view->getLightSourcesCount();
    };
    EXPECT_EQ(lightPass(nullptr), 0u);
    ASSERT_EQ(lightPass(view.get()), 1u);
    // The frame is rows 4-31 of the 32 x 32 cell drawn from (100, 54).
    EXPECT_EQ(view->getLightSources()[0].pos, Point(115, 67));
    EXPECT_EQ(view->getLightSources()[0].light.intensity, 2);
    EXPECT_EQ(view->getLightSources()[0].light.color, 215);
}

} // namespace
