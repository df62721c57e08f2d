#include "engine/core/Clock.h"
#include "engine/graphics/AnimatedTexture.h"
#include "engine/graphics/AtlasRegion.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Texture.h"
#include "engine/resources/Crypt.h"
#include "tests/engine/graphics/PngFiles.h"
#include "tests/engine/ui/WidgetTextFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rects = std::vector<Rect>;

// A two-frame 4 x 4 animation: a red frame for 100 ms, then a blue one for 300 ms.
std::string twoFrameApng()
{
    const auto rows = [](uint8_t r, uint8_t b) {
        std::string data;
        for (int y = 0; y < 4; ++y) {
            data += '\0';
            for (int x = 0; x < 4; ++x)
                data += std::string{char(r), '\0', char(b), char(255)};
        }
        return data;
    };
    return png_files::rgbaAnimation(4, 4, {{4, 4, 0, 0, 100, 1000, 0, 0, rows(255, 0)},
                                           {4, 4, 0, 0, 300, 1000, 0, 0, rows(0, 255)}});
}

// Images from generated files in the mounted directory: "/img/w x h.png" of the pattern pixels.
class X11WidgetImage : public WidgetTextTest
{
protected:
    void SetUp() override
    {
        WidgetTextTest::SetUp();
        for (const auto& [w, h] : {std::pair{10, 20}, {10, 10}, {100, 50}, {4, 4}, {6, 3}})
            m_dir.write(fmt::format("img/{}x{}.png", w, h), patternPng(w, h));
        m_dir.write("img/anim.png", twoFrameApng());
        // Paths relative to the styles' file "/ui/test.qmui".
        m_dir.write("ui/pics/10x10.png", patternPng(10, 10));
        m_dir.write("ui/pics/6x3.png", patternPng(6, 3));
        g_drawPool.init();
        // Textures stay out of the atlas, so that the drawn states name them.
        g_drawPool.get(DrawPoolType::Foreground)->setAtlas(nullptr);
    }

    void TearDown() override
    {
        g_drawPool.terminate();
        WidgetTextTest::TearDown();
    }

    // The image quads a draw of the widget's rectangle builds (outside any pool).
    static std::pair<Rects, Rects> quads(const std::shared_ptr<TextProbe>& widget, const Rect& rect)
    {
        widget->drawImage(rect);
        return {rectsOf(widget->imageCoords()->getVertexArray()), rectsOf(widget->imageCoords()->getTextureCoordArray())};
    }

    // What one FOREGROUND preparation of `fill` added: the textures and the rectangles of its quads.
    static std::vector<DrawPool::DrawObject> prepared(const std::function<void()>& fill)
    {
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_drawPool.preDraw(DrawPoolType::Foreground, fill, nullptr, Rect(0, 0, 64, 48));
        g_drawPool.draw();
        return g_drawPool.get(DrawPoolType::Foreground)->getDrawnObjects();
    }
};

