#include "game/ui/UIItem.h"

#include "bench/AllocationCounter.h"
#include "engine/core/Globals.h"
#include "engine/core/ThreadId.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "game/world/Item.h"
#include "tests/game/ui/ItemWidgetFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Rgba = std::array<int, 4>;

// A 40 x 40 item widget with a padding of 4 at (0, 0), over a 64 x 48 window.
class X11UIItem : public ItemWidgets<FontFiles<GlTextureTest>>
{
protected:
    void SetUp() override
    {
        g_graphics.setMaxTextureSize(DrawPoolManager::ForegroundAtlasSize);
        ItemWidgets<FontFiles<GlTextureTest>>::SetUp();
        font = importFont("label");
        ASSERT_NE(font, nullptr);
        g_fonts.setDefaultWidgetFont(font);
        loadItems();
        target = widgetdrawing::openForegroundTarget(Size(64, 48));
        widget = make<UIItem>(Rect(0, 0, 40, 40));
        widget->setPadding(4);
    }
    void TearDown() override
    {
        widgetdrawing::closeForegroundTarget(target);
        ItemWidgets<FontFiles<GlTextureTest>>::TearDown();
        font.reset();
        g_graphics.setMaxTextureSize(-1);
    }

    // The catalogue with a fourth item, 103, two sprites wide.
    bool loadItemsWithAWideOne()
    {
        datfixtures::Dat dat;
        datfixtures::Record wide = itemcatalogue::item({});
        wide.groups[0].width = 2;
        wide.groups[0].sprites = {1, 1};
        dat.records[0] = {itemcatalogue::item({}), itemcatalogue::item({itemcatalogue::Stackable}),
                          itemcatalogue::item({Chargeable}), wide};
        datfixtures::Layout layout;
        layout.clientVersion = 860;
        m_dir.write("items/things.dat", datfixtures::write(dat, layout));
        return g_things.loadDat("/items/things");
    }

    void drawn()
    {
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_drawPool.preDraw(
            DrawPoolType::Foreground, [&] { widget->draw(Rect(0, 0, 64, 48), DrawPoolType::Foreground); }, nullptr,
            Rect(0, 0, 64, 48));
        g_painter->setClipRect(Rect());
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
    }
    Rgba pixelAt(int x, int y) const { return readPixel(x, y, 48); }

    // The colours of the rectangle batches the pool drew last, in order.
    static std::vector<std::string> drawnColours()
    {
        std::vector<std::string> words;
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::Foreground)->getDrawnObjects())
            if (!object.isAction() && object.coords && object.coords->getVertexCount() > 0)
                words.push_back(fmt::format("#{:02x}{:02x}{:02x}{:02x}", object.state.color.r(),
                                             object.state.color.g(), object.state.color.b(),
                                             object.state.color.a()));
        return words;
    }
    static bool hasCountText(const std::vector<std::string>& colours)
    {
        return std::find(colours.begin(), colours.end(), "#e7e7e7ff") != colours.end();
    }

    BitmapFontPtr font;
    std::unique_ptr<FrameBuffer> target;
    std::shared_ptr<UIItem> widget;
};

} // namespace

// The item's picture fills the padding rectangle in the widget's colour; the background lies
// under it and the border over it; nothing lies outside the widget.
TEST_F(X11UIItem, TintedItemFillsThePaddingRectangle)
{
    widget->setItemId(100);
    widget->setBackgroundColor(Color(0, 0, 255));
    widget->setColor(Color(255, 0, 0));
    drawn();
    const Rgba red{255, 0, 0, 255};
    for (const auto& [x, y] : {std::pair{4, 4}, {35, 35}, {20, 20}, {35, 4}})
        EXPECT_EQ(pixelAt(x, y), red) << x << ", " << y;
    EXPECT_EQ(pixelAt(2, 2), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(50, 20), (Rgba{128, 128, 128, 255}));
    // The tint stays on the item: the map draws the same object in red.
    EXPECT_EQ(widget->getItem()->getColor(), Color(255, 0, 0));
}

// Any other pool gets nothing, not even the background.
TEST_F(X11UIItem, OtherPoolsDrawNothing)
{
    widget->setItemId(100);
    widget->setBackgroundColor(Color(0, 0, 255));
    g_drawPool.repaint(DrawPoolType::Foreground);
    g_drawPool.preDraw(
        DrawPoolType::Foreground,
        [&] {
            for (const DrawPoolType pool : {DrawPoolType::Map, DrawPoolType::Light, DrawPoolType::ForegroundMap})
                widget->drawSelf(pool);
        },
        nullptr, Rect(0, 0, 64, 48));
    EXPECT_TRUE(drawnColours().empty());
}

