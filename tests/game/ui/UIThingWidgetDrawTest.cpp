// Drawing of the sprite, effect and missile widgets.
#include "engine/core/Globals.h"
#include "engine/core/ThreadId.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/Texture.h"
#include "game/session/Client.h"
#include "game/ui/UIEffect.h"
#include "game/ui/UIMissile.h"
#include "game/ui/UISprite.h"
#include "game/world/Effect.h"
#include "tests/game/ui/ThingWidgetFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Rgba = std::array<int, 4>;

// 40 x 40 widgets with a padding of 4 at (0, 0), over a 64 x 48 window.
class X11ThingWidgets : public ThingWidgets<FontFiles<GlTextureTest>>
{
protected:
    void SetUp() override
    {
        g_graphics.setMaxTextureSize(DrawPoolManager::ForegroundAtlasSize);
        ThingWidgets<FontFiles<GlTextureTest>>::SetUp();
        font = importFont("label");
        ASSERT_NE(font, nullptr);
        g_fonts.setDefaultWidgetFont(font);
        target = widgetdrawing::openForegroundTarget(Size(64, 48));
    }
    void TearDown() override
    {
        widgetdrawing::closeForegroundTarget(target);
        ThingWidgets<FontFiles<GlTextureTest>>::TearDown();
        font.reset();
        g_graphics.setMaxTextureSize(-1);
    }

    template<class W> std::shared_ptr<W> widget()
    {
        auto made = make<W>(Rect(0, 0, 40, 40));
        made->setPadding(4);
        return made;
    }
    // Background, a left border and a text, in colours of their own.
    static void decorate(UIWidget& widget)
    {
        widget.setBackgroundColor(Color(0, 0, 255));
        widget.setBorderWidthLeft(1);
        widget.setBorderColorLeft(Color(0, 0, 0));
        widget.setColor(Color(255, 255, 0));
        widget.setText("a");
    }

    // The FOREGROUND pool prepared by `fill` (on any thread), then drawn over a grey window.
    static void prepared(const std::function<void()>& fill)
    {
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_drawPool.preDraw(DrawPoolType::Foreground, fill, nullptr, Rect(0, 0, 64, 48));
    }
    static void shown()
    {
        g_painter->setClipRect(Rect());
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
    }
    static void drawn(const std::function<void()>& fill)
    {
        prepared(fill);
        shown();
    }
    static void drawn(const UIWidgetPtr& widget)
    {
        drawn([&] { widget->draw(Rect(0, 0, 64, 48), DrawPoolType::Foreground); });
    }
    Rgba pixelAt(int x, int y) const { return readPixel(x, y, 48); }
    // Every pixel of the padding rectangle (4, 4) to (35, 35) sampled on a grid.
    void expectPaddingRect(const Rgba& colour)
    {
        for (int y = 4; y < 36; y += 5)
            for (int x = 4; x < 36; x += 5)
                ASSERT_EQ(pixelAt(x, y), colour) << x << ", " << y;
        EXPECT_EQ(pixelAt(35, 35), colour);
    }
    static Rgba rgba(const std::array<uint8_t, 4>& c) { return {c[0], c[1], c[2], c[3]}; }

    // What the pool drew last, one word per object: "action" (the offscreen frame opening and
    // closing), or the colour of a batch of rectangles.
    static std::vector<std::string> drawnObjects()
    {
        std::vector<std::string> words;
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::Foreground)->getDrawnObjects()) {
            if (object.isAction())
                words.push_back("action");
            else if (object.coords && object.coords->getVertexCount() > 0)
                words.push_back(fmt::format("#{:02x}{:02x}{:02x}{:02x}", object.state.color.r(),
                                             object.state.color.g(), object.state.color.b(),
                                             object.state.color.a()));
        }
        return words;
    }

    BitmapFontPtr font;
    std::unique_ptr<FrameBuffer> target;
};

} // namespace

// The steps of each widget in order: background, (image), content, border, text; the thing widgets'
// content goes through an offscreen frame. Any other pool gets nothing, not even the background.
TEST_F(X11ThingWidgets, PoolRequestsInOrder)
{
    loadThings();
    const auto sprite = widget<UISprite>();
    sprite->setSpriteId(10);
    sprite->setSpriteColor(Color(255, 0, 0));
    const auto effect = widget<UIEffect>();
    effect->setEffectId(1);
    const auto missile = widget<UIMissile>();
    missile->setMissileId(1);

    // What the pool draws of its own, after the content of every preparation.
    drawn([] {});
    const std::vector<std::string> empty = drawnObjects();
    const auto then = [&](std::vector<std::string> words) {
        words.insert(words.end(), empty.begin(), empty.end());
        return words;
    };

    const auto framed = then({"#0000ffff", "action", "#ffffffff", "action", "#000000ff", "#ffff00ff"});
    struct Case
    {
        UIWidgetPtr widget;
        std::vector<std::string> words;
    };
    for (const Case& c : {Case{sprite, then({"#0000ffff", "#ff0000ff", "#000000ff", "#ffff00ff"})},
                          Case{effect, framed}, Case{missile, framed}}) {
        SCOPED_TRACE(c.widget->getClassName());
        decorate(*c.widget);
        drawn(c.widget);
        EXPECT_EQ(drawnObjects(), c.words);

        drawn([&] {
            for (const DrawPoolType pool :
                 {DrawPoolType::Map, DrawPoolType::CreatureInformation, DrawPoolType::Light, DrawPoolType::ForegroundMap})
                c.widget->drawSelf(pool);
        });
        EXPECT_EQ(drawnObjects(), empty);
        EXPECT_EQ(pixelAt(2, 2), (Rgba{128, 128, 128, 255}));
    }
}

