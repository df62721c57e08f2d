#include "game/ui/UICreature.h"

#include "engine/core/Globals.h"
#include "engine/core/ThreadId.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "game/world/Creature.h"
#include "tests/game/ui/CreatureWidgetFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

namespace {

using Rgba = std::array<int, 4>;
const Rgba White{255, 255, 255, 255};
const Rgba Grey{128, 128, 128, 255};

// A 64 x 64 creature widget at (0, 0) over a 96 x 80 window: without padding the two-square frame
// lands in it pixel for pixel.
class X11UICreature : public CreatureWidgets<FontFiles<GlTextureTest>>
{
protected:
    void SetUp() override
    {
        g_graphics.setMaxTextureSize(DrawPoolManager::ForegroundAtlasSize);
        CreatureWidgets<FontFiles<GlTextureTest>>::SetUp();
        font = importFont("label");
        ASSERT_NE(font, nullptr);
        g_fonts.setDefaultWidgetFont(font);
        loadLooks();
        target = widgetdrawing::openForegroundTarget(Size(96, 80));
        widget = make<UICreature>(Rect(0, 0, 64, 64));
    }
    void TearDown() override
    {
        widgetdrawing::closeForegroundTarget(target);
        CreatureWidgets<FontFiles<GlTextureTest>>::TearDown();
        font.reset();
        g_graphics.setMaxTextureSize(-1);
    }

    void prepare()
    {
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_drawPool.preDraw(
            DrawPoolType::Foreground, [&] { widget->draw(Rect(0, 0, 96, 80), DrawPoolType::Foreground); }, nullptr,
            Rect(0, 0, 96, 80));
    }
    void drawn()
    {
        prepare();
        show();
    }
    // The main thread's pass over a grey window.
    static void show()
    {
        g_painter->setClipRect(Rect());
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
    }
    Rgba pixelAt(int x, int y) const { return readPixel(x, y, 80); }

    // The objects the pool drew last, in order: actions (the offscreen frames among them), and
    // batches by their colour, textured or not, with a shader of their own or not.
    static std::vector<std::string> drawnSteps()
    {
        std::vector<std::string> steps;
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::Foreground)->getDrawnObjects()) {
            if (object.isAction()) {
                steps.push_back("action");
                continue;
            }
            if (!object.coords || object.coords->getVertexCount() == 0)
                continue;
            const Color& c = object.state.color;
            steps.push_back(fmt::format("{}{} #{:02x}{:02x}{:02x}{:02x}", object.texture || object.state.textureId != 0 ? "texture" : "rect",
                                        object.state.shaderProgram ? " shaded" : "", c.r(), c.g(), c.b(), c.a()));
        }
        return steps;
    }

    // The creature's square of white in the window, and grey just outside it.
    testing::AssertionResult whiteSquare(int x1, int y1, int x2, int y2) const
    {
        const struct
        {
            int x, y;
            Rgba expected;
        } probes[] = {{x1, y1, White},         {x2, y2, White},         {x1, y2, White},
                      {x2, y1, White},         {x1 - 1, y1 - 1, Grey},  {x2 + 1, y2 + 1, Grey},
                      {x1 - 1, (y1 + y2) / 2, Grey}, {(x1 + x2) / 2, y2 + 1, Grey}};
        for (const auto& probe : probes) {
            if (probe.x < 0 || probe.y < 0)
                continue;
            const Rgba got = pixelAt(probe.x, probe.y);
            if (got != probe.expected)
                return testing::AssertionFailure() << "(" << probe.x << ", " << probe.y << "): " << got[0] << " "
                                                   << got[1] << " " << got[2] << " " << got[3];
        }
        return testing::AssertionSuccess();
    }

    void showLook(uint16_t look)
    {
        Outfit outfit;
        outfit.setCategory(ThingCategory::Creature);
        outfit.setType(look);
        widget->setOutfit(outfit);
    }

    BitmapFontPtr font;
    std::unique_ptr<FrameBuffer> target;
    std::shared_ptr<UICreature> widget;
};

} // namespace

// The whole widget first (background, text, border), then the creature through its frame: the
// plain look and the pulsing mark over it. Any other pool gets nothing, not even the background.
TEST_F(X11UICreature, ForegroundStepsInOrderAndNothingForOtherPools)
{
    showLook(Small);
    widget->setBackgroundColor(Color(0, 0, 255));
    widget->setText("x");
    widget->setColor(Color(0, 255, 0));
    widget->setBorderWidth(1);
    widget->setBorderColor(Color(255, 0, 255));
    widget->setImageColor(Color(255, 0, 0));
    drawn();
    const std::vector<std::string> steps = drawnSteps();
    const std::vector<std::string> expected = {
        "rect #0000ffff",           // background
        "texture #00ff00ff",        // text
        "rect #ff00ffff",           // border
        "action",                   // the frame opens
        "texture #ffffffff",        // the creature
        "texture shaded #ff000099", // its mark, alpha 0.6 at t = 0
        "action",                   // the frame lands in the padding rectangle
        "action",                   // the pool's own frame buffer
    };
    EXPECT_EQ(steps, expected) << fmt::format("{}", fmt::join(steps, ", "));

    g_drawPool.repaint(DrawPoolType::Foreground);
    g_drawPool.preDraw(
        DrawPoolType::Foreground,
        [&] {
            for (const DrawPoolType pool :
                 {DrawPoolType::Map, DrawPoolType::CreatureInformation, DrawPoolType::Light, DrawPoolType::ForegroundMap})
                widget->drawSelf(pool);
        },
        nullptr, Rect(0, 0, 96, 80));
    show();
    EXPECT_EQ(drawnSteps(), std::vector<std::string>{"action"});
}

