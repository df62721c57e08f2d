#include "game/world/AttachedEffect.h"

#include "engine/graphics/AnimatedTexture.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "engine/graphics/ShaderManager.h"
#include "engine/graphics/Texture.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/LightView.h"
#include "game/world/AttachedEffectManager.h"
#include "tests/engine/graphics/PngFiles.h"
#include "tests/game/assets/LegacyDrawFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// What one drawn batch of a pool shows: its rectangles' corners and its state.
struct Batch
{
    std::vector<Rect> rects;
    PainterShaderProgram* shader = nullptr;
    float opacity = 1.0f;
    uint32_t textureId = 0;
};

// Attached effects drawn into the real pools. Effect 1 is a 1 x 1 type of 4 phases with one x
// pattern per direction over an opaque sprite, so that its frame's rectangle is the drawn point
// and 32 x 32 pixels; the halo is a 16 x 8 image.
class X11AttachedEffectDrawing : public LegacyThingsDrawTest
{
protected:
    void SetUp() override
    {
        LegacyThingsDrawTest::SetUp();
        datfixtures::FrameGroup group;
        group.patternX = 8;
        group.phases = 4;
        group.sprites = std::vector<uint32_t>(32, 1);
        datfixtures::Record effect;
        effect.groups = {group};
        datfixtures::Dat dat;
        dat.records[2] = {effect};
        loadLegacy(dat, {sprfixtures::opaqueSprite(32)});
        m_dir.write("images/halo.png", patternPng(16, 8));
        setMillis(m_millis);
    }
    void TearDown() override
    {
        g_attachedEffects.clear();
        g_shaders.clear();
        LegacyThingsDrawTest::TearDown();
    }

    // Moves the clock on by `step` ms (pools without a frame buffer republish after 2 ms), lets
    // `fill` draw into `type` and answers the batches the main thread drew.
    std::vector<Batch> frame(const std::function<void()>& fill, DrawPoolType type = DrawPoolType::ForegroundMap,
                             int64_t step = 100)
    {
        setMillis(m_millis += step);
        g_drawPool.preDraw(type, fill);
        g_drawPool.draw();
        std::vector<Batch> batches;
        for (const DrawPool::DrawObject& object : g_drawPool.get(type)->getDrawnObjects()) {
            if (!object.coords)
                continue;
            Batch batch;
            batch.shader = object.state.shaderProgram;
            batch.opacity = object.state.opacity;
            batch.textureId = object.state.textureId;
            const VertexArray& array = object.coords->getVertexArray();
            // Two triangles per rectangle: corners 0 (top left) and 5 (bottom right).
            for (size_t at = 0; at + 12 <= size_t(array.size()); at += 12) {
                const float* v = array.vertices() + at;
                batch.rects.emplace_back(Point(int(v[0]), int(v[1])), Point(int(v[10]) - 1, int(v[11]) - 1));
            }
            batches.push_back(batch);
        }
        return batches;
    }

    static size_t rectCount(const std::vector<Batch>& batches)
    {
        size_t count = 0;
        for (const Batch& batch : batches)
            count += batch.rects.size();
        return count;
    }

    // The effect's rectangles of one frame, drawn at (100, 50) in the pass `onTop`.
    std::vector<Rect> rectsOf(AttachedEffect& effect, bool onTop = false,
                              DrawPoolType type = DrawPoolType::ForegroundMap, int64_t step = 100)
    {
        std::vector<Rect> rects;
        for (const Batch& batch :
             frame([&] { effect.draw(Point(100, 50), onTop ? AttachedLayer::OnTop : AttachedLayer::Under, nullptr); },
                   type, step))
            rects.insert(rects.end(), batch.rects.begin(), batch.rects.end());
        return rects;
    }

    int64_t m_millis = 1000;
};

TEST_F(X11AttachedEffectDrawing, OnTopByDirectionDrawsInTheOnTopPassOnlyWhileFacingThatWay)
{
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategory::Effect);
    ASSERT_TRUE(effect);
    effect->setOnTopByDir(Qmr::Direction::East, true);
    for (int direction = 0; direction < 8; ++direction) {
        SCOPED_TRACE(direction);
        effect->setDirection(Qmr::Direction(direction));
        const bool east = direction == int(Qmr::Direction::East);
        EXPECT_EQ(rectsOf(*effect, true).size(), east ? 1u : 0u);
        EXPECT_EQ(rectsOf(*effect, false).size(), east ? 0u : 1u);
    }
}