// The count shows in the stack colour for a stackable or chargeable item above 1, with a font and
// with show count set.
TEST_F(X11UIItem, CountTextRules)
{
    struct Case
    {
        int id;
        int count;
        bool showCount;
        bool shown;
    };
    for (const Case& c : {Case{101, 1, true, false}, Case{101, 999, true, true}, Case{101, 1000, true, true},
                          Case{102, 5, true, true}, Case{100, 5, true, false}, Case{101, 50, false, false}}) {
        SCOPED_TRACE(fmt::format("id {} count {} show {}", c.id, c.count, c.showCount));
        widget->setItemId(c.id);
        widget->setItemCount(c.count);
        widget->setShowCount(c.showCount);
        drawn();
        EXPECT_EQ(hasCountText(drawnColours()), c.shown);
    }
    // The style key hides it too.
    widget->setShowCount(true);
    widget->setItemId(101);
    widget->setItemCount(50);
    drawn();
    EXPECT_TRUE(hasCountText(drawnColours()));
    const UIWidgetPtr hidden = g_ui.loadUIFromString(
        "UIItem\n  size: 40 40\n  item-id: 101\n  item-count: 50\n  always-show-count: false\n", nullptr);
    ASSERT_NE(hidden, nullptr);
    m_made.push_back(hidden);
    widget = std::dynamic_pointer_cast<UIItem>(hidden);
    drawn();
    EXPECT_FALSE(hasCountText(drawnColours()));
}

TEST_F(X11UIItem, NoFontNoCount)
{
    g_fonts.setDefaultWidgetFont(nullptr);
    widget = make<UIItem>(Rect(0, 0, 40, 40));
    g_fonts.setDefaultWidgetFont(font);
    widget->setItemId(101);
    widget->setItemCount(50);
    drawn();
    EXPECT_FALSE(hasCountText(drawnColours()));
}

// While a game is online the interface is prepared in a pool job beside the map: that drawing
// leaves the shared item alone; the logic thread's update before the jobs gives it the values.
TEST_F(X11UIItem, PoolJobDrawingOnlyReadsTheItem)
{
    const ItemPtr shared = Item::create(100);
    widget->setItem(shared);
    widget->setItemId(101);
    shared->setId(100);
    widget->setColor(Color(0, 255, 0));
    g_eventThreadId = int16_t(stdext::getThreadId());
    g_drawPool.repaint(DrawPoolType::Foreground);
    std::thread job([&] {
        g_drawPool.preDraw(
            DrawPoolType::Foreground, [&] { widget->draw(Rect(0, 0, 64, 48), DrawPoolType::Foreground); }, nullptr,
            Rect(0, 0, 64, 48));
    });
    job.join();
    EXPECT_EQ(shared->getId(), 100u);
    EXPECT_EQ(shared->getColor(), Color::white);

    UIItem::syncItems();
    g_eventThreadId = -1;
    EXPECT_EQ(shared->getId(), 101u);
    EXPECT_EQ(shared->getColor(), Color(0, 255, 0));
}

// Once a few item widgets have been drawn, preparing and drawing them again allocates nothing: the
// offscreen frame each one opens and closes is no closure on the heap, and the lists, batches and
// saved states are reused.
TEST_F(X11UIItem, SteadyPreparationOfItemWidgetsAllocatesNothing)
{
    std::vector<std::shared_ptr<UIItem>> widgets;
    for (int i = 0; i < 6; ++i)
        widgets.push_back(make<UIItem>(Rect((i % 3) * 20, (i / 3) * 20, 20, 20)));
    for (size_t i = 0; i < widgets.size(); ++i) {
        widgets[i]->setItemId(100 + int(i % 3));
        widgets[i]->setItemCount(int(i) + 2);
        widgets[i]->setColor(i % 2 ? Color(255, 0, 0) : Color::white);
    }
    const DrawPoolManager::Callback fill = [&widgets] {
        for (const std::shared_ptr<UIItem>& item : widgets)
            item->draw(Rect(0, 0, 64, 48), DrawPoolType::Foreground);
    };
    // Each pass publishes its list, so the hand-over and the main thread's draw are counted too.
    const auto frame = [&] {
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_drawPool.preDraw(DrawPoolType::Foreground, fill, nullptr, Rect(0, 0, 64, 48));
        g_painter->setClipRect(Rect());
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
    };
    for (int i = 0; i < 4; ++i)
        frame();
    ASSERT_TRUE(hasCountText(drawnColours()));
    uint64_t allocations = 0, bytes = 0;
    {
        const AllocationCounter counter;
        frame();
        allocations = counter.allocations();
        bytes = counter.bytes();
    }
    EXPECT_EQ(allocations, 0u) << bytes << " bytes";
    EXPECT_EQ(pixelAt(4, 4), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(24, 4), (Rgba{255, 0, 0, 255}));
}