// The drawing point in the 64 x 64 frame: the displacement plus (s, s) when not centred, else plus
// d = (2s - u) / 2 + u - s, u the exact size, or with the crop size off the larger of that and the
// type's real size.
TEST_F(X11UICreature, DrawPointsFollowTheCreatureSize)
{
    struct Case
    {
        Look look;
        bool centred;
        bool crop;
        // The white square the creature covers.
        int x1, y1, x2, y2;
    };
    const Case cases[] = {
        {Small, false, true, 32, 32, 63, 63},   // (s, s)
        {Small, true, true, 16, 16, 47, 47},    // u = s: (s / 2, s / 2)
        {Large, true, true, 0, 0, 63, 63},      // u = 2s: (s, s)
        {Large, false, true, 0, 0, 63, 63},     // u = 2s, not centred: (s, s)
        {Cornered, true, true, 16, 16, 47, 47}, // the exact size 32
        {Cornered, true, false, 32, 32, 63, 63}, // the real size 64
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("look {} centred {} crop {}", int(c.look), c.centred, c.crop));
        useCropSize(c.crop);
        showLook(c.look);
        widget->setCenter(c.centred);
        drawn();
        EXPECT_TRUE(whiteSquare(c.x1, c.y1, c.x2, c.y2));
        EXPECT_EQ(pixelAt(70, 40), Grey);
    }
}

// Size 32 makes the widget 32 x 32 and puts the frame into the 32 x 32 square at the padding
// rectangle's corner, not into the smaller padding rectangle itself.
TEST_F(X11UICreature, CreatureSizeDrawsIntoTheSquareAtThePaddingCorner)
{
    showLook(Small);
    widget->setCreatureSize(32);
    EXPECT_EQ(widget->getRect(), Rect(0, 0, 32, 32));
    drawn();
    // The frame at half size: the creature's (16, 16)-(47, 47) at (8, 8)-(23, 23).
    EXPECT_TRUE(whiteSquare(8, 8, 23, 23));

    widget->setPadding(4);
    drawn();
    EXPECT_TRUE(whiteSquare(12, 12, 27, 27));
}

// The mark's alpha swings from 0.6 at t = 0 to 0.1 at t = 500 on the driven clock, drawn in the
// image colour over the creature, and stays in the creature's colour.
TEST_F(X11UICreature, MarkPulsesWithTheClock)
{
    showLook(Small);
    widget->setImageColor(Color(255, 0, 0));
    struct Pulse
    {
        int64_t millis;
        const char* step;
        float alpha;
    };
    for (const Pulse& pulse : {Pulse{0, "texture shaded #ff000099", 0.6f}, Pulse{500, "texture shaded #ff000019", 0.1f},
                               Pulse{1000, "texture shaded #ff000099", 0.6f}}) {
        SCOPED_TRACE(pulse.millis);
        setMillis(pulse.millis);
        drawn();
        const std::vector<std::string> steps = drawnSteps();
        EXPECT_NE(std::find(steps.begin(), steps.end(), pulse.step), steps.end())
            << fmt::format("{}", fmt::join(steps, ", "));
        EXPECT_FLOAT_EQ(widget->getCreature()->getMarkedColor().aF(), pulse.alpha);
    }
    // White unmarks: no second drawing.
    widget->setImageColor(Color::white);
    drawn();
    EXPECT_FALSE(widget->getCreature()->isMarked());
    EXPECT_EQ(drawnSteps(), (std::vector<std::string>{"action", "texture #ffffffff", "action", "action"}));
}

// A creature without a drawable look leaves only the widget's own drawing.
TEST_F(X11UICreature, UndrawableCreatureLeavesTheWidgetAlone)
{
    widget->setBackgroundColor(Color(0, 0, 255));
    widget->setOutfit(Outfit());
    ASSERT_NE(widget->getCreature(), nullptr);
    drawn();
    EXPECT_EQ(drawnSteps(), (std::vector<std::string>{"rect #0000ffff", "action"}));
}

// While a game is online the interface is prepared in a pool job beside the map: that drawing
// leaves the shared creature alone; the logic thread's update before the jobs gives it the
// widget's outfit and mark, and the job then draws the mark the update left.
TEST_F(X11UICreature, PoolJobDrawingOnlyReadsTheCreature)
{
    auto shared = std::make_shared<Creature>();
    Outfit look;
    look.setCategory(ThingCategory::Creature);
    look.setType(Small);
    shared->setOutfit(look, false);
    widget->setCreature(shared);
    look.setHead(5);
    widget->setOutfit(look);
    look.setHead(6);
    shared->setOutfit(look, false);
    widget->setImageColor(Color(255, 0, 0));
    g_ui.getRootWidget()->addChild(widget);

    g_eventThreadId = int16_t(stdext::getThreadId());
    const auto job = [&] {
        std::thread thread([&] { prepare(); });
        thread.join();
    };
    job();
    EXPECT_EQ(shared->getOutfit().getHead(), 6);
    EXPECT_FALSE(shared->isMarked());
    show();
    EXPECT_EQ(drawnSteps(), (std::vector<std::string>{"action", "texture #ffffffff", "action", "action"}));

    UICreature::syncCreatures();
    EXPECT_EQ(shared->getOutfit().getHead(), 5);
    EXPECT_FLOAT_EQ(shared->getMarkedColor().aF(), 0.6f);
    setMillis(500);
    job();
    g_eventThreadId = -1;
    // The job draws the pulse of the update, not of its own clock reading.
    show();
    const std::vector<std::string> steps = drawnSteps();
    EXPECT_NE(std::find(steps.begin(), steps.end(), "texture shaded #ff000099"), steps.end())
        << fmt::format("{}", fmt::join(steps, ", "));
    EXPECT_FLOAT_EQ(shared->getMarkedColor().aF(), 0.6f);
}