// Each return to phase 0 uses up a loop; the draw that uses up the last one draws nothing and
// leaves the effect finished for its owner. The effect phases last 75 ms at speed 1.
TEST_F(X11AttachedEffectDrawing, LoopsCountDownOnEachNewCycleAndTheLastOneStopsTheDraw)
{
    struct Case
    {
        float speed;
        int64_t finishedAt;
    };
    const Case cases[] = {{1.0f, 475}, {0.5f, 925}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        const int64_t start = m_millis;
        const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategory::Effect);
        effect->setSpeed(c.speed);
        effect->setLoop(2);
        int64_t finishedAt = -1;
        std::vector<int> phases;
        while (m_millis - start < 1200) {
            const size_t drawn = rectsOf(*effect, false, DrawPoolType::ForegroundMap, 25).size();
            if (finishedAt < 0 && effect->isFinished())
                finishedAt = m_millis - start;
            EXPECT_EQ(drawn, effect->isFinished() ? 0u : 1u) << "at " << m_millis - start;
            if (!effect->isFinished())
                phases.push_back(effect->getLastPhase());
        }
        EXPECT_EQ(finishedAt, c.finishedAt);
        EXPECT_EQ(effect->getLoop(), 0);
        // Every phase was shown on the way.
        for (int phase = 0; phase < 4; ++phase)
            EXPECT_NE(std::find(phases.begin(), phases.end(), phase), phases.end()) << phase;
    }
}

// Speed 0 stands the animation still (no division by zero): it keeps drawing its first phase and
// never uses up a loop.
TEST_F(X11AttachedEffectDrawing, SpeedZeroFreezesTheAnimation)
{
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategory::Effect);
    effect->setSpeed(0.0f);
    effect->setLoop(1);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(rectsOf(*effect, false, DrawPoolType::ForegroundMap, 25).size(), 1u) << i;
        EXPECT_EQ(effect->getLastPhase(), 0);
    }
    EXPECT_EQ(effect->getLoop(), 1);
}

// The shader and an opacity below 1 hold for the effect's own draw only; a fade sets the opacity
// for the draw and puts it back to 1.
TEST_F(X11AttachedEffectDrawing, ShaderOpacityAndFadeHoldForTheEffectsDrawOnly)
{
    const auto glow = std::make_shared<PainterShaderProgram>(false);
    g_shaders.putShader("glow", glow);
    const AttachedEffectPtr shaded = AttachedEffect::create(1, ThingCategory::Effect);
    shaded->setShader("glow");
    EXPECT_EQ(shaded->getShader(), glow);
    shaded->setOpacity(0.5f);
    const AttachedEffectPtr plain = AttachedEffect::create(1, ThingCategory::Effect);
    const AttachedEffectPtr faded = AttachedEffect::create(1, ThingCategory::Effect);
    faded->setFade(40, 10, 100);

    float opacityAfterFade = 0;
    const std::vector<Batch> batches = frame([&] {
        shaded->draw(Point(100, 50), AttachedLayer::Under, nullptr);
        plain->draw(Point(100, 50), AttachedLayer::Under, nullptr);
        faded->draw(Point(100, 50), AttachedLayer::Under, nullptr);
        opacityAfterFade = g_drawPool.getOpacity();
        plain->draw(Point(0, 0), AttachedLayer::Under, nullptr);
    });
    // The second plain draw has the state of the first and joins its batch.
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].shader, glow.get());
    EXPECT_FLOAT_EQ(batches[0].opacity, 0.5f);
    EXPECT_EQ(batches[0].rects.size(), 1u);
    EXPECT_EQ(batches[1].shader, nullptr);
    EXPECT_FLOAT_EQ(batches[1].opacity, 1.0f);
    EXPECT_EQ(batches[1].rects, (std::vector<Rect>{Rect(100, 50, 32, 32), Rect(0, 0, 32, 32)}));
    // The fade's wave at 100 ms past its start: 40 + (100 mod 20 = 0) -> 40 %.
    EXPECT_EQ(batches[2].shader, nullptr);
    EXPECT_FLOAT_EQ(batches[2].opacity, 0.4f);
    EXPECT_FLOAT_EQ(opacityAfterFade, 1.0f);

    shaded->setShader("missing");
    EXPECT_EQ(shaded->getShader(), nullptr);
}