// The widget keeps its item's frame between draws; whatever the frame hangs on shows at the next
// draw: a new id, a new shared item, a new widget size, and back. Item 103 is two sprites wide, so
// its frame is 64 square with the item in its lower half, which the 32 x 32 padding shows halved.
TEST_F(X11UIItem, ItemFrameFollowsTheItemAtOnce)
{
    ASSERT_TRUE(loadItemsWithAWideOne());

    const Rgba white{255, 255, 255, 255}, clear{128, 128, 128, 255};
    const ItemPtr shared = Item::create(103);
    const struct
    {
        const char* step;
        std::function<void()> change;
        Rgba top, bottom;
    } steps[] = {
        {"plain item", [&] { widget->setItemId(100); }, white, white},
        {"the same again", [] {}, white, white},
        {"wide item by id", [&] { widget->setItemId(103); }, clear, white},
        {"plain item by id", [&] { widget->setItemId(100); }, white, white},
        {"wide shared item", [&] { widget->setItem(shared); }, clear, white},
        {"plain item by id over the shared one", [&] { widget->setItemId(100); }, white, white},
        {"a taller widget", [&] { widget->setRect(Rect(0, 0, 40, 44)); }, white, white},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.change();
        drawn();
        EXPECT_EQ(pixelAt(20, 8), s.top);
        EXPECT_EQ(pixelAt(20, 30), s.bottom);
    }
    // The padding rectangle of the taller widget takes the whole picture.
    EXPECT_EQ(pixelAt(20, 38), white);
}

// A widget drawn again without a change gives the pool the same frames and batches.
TEST_F(X11UIItem, StillWidgetDrawsTheSameBatches)
{
    widget->setItemId(101);
    widget->setItemCount(5);
    const auto objects = [] {
        std::vector<std::string> words;
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::Foreground)->getDrawnObjects()) {
            const Rect& r = object.frameBufferRect;
            words.push_back(fmt::format("{} {},{} {}x{} #{:08x} {}", int(object.frameBufferStep), r.left(), r.top(),
                                        r.width(), r.height(), object.state.color.rgba(),
                                        object.coords ? object.coords->getVertexCount() : 0));
        }
        return words;
    };
    drawn();
    const std::vector<std::string> first = objects();
    ASSERT_FALSE(first.empty());
    drawn();
    EXPECT_EQ(objects(), first);
}