// A sprite asked for before the sprite file is loaded stays undrawn; asked for after, it fills the
// padding rectangle in its tint, its texture uploaded by the drawing (main) thread.
TEST_F(X11ThingWidgets, SpriteDrawsOnlyOnceTheSpriteFileIsLoaded)
{
    writeSprites();
    drawn([] {});
    const std::vector<std::string> empty = drawnObjects();
    ASSERT_FALSE(g_sprites.loadSpr("/missing"));
    const auto sprite = widget<UISprite>();
    sprite->setSpriteId(10);
    drawn(sprite);
    EXPECT_EQ(pixelAt(20, 20), (Rgba{128, 128, 128, 255}));
    EXPECT_EQ(drawnObjects(), empty);

    loadSprites();
    sprite->setSpriteId(10);
    sprite->setSpriteColor(Color(255, 255, 255, 255));
    ASSERT_EQ(sprite->getSpriteTexture()->getId(), 0u);
    drawn(sprite);
    expectPaddingRect(rgba(Green));
    EXPECT_EQ(pixelAt(2, 2), (Rgba{128, 128, 128, 255}));
    EXPECT_NE(sprite->getSpriteTexture()->getId(), 0u);

    // A tint multiplies the sprite; hiding it leaves the widget's own drawing.
    sprite->setSpriteId(11);
    sprite->setSpriteColor(Color(255, 0, 255));
    drawn(sprite);
    expectPaddingRect(rgba(Red));
    sprite->setSpriteVisible(false);
    drawn(sprite);
    EXPECT_EQ(pixelAt(20, 20), (Rgba{128, 128, 128, 255}));
}

// The frame is as large as the larger of the thing and a sprite, with the thing moved by the
// difference: a 64 x 64 effect fills the padding rectangle whole, as a 32 x 32 one does.
TEST_F(X11ThingWidgets, EffectFrameFitsTheWholeEffect)
{
    loadThings();
    const auto effect = widget<UIEffect>();
    for (const auto& [id, colour] : {std::pair{1, Green}, {2, Red}}) {
        SCOPED_TRACE(id);
        effect->setEffectId(id);
        drawn(effect);
        expectPaddingRect(rgba(colour));
    }
    effect->setEffectVisible(false);
    drawn(effect);
    EXPECT_EQ(pixelAt(20, 20), (Rgba{128, 128, 128, 255}));
}

TEST_F(X11ThingWidgets, MissileDrawsThePatternOfItsDirection)
{
    loadThings();
    const auto missile = widget<UIMissile>();
    missile->setMissileId(1);
    drawn(missile);
    expectPaddingRect(rgba(patternColour(1, 2)));
    missile->setDirection(Qmr::Direction::West);
    drawn(missile);
    expectPaddingRect(rgba(patternColour(0, 1)));
    missile->setDirection(Qmr::Direction::Invalid);
    drawn(missile);
    expectPaddingRect(rgba(patternColour(1, 1)));
    // A new id turns it South again.
    missile->setMissileId(1);
    drawn(missile);
    expectPaddingRect(rgba(patternColour(1, 2)));
}

// While a game is online the interface is prepared in a pool job beside the map, which may draw the
// same effect: the job draws the phase the logic thread took before the jobs started and leaves the
// effect's timer alone, which a timed animation that has run through would otherwise restart.
TEST_F(X11ThingWidgets, PoolJobDrawingLeavesASharedEffectAlone)
{
    session.profile.set(Qmr::GameFeature::TimedAnimationPhases);
    datfixtures::Dat dat;
    datfixtures::Record timed;
    timed.groups[0].phases = 2;
    timed.groups[0].animation.durations = {{100, 100}, {100, 100}};
    timed.groups[0].sprites = {10, 11};
    dat.records[2] = {timed};
    datfixtures::Layout layout;
    layout.timedAnimationPhases = true;
    m_dir.write("things/things.dat", datfixtures::write(dat, layout));
    writeSprites();
    ASSERT_TRUE(g_things.loadDat("/things/things"));
    loadSprites();

    const auto shared = std::make_shared<Effect>();
    shared->setId(1);
    const auto effect = widget<UIEffect>();
    effect->setEffect(shared);
    // The logic thread takes the phase before the jobs: the second one.
    setMillis(150);
    g_client.preLoad();
    EXPECT_EQ(shared->getTicksElapsed(), 150);

    // The sequence has run through when the job draws.
    setMillis(250);
    g_eventThreadId = int16_t(stdext::getThreadId());
    std::thread job([&] { prepared([&] { effect->draw(Rect(0, 0, 64, 48), DrawPoolType::Foreground); }); });
    job.join();
    g_eventThreadId = -1;
    EXPECT_EQ(shared->getTicksElapsed(), 250);
    shown();
    expectPaddingRect(rgba(Red));

    // The next logic-thread update restarts it, and the animation starts again.
    g_client.preLoad();
    EXPECT_EQ(shared->getTicksElapsed(), 0);
    setMillis(260);
    g_client.preLoad();
    drawn(effect);
    expectPaddingRect(rgba(Green));
}