// The point is the dest minus the direction's offset (scaled), lifted by the bounce; the pulse
// grows the drawing and the pool's scale comes back afterwards. Children draw at the parent's dest.
TEST_F(X11AttachedEffectDrawing, OffsetsBounceAndPulseMoveTheEffectButNotItsChildren)
{
    const AttachedEffectPtr parent = AttachedEffect::create(1, ThingCategory::Effect);
    const AttachedEffectPtr child = AttachedEffect::create(1, ThingCategory::Effect);
    parent->attachEffect(child);
    parent->setOffset(10, 5);
    EXPECT_EQ(rectsOf(*parent), (std::vector<Rect>{Rect(90, 45, 32, 32), Rect(100, 50, 32, 32)}));

    // 5 ms into the bounce {0, 10, 100}: lifted by 5.
    parent->setBounce(0, 10, 100);
    EXPECT_EQ(rectsOf(*parent, false, DrawPoolType::ForegroundMap, 5),
              (std::vector<Rect>{Rect(85, 40, 32, 32), Rect(100, 50, 32, 32)}));

    // At pool scale 2 the offset doubles and so does the wave: 10 ms in, 20 - |20 - 10| = 10.
    DrawPool* pool = g_drawPool.get(DrawPoolType::ForegroundMap);
    pool->setScaleFactor(2.0f);
    parent->setBounce(0, 10, 100);
    EXPECT_EQ(rectsOf(*parent, false, DrawPoolType::ForegroundMap, 10),
              (std::vector<Rect>{Rect(70, 30, 64, 64), Rect(100, 50, 64, 64)}));
    pool->setScaleFactor(1.0f);

    // A pulse of 10 % at its top: the effect draws at scale 1.1, its child and what follows at 1.
    const AttachedEffectPtr pulsing = AttachedEffect::create(1, ThingCategory::Effect);
    pulsing->attachEffect(child);
    pulsing->setPulse(0, 10, 100);
    float scaleAfter = 0;
    std::vector<Rect> rects;
    for (const Batch& batch : frame(
             [&] {
                 pulsing->draw(Point(100, 50), AttachedLayer::Under, nullptr);
                 scaleAfter = g_drawPool.current()->getScaleFactor();
             },
             DrawPoolType::ForegroundMap, 10))
        rects.insert(rects.end(), batch.rects.begin(), batch.rects.end());
    EXPECT_EQ(rects, (std::vector<Rect>{Rect(100, 50, 35, 35), Rect(100, 50, 32, 32)}));
    EXPECT_FLOAT_EQ(scaleAfter, 1.0f);
}

TEST_F(X11AttachedEffectDrawing, TransformEffectsAndEffectsKeptOffTheInterfaceDrawNothing)
{
    const AttachedEffectPtr transform = AttachedEffect::create(1, ThingCategory::Effect);
    transform->attachEffect(AttachedEffect::create(1, ThingCategory::Effect));
    transform->setTransform(true);
    EXPECT_TRUE(rectsOf(*transform).empty());

    const AttachedEffectPtr mapOnly = AttachedEffect::create(1, ThingCategory::Effect);
    mapOnly->setCanDrawOnUI(false);
    EXPECT_EQ(rectsOf(*mapOnly, false, DrawPoolType::Foreground).size(), 0u);
    EXPECT_EQ(rectsOf(*mapOnly).size(), 1u);
    mapOnly->setCanDrawOnUI(true);
    EXPECT_EQ(rectsOf(*mapOnly, false, DrawPoolType::Foreground).size(), 1u);
}

// An image template is copied with its texture loaded; the drawn size is the texture's unless one
// is set, and scales with the pool.
TEST_F(X11AttachedEffectDrawing, ImageEffectsLoadTheirTextureWhenCopiedAndDrawItAtTheirSize)
{
    ASSERT_TRUE(g_attachedEffects.registerByImage(5, "halo", "/images/halo", true));
    const AttachedEffectPtr halo = g_attachedEffects.getById(5);
    ASSERT_TRUE(halo);
    ASSERT_TRUE(halo->getTexture());
    EXPECT_EQ(halo->getTexture()->getSize(), Size(16, 8));
    EXPECT_EQ(rectsOf(*halo), (std::vector<Rect>{Rect(100, 50, 16, 8)}));
    halo->setSize(Size(20, 10));
    EXPECT_EQ(rectsOf(*halo), (std::vector<Rect>{Rect(100, 50, 20, 10)}));
    DrawPool* pool = g_drawPool.get(DrawPoolType::ForegroundMap);
    pool->setScaleFactor(2.0f);
    EXPECT_EQ(rectsOf(*halo), (std::vector<Rect>{Rect(100, 50, 40, 20)}));
    pool->setScaleFactor(1.0f);
    // The light-only pass draws no image.
    std::vector<Batch> lightOnly =
        frame([&] { halo->draw(Point(100, 50), AttachedLayer::Under, nullptr, DrawContent::LightOnly); });
    EXPECT_EQ(rectCount(lightOnly), 0u);
}