// A scene of item widgets drawn from the atlas gives the pool the same objects, and the window
// the same pixels, as a reference drawing of the scene with every texture bound on its own: a
// clipping parent with a tinted stackable under a background and border, a half-transparent plain
// item partly outside the parent, a rotated chargeable with its count, and a wide item whose frame
// is larger than a sprite. Each line is one frame step (level, rectangle, and for a release the
// state the frame is drawn with) or one quad of a batch (its state and its screen rectangle); where
// a texture lies does not enter.
TEST_F(X11UIItem, ItemWidgetSceneDrawsFromTheAtlasAsFromItsOwnTextures)
{
    ASSERT_TRUE(loadItemsWithAWideOne());

    const auto parent = make<UIWidget>(Rect(0, 0, 60, 46));
    parent->setClipping(true);
    parent->setPadding(1);
    widget->setItemId(101);
    widget->setItemCount(5);
    widget->setColor(Color(255, 0, 0));
    widget->setBackgroundColor(Color(0, 0, 255));
    widget->setBorderWidth(1);
    widget->setBorderColor(Color(0, 255, 0));
    const auto faded = make<UIItem>(Rect(40, 30, 32, 32));
    faded->setItemId(100);
    faded->setOpacity(0.5f);
    const auto turned = make<UIItem>(Rect(8, 20, 20, 20));
    turned->setItemId(102);
    turned->setItemCount(1000);
    turned->setRotation(90);
    const auto large = make<UIItem>(Rect(44, 0, 16, 16));
    large->setItemId(103);
    for (const auto& child : {widget, faded, turned, large})
        parent->addChild(child);

    const auto objects = [] {
        std::vector<std::string> lines;
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::Foreground)->getDrawnObjects()) {
            if (object.action)
                continue;
            const DrawPool::PoolState& s = object.state;
            const std::string state =
                fmt::format("#{:08x} {} clip {},{} {}x{} {}", s.color.rgba(), s.opacity, s.clipRect.left(),
                            s.clipRect.top(), s.clipRect.width(), s.clipRect.height(),
                            s.transformMatrix == Matrix3() ? "id" : "moved");
            const Rect& f = object.frameBufferRect;
            if (object.frameBufferStep != DrawPool::FrameBufferStep::None) {
                lines.push_back(fmt::format("frame {}{} {},{} {}x{}{}", int(object.frameBufferStep),
                                            int(object.frameBufferLevel), f.left(), f.top(), f.width(), f.height(),
                                            object.frameBufferStep == DrawPool::FrameBufferStep::Release
                                                ? " | " + state
                                                : std::string()));
                continue;
            }
            if (!object.coords)
                continue;
            const VertexArray& v = object.coords->getVertexArray();
            for (size_t quad = 0; quad + 12 <= v.size(); quad += 12) {
                float x1 = v.vertices()[quad], y1 = v.vertices()[quad + 1], x2 = x1, y2 = y1;
                for (size_t i = quad; i < quad + 12; i += 2) {
                    x1 = std::min(x1, v.vertices()[i]), x2 = std::max(x2, v.vertices()[i]);
                    y1 = std::min(y1, v.vertices()[i + 1]), y2 = std::max(y2, v.vertices()[i + 1]);
                }
                lines.push_back(fmt::format("quad {} [{},{}-{},{}]", state, x1, y1, x2, y2));
            }
        }
        return lines;
    };
    const auto window = [] {
        std::vector<uint8_t> pixels(64 * 48 * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 64, 48, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    const auto prepared = [&] {
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_drawPool.preDraw(
            DrawPoolType::Foreground, [&] { parent->draw(Rect(0, 0, 64, 48), DrawPoolType::Foreground); }, nullptr,
            Rect(0, 0, 64, 48));
        g_painter->setClipRect(Rect());
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
    };
    DrawPool& pool = *g_drawPool.get(DrawPoolType::Foreground);
    // The first preparation builds the textures, the second finds them placed.
    prepared();
    prepared();
    const std::vector<std::string> fromAtlas = objects();
    const std::vector<uint8_t> atlasPixels = window();
    ASSERT_TRUE(std::any_of(pool.getDrawnObjects().begin(), pool.getDrawnObjects().end(),
                            [](const DrawPool::DrawObject& object) { return object.state.textureId != 0; }))
        << "nothing was drawn from the atlas";

    const std::shared_ptr<TextureAtlas> atlas = pool.getAtlas();
    pool.setAtlas(nullptr);
    prepared();
    const std::vector<std::string> reference = objects();
    const std::vector<uint8_t> referencePixels = window();
    pool.setAtlas(atlas);
    EXPECT_EQ(fromAtlas, reference);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const size_t at = (size_t(47 - y) * 64 + size_t(x)) * 4;
            ASSERT_TRUE(std::equal(atlasPixels.begin() + long(at), atlasPixels.begin() + long(at) + 4,
                                   referencePixels.begin() + long(at)))
                << "pixel " << x << ", " << y;
        }

    // What the scene fixes: the tint inside the padding, the wide item's frame shrunk into its
    // widget, and the parent's clip on the items reaching out of it.
    const auto near = [](const Rgba& pixel, const Rgba& expected) {
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(pixel[c] - expected[c]) > 2)
                return false;
        return true;
    };
    EXPECT_TRUE(near(pixelAt(10, 10), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixelAt(62, 40), {128, 128, 128, 255}));
    EXPECT_TRUE(near(pixelAt(50, 12), {255, 255, 255, 255}));
    EXPECT_TRUE(near(pixelAt(61, 12), {128, 128, 128, 255}));
}