TEST_F(X11WidgetImage, SourcesAndTheSizesTheyGive)
{
    struct Case
    {
        const char* name;
        Rect rect;
        const char* style;
        Size size;
        Size texture;
    };
    const Case cases[] = {
        {"an empty rectangle takes the texture's size", Rect(), "image-source: /img/10x20.png", {10, 20}, {10, 20}},
        {"a valid rectangle stays", Rect(3, 4, 30, 30), "image-source: /img/10x20.png", {30, 30}, {10, 20}},
        {"unless auto-resize", Rect(3, 4, 30, 30), "image-auto-resize: true\n  image-source: /img/10x20.png",
         {10, 20}, {10, 20}},
        {"no height takes the texture's", Rect(3, 4, 30, 0), "image-source: /img/10x20.png", {30, 20}, {10, 20}},
        {"no width keeps a height", Rect(3, 4, 0, 30), "image-source: /img/10x20.png", {10, 30}, {10, 20}},
        {"no width and auto-resize", Rect(3, 4, 0, 30), "image-auto-resize: true\n  image-source: /img/10x20.png",
         {10, 20}, {10, 20}},
        {"relative to the style's file", Rect(), "image-source: pics/10x10.png", {10, 10}, {10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto widget = make();
        widget->setRect(c.rect);
        widget->applyStyle(parseStyle(std::string("Label\n  ") + c.style + "\n"));
        EXPECT_EQ(widget->getSize(), c.size);
        EXPECT_EQ(widget->getPosition(), c.rect.topLeft());
        EXPECT_EQ(Size(widget->getImageTextureWidth(), widget->getImageTextureHeight()), c.texture);
    }
    const auto widget = make();
    widget->applyStyle(parseStyle("Label\n  image-source: pics/10x10.png\n"));
    EXPECT_EQ(widget->getImageSource(), "/ui/pics/10x10.png");

    // Base64 data is no file name: the source stays what it was.
    const std::string data = Crypt::base64Encode(patternPng(6, 3));
    widget->applyStyle(parseStyle("Label\n  image-source: base64:" + data + "\n"));
    EXPECT_EQ(widget->getImageTextureWidth(), 6);
    EXPECT_EQ(widget->getImageSource(), "/ui/pics/10x10.png");

    // "none" and an empty value remove the image and the source.
    for (const char* none : {"image-source: none", "image-source: ", "image-source: base64:"}) {
        SCOPED_TRACE(none);
        widget->setImageSource("/img/4x4.png");
        widget->applyStyle(parseStyle(std::string("Label\n  ") + none + "\n"));
        if (std::string_view(none) == "image-source: base64:") {
            // Only the part "base64" is left: a path of that name, which has no file.
            EXPECT_EQ(widget->getImageSource(), "/ui/base64");
        } else {
            EXPECT_EQ(widget->getImageSource(), "");
        }
        EXPECT_EQ(widget->getImageTexture(), nullptr);
    }

    // Decoded bytes that are no image leave no texture.
    widget->setImageSource(Crypt::base64Encode("not a picture"), true);
    EXPECT_EQ(widget->getImageTexture(), nullptr);
}

TEST_F(X11WidgetImage, Base64ThatDoesNotDecodeChangesNothing)
{
    const auto widget = make("pic");
    widget->setImageSource("/img/4x4.png");
    const TexturePtr texture = widget->getImageTexture();
    ASSERT_NE(texture, nullptr);
    {
        StyleLog log;
        widget->applyStyle(parseStyle("Label\n  image-source: base64:@@@@\n  text: after\n"));
        EXPECT_EQ(log.errors(), std::vector<std::string>{"failed to apply style to widget 'pic': "
                                                         "the image source is not valid Base64 data"});
    }
    EXPECT_EQ(widget->getImageTexture(), texture);
    EXPECT_EQ(widget->getImageSource(), "/img/4x4.png");
    // The text keys, read after the image keys, were not reached.
    EXPECT_EQ(widget->getText(), "");

    g_lua.pushObject(widget);
    g_lua.setGlobal("pic");
    g_lua.evaluateExpression("select(2, pcall(function() pic:setImageSource('QUJD=', true) end))", "@/test.lua");
    EXPECT_NE(g_lua.popString().find("the image source is not valid Base64 data"), std::string::npos);
    EXPECT_EQ(widget->getImageTexture(), texture);
}

TEST_F(X11WidgetImage, SmoothIsReadFirstAndKeysTouchOnlyTheirEdges)
{
    const auto widget = make();
    widget->applyStyle(parseStyle("Label\n  image-source: /img/10x20.png\n  image-smooth: true\n"
                                  "  image-width: 8\n  image-offset-x: 2\n  image-height: 5\n  image-offset-y: 1\n"));
    ASSERT_NE(widget->getImageTexture(), nullptr);
    EXPECT_TRUE(widget->getImageTexture()->isSmooth());
    // Width and height count from the left and top as they were; the offsets move only that edge.
    EXPECT_EQ(widget->getImageRect(), Rect(Point(2, 1), Point(7, 4)));
    widget->applyStyle(parseStyle("Label\n  image-size: 4 4\n  image-offset: 10 10\n"));
    EXPECT_EQ(widget->getImageRect(), Rect(10, 10, 4, 4));
}

TEST_F(X11WidgetImage, QuadsOfStretchedTiledFixedRatioAndNineSliceImages)
{
    const auto widget = make();
    // Stretched over the widget, shifted by the image offset, from the clip when there is one.
    widget->setImageSource("/img/10x20.png");
    widget->setImageOffset(Point(2, 3));
    EXPECT_EQ(quads(widget, Rect(10, 10, 30, 40)), (std::pair{Rects{Rect(12, 13, 30, 40)}, Rects{Rect(0, 0, 10, 20)}}));
    widget->setImageClip(Rect(1, 2, 5, 6));
    widget->setImageRect(Rect(0, 0, 8, 8));
    EXPECT_EQ(quads(widget, Rect(10, 10, 30, 40)), (std::pair{Rects{Rect(10, 10, 8, 8)}, Rects{Rect(1, 2, 5, 6)}}));

    // Tiled: the last row and column are cut.
    widget->setImageClip(Rect());
    widget->setImageRect(Rect());
    widget->setImageSource("/img/4x4.png");
    widget->setImageRepeated(true);
    EXPECT_EQ(quads(widget, Rect(0, 0, 10, 6)),
              (std::pair{Rects{Rect(0, 0, 4, 4), Rect(4, 0, 4, 4), Rect(8, 0, 2, 4), Rect(0, 4, 4, 2),
                               Rect(4, 4, 4, 2), Rect(8, 4, 2, 2)},
                         Rects{Rect(0, 0, 4, 4), Rect(0, 0, 4, 4), Rect(0, 0, 2, 4), Rect(0, 0, 4, 2),
                               Rect(0, 0, 4, 2), Rect(0, 0, 2, 2)}}));
    widget->setImageRepeated(false);

    // Fixed ratio: the middle square of a 100 x 50 texture for a square, the middle band for a
    // tall destination; the clip is ignored.
    widget->setImageSource("/img/100x50.png");
    widget->setImageFixedRatio(true);
    widget->setImageClip(Rect(0, 0, 3, 3));
    EXPECT_EQ(quads(widget, Rect(0, 0, 50, 50)).second, Rects{Rect(Point(25, 0), Point(74, 49))});
    EXPECT_EQ(quads(widget, Rect(0, 0, 20, 40)).second, Rects{Rect(Point(37, 0), Point(61, 49))});
    EXPECT_EQ(quads(widget, Rect(0, 0, 100, 20)).second, Rects{Rect(Point(0, 15), Point(99, 34))});
    EXPECT_EQ(quads(widget, Rect(0, 0, 50, 25)).second, Rects{Rect(0, 0, 100, 50)});
    widget->setImageFixedRatio(false);
    widget->setImageClip(Rect());

    // Nine slices of a 10 x 10 texture with borders 2 into 20 x 30: the centre (6 x 6 texture
    // pixels) tiled over 16 x 26, then the corners and edges in their order.
    widget->setImageSource("/img/10x10.png");
    widget->setImageBorder(2);
    const auto [dest, src] = quads(widget, Rect(0, 0, 20, 30));
    ASSERT_EQ(dest.size(), src.size());
    const size_t centre = 3 * 5;
    ASSERT_GE(dest.size(), centre + 8);
    EXPECT_EQ(dest.front(), Rect(2, 2, 6, 6));
    EXPECT_EQ(src.front(), Rect(2, 2, 6, 6));
    EXPECT_EQ(dest[centre - 1], Rect(14, 26, 4, 2));
    EXPECT_EQ(dest[centre], Rect(0, 0, 2, 2)); // top-left corner
    EXPECT_EQ(src[centre], Rect(0, 0, 2, 2));
    EXPECT_EQ(dest[centre + 1], Rect(2, 0, 6, 2)); // the top edge, in three tiles
    EXPECT_EQ(dest[centre + 4], Rect(18, 0, 2, 2)); // the top-right corner
    EXPECT_EQ(dest.back(), Rect(18, 28, 2, 2));
    EXPECT_EQ(src.back(), Rect(8, 8, 2, 2));

    // Only a top border: the left, right and bottom slices add nothing.
    widget->setImageBorder(0);
    widget->setImageBorderTop(4);
    const auto [topDest, topSrc] = quads(widget, Rect(0, 0, 10, 10));
    EXPECT_EQ(topDest, (Rects{Rect(0, 4, 10, 6), Rect(0, 0, 10, 4)}));
    EXPECT_EQ(topSrc, (Rects{Rect(0, 4, 10, 6), Rect(0, 0, 10, 4)}));
}

TEST_F(X11WidgetImage, SourcesMoveWithTheTexturesPlaceInAnAtlas)
{
    const auto widget = make();
    widget->setImageSource("/img/10x10.png");
    widget->drawImage(Rect(0, 0, 10, 10));
    AtlasRegion region;
    region.x = 40;
    region.y = 50;
    region.ready = true;
    Texture::setThreadAtlasType(Fw::ForegroundAtlas);
    widget->getImageTexture()->setAtlasRegion(Fw::ForegroundAtlas, &region);
    // Same rectangle, new placement: rebuilt.
    EXPECT_EQ(quads(widget, Rect(0, 0, 10, 10)).second, Rects{Rect(40, 50, 10, 10)});
    widget->setImageBorder(2);
    EXPECT_EQ(quads(widget, Rect(0, 0, 10, 10)).second.front(), Rect(42, 52, 6, 6));
    widget->getImageTexture()->setAtlasRegion(Fw::ForegroundAtlas, nullptr);
    Texture::setThreadAtlasType(-1);
}

TEST_F(X11WidgetImage, AnimatedImagesRunOnTheTexturesClockOrTheWidgets)
{
    setMillis(0);
    const auto own = make("own");
    own->setImageIndividualAnimation(true);
    own->setImageSource("/img/anim.png");
    ASSERT_NE(own->getImageTexture(), nullptr);
    ASSERT_TRUE(own->getImageTexture()->isAnimatedTexture());
    const auto& frames = static_cast<const AnimatedTexture&>(*own->getImageTexture()).getFrames();
    ASSERT_EQ(frames.size(), 2u);

    const auto drawnTexture = [&](const std::shared_ptr<TextProbe>& widget) {
        const auto objects = prepared([&] { widget->drawImage(Rect(0, 0, 4, 4)); });
        for (const DrawPool::DrawObject& object : objects)
            if (object.coords && object.coords->getVertexCount() > 0)
                return object.texture;
        return TexturePtr();
    };
    // The widget's own clock: frame 0 for 100 ms, then frame 1.
    EXPECT_EQ(drawnTexture(own), frames[0]);
    setMillis(150);
    EXPECT_EQ(drawnTexture(own), frames[1]);
    // A new source restarts the widget's clock.
    own->setImageSource("/img/anim.png");
    EXPECT_EQ(drawnTexture(own), frames[0]);

    // Without the switch the texture itself is drawn, showing the frame of its shared clock.
    const auto shared = make("shared");
    shared->setImageSource("/img/anim.png");
    EXPECT_EQ(drawnTexture(shared), shared->getImageTexture());
}

TEST_F(X11WidgetImage, IconsArriveAtTheNextPollAndArePlacedByRectOrAlignment)
{
    const auto widget = make();
    widget->setRect(Rect(10, 10, 40, 30));
    const auto iconRect = [&] {
        const auto objects = prepared([&] { widget->drawIcon(widget->getRect()); });
        for (const DrawPool::DrawObject& object : objects)
            if (object.coords && object.coords->getVertexCount() > 0)
                return rectsOf(object.coords->getVertexArray()).front();
        return Rect();
    };

    widget->applyStyle(parseStyle("Label\n  icon: pics/6x3.png\n"));
    // The same poll still draws the old icon (none).
    EXPECT_EQ(widget->getIcon(), nullptr);
    EXPECT_EQ(iconRect(), Rect());
    g_dispatcher.poll();
    ASSERT_NE(widget->getIcon(), nullptr);
    EXPECT_EQ(widget->getIconClip(), Rect(0, 0, 6, 3));

    // Centred without a rectangle or an alignment; a = 5, b = 2.
    EXPECT_EQ(iconRect(), Rect(Point(27, 23), Point(32, 25)));
    struct Case
    {
        const char* align;
        Point topLeft;
    };
    const Case cases[] = {
        {"center", {27, 23}},       {"topleft", {10, 10}},    {"topright", {44, 10}},
        {"bottomleft", {10, 37}},   {"bottomright", {44, 37}}, {"top", {27, 10}},
        {"bottom", {27, 37}},       {"left", {10, 23}},       {"right", {44, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        widget->applyStyle(parseStyle(fmt::format("Label\n  icon-align: {}\n", c.align)));
        EXPECT_EQ(iconRect(), Rect(c.topLeft, Size(6, 3)));
    }
    widget->applyStyle(parseStyle("Label\n  icon-align: topleft\n  icon-offset: 3 4\n"));
    EXPECT_EQ(iconRect(), Rect(13, 14, 6, 3));
    // A value outside the table puts it at the origin (plus the offset).
    widget->setIconAlign(Fw::AlignmentFlag::Left);
    EXPECT_EQ(iconRect(), Rect(3, 4, 6, 3));
    // A rectangle wins over the alignment.
    widget->applyStyle(parseStyle("Label\n  icon-rect: 1 2 8 8\n  icon-offset: 0 0\n"));
    EXPECT_EQ(iconRect(), Rect(11, 12, 8, 8));

    // An empty path removes the icon at the next poll; a destroyed widget's step does nothing.
    widget->setIcon("");
    g_dispatcher.poll();
    EXPECT_EQ(widget->getIcon(), nullptr);
    widget->setIcon("/img/4x4.png");
    widget->destroy();
    g_dispatcher.poll();
    EXPECT_EQ(widget->getIcon(), nullptr);
}

} // namespace