// An animated image shows the frame its own timer has reached, from the first one for every copy;
// its frames count as phases, so a loop ends when the first frame comes round again.
TEST_F(X11AttachedEffectDrawing, AnimatedImagesStepThroughTheirFramesAndCountLoopsOnThem)
{
    const auto rows = [](uint8_t red) {
        std::string data;
        for (int y = 0; y < 4; ++y)
            data += '\0' + std::string(4, char(red)) + std::string(4, char(red)) + std::string(4, char(red)) +
                    std::string(4, char(255));
        return data;
    };
    // A 100 ms frame, then a 300 ms one.
    m_dir.write("images/blink.png", png_files::rgbaAnimation(4, 4, {{4, 4, 0, 0, 100, 1000, 0, 0, rows(255)},
                                                                    {4, 4, 0, 0, 300, 1000, 0, 0, rows(9)}}));
    ASSERT_TRUE(g_attachedEffects.registerByImage(6, "blink", "/images/blink", false));
    const AttachedEffectPtr blink = g_attachedEffects.getById(6);
    ASSERT_TRUE(blink && blink->getTexture() && blink->getTexture()->isAnimatedTexture());
    const auto& animated = static_cast<const AnimatedTexture&>(*blink->getTexture());
    ASSERT_EQ(animated.getFrames().size(), 2u);
    // The frames' GL objects exist before the first draw, so that the batches name them.
    for (const TexturePtr& texture : animated.getFrames())
        texture->create();
    blink->setLoop(1);

    const int64_t start = m_millis;
    std::vector<uint32_t> frames;
    int64_t finishedAt = -1;
    while (m_millis - start < 600) {
        const std::vector<Batch> batches =
            frame([&] { blink->draw(Point(0, 0), AttachedLayer::Under, nullptr); }, DrawPoolType::ForegroundMap, 50);
        if (blink->isFinished()) {
            if (finishedAt < 0)
                finishedAt = m_millis - start;
            EXPECT_EQ(rectCount(batches), 0u);
            continue;
        }
        frames.push_back(blink->getCurrentFrame());
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(batches[0].rects, (std::vector<Rect>{Rect(0, 0, 4, 4)}));
        EXPECT_EQ(batches[0].textureId, animated.getFrames()[blink->getCurrentFrame()]->getId());
    }
    EXPECT_EQ(frames, (std::vector<uint32_t>{0, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(finishedAt, 400);
    // A copy made now starts again at the first frame.
    EXPECT_EQ(g_attachedEffects.getById(6)->getCurrentFrame(), 0u);
}

// The light goes to the unshifted dest, and the light pass visits the children; an effect without
// a light of its own adds none. In the map pool the effect's draw order is put back afterwards.
TEST_F(X11AttachedEffectDrawing, LightsGoToTheDestForTheEffectAndItsChildren)
{
    const auto view = std::make_shared<LightView>(Size(-1, -1));
    view->resize(Size(8, 8), 32);
    view->setDark(true);
    const AttachedEffectPtr parent = AttachedEffect::create(1, ThingCategory::Effect);
    const AttachedEffectPtr child = AttachedEffect::create(1, ThingCategory::Effect);
    const AttachedEffectPtr dark = AttachedEffect::create(1, ThingCategory::Effect);
    parent->setLight(Light(3, 40));
    parent->setOffset(10, 10);
    parent->setBounce(0, 10, 100);
    child->setLight(Light(2, 100));
    parent->attachEffect(child);
    parent->attachEffect(dark);
    frame(
        [&] {
            view->reset();
            parent->drawLight(Point(40, 40), view.get());
        },
        DrawPoolType::Light, 5);
    ASSERT_EQ(view->getLightSourcesCount(), 2u);
    EXPECT_EQ(view->getLightSources()[0].pos, Point(40, 40));
    EXPECT_EQ(view->getLightSources()[0].light, Light(3, 40));
    EXPECT_EQ(view->getLightSources()[1].pos, Point(40, 40));
    EXPECT_EQ(view->getLightSources()[1].light, Light(2, 100));

    DrawOrder orderAfter = DrawOrder::Last;
    parent->setDrawOrder(DrawOrder::Fifth);
    frame(
        [&] {
            g_drawPool.setDrawOrder(DrawOrder::Second);
            parent->draw(Point(40, 40), AttachedLayer::Under, nullptr);
            orderAfter = g_drawPool.current()->getDrawOrder();
        },
        DrawPoolType::Map);
    EXPECT_EQ(orderAfter, DrawOrder::Second);
}

} // namespace
