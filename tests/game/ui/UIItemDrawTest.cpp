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

// What a scene of item widgets hands the pool, object by object, pinned as it stood before the
// preparation was made cheaper: a clipping parent with a tinted stackable under a background and
// border, a half-transparent plain item partly outside the parent, a rotated chargeable with its
// count, and a wide item whose frame is larger than a sprite. Each line is one drawn object: its
// frame step with level and rectangle, then its state (colour, opacity, clip rectangle, whether
// the transform is the identity, the frame sequence, where its texture is) and each rectangle of
// its coordinates (screen corners, then texture corners).
TEST_F(X11UIItem, ItemWidgetScenePreparesTheSameObjects)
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
            const Rect& f = object.frameBufferRect;
            std::string line =
                fmt::format("{}{} {},{} {}x{} | #{:08x} {} clip {},{} {}x{} {} seq {} {}", int(object.frameBufferStep),
                            int(object.frameBufferLevel), f.left(), f.top(), f.width(), f.height(), s.color.rgba(),
                            s.opacity, s.clipRect.left(), s.clipRect.top(), s.clipRect.width(), s.clipRect.height(),
                            s.transformMatrix == Matrix3() ? "id" : "moved", s.frameBufferSequence,
                            s.textureId         ? "atlas"
                            : s.textureUniqueId ? "own"
                                                : "none");
            if (object.coords) {
                const VertexArray& v = object.coords->getVertexArray();
                const VertexArray& t = object.coords->getTextureCoordArray();
                for (size_t quad = 0; quad + 12 <= v.size(); quad += 12) {
                    const auto corners = [quad](const VertexArray& a) {
                        float x1 = a.vertices()[quad], y1 = a.vertices()[quad + 1], x2 = x1, y2 = y1;
                        for (size_t i = quad; i < quad + 12; i += 2) {
                            x1 = std::min(x1, a.vertices()[i]), x2 = std::max(x2, a.vertices()[i]);
                            y1 = std::min(y1, a.vertices()[i + 1]), y2 = std::max(y2, a.vertices()[i + 1]);
                        }
                        return fmt::format("{},{}-{},{}", x1, y1, x2, y2);
                    };
                    line += " [" + corners(v) + (quad + 12 <= t.size() ? " " + corners(t) : "") + "]";
                }
            }
            lines.push_back(line);
        }
        return lines;
    };
    const auto prepared = [&] {
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_drawPool.preDraw(
            DrawPoolType::Foreground, [&] { parent->draw(Rect(0, 0, 64, 48), DrawPoolType::Foreground); }, nullptr,
            Rect(0, 0, 64, 48));
        g_drawPool.draw();
    };
    // The first preparation builds the textures, the second finds them placed.
    prepared();
    prepared();
    const std::vector<std::string> expected{
        "00 0,0 0x0 | #ffff0000 1 clip 1,1 58x44 id seq 0 none [0,0-40,40]",
        "10 0,0 32x32 | #ffffffff 1 clip 0,0 0x0 id seq 0 none",
        "00 0,0 0x0 | #ff0000ff 1 clip 0,0 0x0 id seq 0 atlas [0,0-32,32 0,0-32,32]",
        "20 4,4 32x32 | #ffffffff 1 clip 1,1 58x44 id seq 0 none",
        "00 0,0 0x0 | #ffe7e7e7 1 clip 1,1 58x44 id seq 1 atlas [35,32-37,40 72,42-74,50]",
        "00 0,0 0x0 | #ff00ff00 1 clip 1,1 58x44 id seq 1 none [0,0-40,1] [39,0-40,40] [0,39-40,40] [0,0-1,40]",
        "10 0,0 32x32 | #ffffffff 1 clip 0,0 0x0 id seq 0 none",
        "00 0,0 0x0 | #ffffffff 1 clip 0,0 0x0 id seq 0 atlas [0,0-32,32 32,0-64,32]",
        "20 40,30 32x32 | #ffffffff 0.5 clip 1,1 58x44 id seq 0 none",
        "10 0,0 32x32 | #ffffffff 1 clip 0,0 0x0 id seq 0 none",
        "00 0,0 0x0 | #ffffffff 1 clip 0,0 0x0 id seq 0 atlas [0,0-32,32 64,0-96,32]",
        "20 8,20 20x20 | #ffffffff 1 clip 1,1 58x44 moved seq 0 none",
        "00 0,0 0x0 | #ffe7e7e7 1 clip 1,1 58x44 moved seq 3 atlas [11,32-17,40 40,42-46,50] [17,32-25,40 "
        "120,72-128,80]",
        "10 0,0 64x64 | #ffffffff 1 clip 0,0 0x0 id seq 0 none",
        "00 0,0 0x0 | #ffffffff 1 clip 0,0 0x0 id seq 0 atlas [0,32-64,64 96,0-160,32]",
        "20 44,0 16x16 | #ffffffff 1 clip 1,1 58x44 id seq 0 none",
    };
    EXPECT_EQ(objects(), expected);
}
