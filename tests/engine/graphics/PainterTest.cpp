/*
 * Draws small shapes through the global painter into an off-screen frame buffer and reads single
 * pixels back to check filling, texturing, clipping, blending, nested targets and screenshots. The
 * fixture binds a 64 x 48 buffer before the test body and releases it afterwards, so a test that
 * unbinds it has to bind it again before it ends. The painter keeps its colour, texture, mode and
 * opacity from one draw to the next, which makes the order of setter calls ahead of a draw part of
 * what a test says. Where pixels cannot show an effect, GL state is queried directly.
 */
#include "engine/graphics/Painter.h"

#include "engine/core/Logger.h"
#include "engine/core/WorkerPool.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "engine/graphics/Texture.h"
#include "tests/engine/graphics/GraphicsFixture.h"
#include "tests/engine/graphics/PngFiles.h"
#include "tests/support/LogCapture.h"

#include <array>

namespace {

using Rgba = std::array<int, 4>;

// A painter drawing into a 64 x 48 frame buffer that is bound for the whole test.
class X11Painter : public GlTextureTest
{
protected:
    // The base set-up runs first because the painter must exist before a buffer is bound: binding
    // hands the buffer's size to the painter as its resolution.
    void SetUp() override
    {
        GlTextureTest::SetUp();
        ASSERT_NE(g_painter, nullptr);
        target = std::make_unique<FrameBuffer>();
        target->resize(Size(64, 48));
        target->bind();
    }

    // Teardown undoes the set-up backwards. Releasing the buffer changes the painter's resolution,
    // so the painter has to outlive the release.
    void TearDown() override
    {
        target->release();
        target.reset();
        g_painter.reset();
        GlTextureTest::TearDown();
    }

    // The pixel at (x, y) of the bound target, y counted from the top as the painter does.
    static Rgba pixelAt(int x, int y)
    {
        // The height is asked from the painter at the time of the call, so the row is right for a
        // nested buffer of another size too.
        return readPixel(x, y, g_painter->getResolution().height());
    }

    // Draws an untextured rectangle with whatever clip, composition mode and opacity are in force,
    // and leaves the painter's colour changed.
    static void fill(const Rect& rect, const Color& color)
    {
        CoordsBuffer coords;
        coords.addRect(rect);
        g_painter->setColor(color);
        g_painter->drawCoords(coords);
    }

    // Held by pointer so that teardown can destroy it before the painter.
    std::unique_ptr<FrameBuffer> target;
};

// Compares colour and alpha with a tolerance of 1, since blending lands between whole values:
// half-transparent red over grey 128 gives 191.75, which may be read as 191 or 192.
void expectNear(const Rgba& actual, const Rgba& expected)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1) << "channel " << i;
}

TEST_F(X11Painter, BuiltInProgramsLink)
{
    // The replace-colour program comes in a smart pointer and the others as raw ones, hence the
    // single get().
    for (PainterShaderProgram* program : {g_painter->getTexturedProgram(), g_painter->getSolidColorProgram(),
                                          g_painter->getReplaceColorShader().get(), g_painter->getLineProgram()}) {
        EXPECT_TRUE(program->isLinked());
        EXPECT_NE(program->getHash(), 0u);
    }
    // Shows that binding the buffer in the set-up reached the painter.
    EXPECT_EQ(g_painter->getResolution(), Size(64, 48));
}

TEST_F(X11Painter, FilledRectanglesAndFramesLandOnTheirPixels)
{
    // Covers columns 10 to 29 and rows 5 to 14. The probes take the first and last pixel inside,
    // then one just past the right, bottom and left edges.
    fill(Rect(10, 5, 20, 10), Color(255, 0, 0));
    expectNear(pixelAt(10, 5), {255, 0, 0, 255});
    expectNear(pixelAt(29, 14), {255, 0, 0, 255});
    // Untouched pixels of the target read as transparent black.
    expectNear(pixelAt(30, 14), {0, 0, 0, 0});
    expectNear(pixelAt(29, 15), {0, 0, 0, 0});
    expectNear(pixelAt(9, 5), {0, 0, 0, 0});

    CoordsBuffer frame;
    // A border 2 pixels thick inside the 10 x 10 rectangle: it fills columns 40, 41, 48 and 49 and
    // the matching rows, so the hole begins at (42, 22).
    frame.addBoundingRect(Rect(40, 20, 10, 10), 2);
    g_painter->setColor(Color(0, 0, 255));
    g_painter->drawCoords(frame);
    expectNear(pixelAt(40, 20), {0, 0, 255, 255});
    expectNear(pixelAt(49, 29), {0, 0, 255, 255});
    expectNear(pixelAt(41, 28), {0, 0, 255, 255});
    expectNear(pixelAt(42, 22), {0, 0, 0, 0}); // inside the frame
}

TEST_F(X11Painter, TexturedQuadsAndRepeatedTilesSampleTheRightTexels)
{
    // A 2 x 2 texture: red, green on the top row, blue, white below.
    const std::vector<uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Texture texture(std::make_shared<Image>(Size(2, 2), 4, pixels.data()), false, false);
    // The texture needs its GL object before it is given to the painter.
    texture.create();
    g_painter->setTexture(&texture);
    g_painter->setColor(Color::white);

    CoordsBuffer quad;
    // Stretching 2 x 2 texels over 8 x 8 pixels gives 4 x 4 pixels to a texel. The probes at 1 and
    // 6 fall inside these blocks, away from their borders.
    quad.addRect(Rect(0, 0, 8, 8), Rect(0, 0, 2, 2));
    g_painter->drawCoords(quad);
    expectNear(pixelAt(1, 1), {255, 0, 0, 255});
    expectNear(pixelAt(6, 1), {0, 255, 0, 255});
    expectNear(pixelAt(1, 6), {0, 0, 255, 255});
    expectNear(pixelAt(6, 6), {255, 255, 255, 255});

    // Tiles of the top-left texel 1 x 1 over 5 x 3 pixels, then the colour tints the texture.
    CoordsBuffer tiles;
    // The source rectangle is column 1 of row 0, the green texel, so the 15 one-pixel tiles must
    // come out green.
    tiles.addRepeatedRects(Rect(20, 0, 5, 3), Rect(1, 0, 1, 1));
    g_painter->setColor(Color(255, 255, 255, 255));
    g_painter->drawCoords(tiles);
    // Row 2 is the last of the three tiled rows; column 25 is the first one past the tiles.
    for (int x = 20; x < 25; ++x)
        expectNear(pixelAt(x, 2), {0, 255, 0, 255});
    expectNear(pixelAt(25, 2), {0, 0, 0, 0});

    CoordsBuffer tinted;
    // Texel (1, 1) is white, so multiplying by the painter's colour leaves exactly that colour:
    // green becomes 255 * 0 = 0.
    tinted.addRect(Rect(30, 0, 4, 4), Rect(1, 1, 1, 1));
    g_painter->setColor(Color(255, 0, 255));
    g_painter->drawCoords(tinted);
    expectNear(pixelAt(31, 1), {255, 0, 255, 255});

    // A textured buffer with no texture bound draws nothing.
    g_painter->setTexture(nullptr);
    // The painter's colour is still magenta here, so falling back to a plain fill would show up at
    // the probe.
    CoordsBuffer nothing;
    nothing.addRect(Rect(40, 40, 4, 4), Rect(0, 0, 2, 2));
    g_painter->drawCoords(nothing);
    expectNear(pixelAt(41, 41), {0, 0, 0, 0});
}

// Uploading another texture binds it behind the painter's back; the painter must not keep drawing
// with that one while it believes its own is bound.
TEST_F(X11Painter, TextureUploadedAfterBindingDoesNotReplaceThePaintersTexture)
{
    const std::vector<uint8_t> red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
    // With 1 x 1 textures a single pixel tells which of the two was sampled.
    Texture first(std::make_shared<Image>(Size(1, 1), 4, red.data()), false, false);
    Texture second(std::make_shared<Image>(Size(1, 1), 4, blue.data()), false, false);
    first.create();
    g_painter->setTexture(&first);
    // Creation leaves the blue texture bound in GL while the painter still holds the red one.
    second.create();
    // Setting the same texture again is the point of the test: a painter that skipped the bind
    // because its pointer had not changed would draw blue.
    g_painter->setTexture(&first);
    g_painter->setColor(Color::white);
    CoordsBuffer quad;
    quad.addRect(Rect(0, 0, 4, 4), Rect(0, 0, 1, 1));
    g_painter->drawCoords(quad);
    expectNear(pixelAt(1, 1), {255, 0, 0, 255});
}

TEST_F(X11Painter, ClipRectangleLimitsDrawingAndResetsToTheWholeTarget)
{
    // Lets columns and rows 10 to 14 through. The fill below covers the whole target, so the clip
    // is the one thing that limits it.
    g_painter->setClipRect(Rect(10, 10, 5, 5));
    fill(Rect(0, 0, 64, 48), Color(0, 255, 0));
    expectNear(pixelAt(10, 10), {0, 255, 0, 255});
    expectNear(pixelAt(14, 14), {0, 255, 0, 255});
    expectNear(pixelAt(15, 14), {0, 0, 0, 0});
    expectNear(pixelAt(9, 10), {0, 0, 0, 0});
    expectNear(pixelAt(12, 15), {0, 0, 0, 0});

    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // GL counts scissor rows from the bottom. The last clipped row, 14 from the top, is 48 - 14 -
    // 1 = 33 from there.
    EXPECT_EQ((std::vector<int>{box[0], box[1], box[2], box[3]}), (std::vector<int>{10, 48 - 14 - 1, 5, 5}));
    // The reset has to switch the scissor test off and also widen the box, so that no old box is
    // left behind.
    g_painter->resetState();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ((std::vector<int>{box[0], box[1], box[2], box[3]}), (std::vector<int>{0, 0, 64, 48}));
}

// Half-transparent red over opaque grey (128) under each composition mode.
TEST_F(X11Painter, CompositionModesBlendAsTheirFunctionsSay)
{
    struct Case
    {
        CompositionMode mode;
        Rgba expected;
    };
    // With source alpha 128/255, Normal gives red 128 + 128 * 127/255 = 191.75 and green 63.75;
    // Multiply comes to the same here. Replace stores the source untouched. The Light values are
    // the product of source and destination: red 128, green 0, alpha 128.
    const std::vector<Case> cases = {
        {CompositionMode::Normal, {191, 64, 64, 255}},
        {CompositionMode::Multiply, {192, 64, 64, 255}},
        {CompositionMode::Replace, {255, 0, 0, 128}},
        {CompositionMode::Light, {128, 0, 0, 128}},
    };
    int x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        // Alpha has to be written for the Replace and Light expectations of 128 to be visible.
        g_painter->setAlphaWriting(true);
        // The grey base is drawn in Normal mode, which is why the mode is put back after the
        // second fill.
        fill(Rect(x, 0, 4, 4), Color(128, 128, 128, 255));
        g_painter->setCompositionMode(c.mode);
        fill(Rect(x, 0, 4, 4), Color(255, 0, 0, 128));
        g_painter->setCompositionMode(CompositionMode::Normal);
        expectNear(pixelAt(x + 1, 1), c.expected);
        // Squares are 4 wide and 8 apart, so no case draws over the result of another.
        x += 8;
    }

    // Opacity scales the drawn alpha.
    g_painter->setCompositionMode(CompositionMode::Replace);
    // Alpha becomes 255 * 0.5 = 127.5, read as 128 within the tolerance. Replace mode does not
    // blend, so blue stays 255.
    g_painter->setOpacity(0.5f);
    fill(Rect(40, 40, 4, 4), Color(0, 0, 255, 255));
    expectNear(pixelAt(41, 41), {0, 0, 255, 128});
}

TEST_F(X11Painter, NestedFrameBuffersRestoreTheOuterTargetAndItsResolution)
{
    // Blue marks the outer target, so a later read can tell that it was restored.
    fill(Rect(0, 0, 64, 48), Color(0, 0, 255));
    FrameBuffer inner;
    inner.resize(Size(16, 8));
    inner.setAutoClear(true);
    // The black given here is what the automatic clear paints when the buffer is bound.
    inner.prepare(Rect(), Rect(), Color::black);
    inner.bind();
    EXPECT_EQ(FrameBuffer::boundFbo(), inner.getFramebufferObject());
    EXPECT_EQ(g_painter->getResolution(), Size(16, 8));
    expectNear(pixelAt(3, 3), {0, 0, 0, 255}); // cleared by a black quad
    // Red covers just the top left quarter, which makes a flip in either direction visible later.
    fill(Rect(0, 0, 8, 4), Color(255, 0, 0));
    inner.release();

    EXPECT_EQ(FrameBuffer::boundFbo(), target->getFramebufferObject());
    EXPECT_EQ(g_painter->getResolution(), Size(64, 48));
    expectNear(pixelAt(40, 30), {0, 0, 255, 255});

    // The inner texture drawn into the outer buffer keeps its top row on top.
    inner.prepare(Rect(20, 10, 16, 8), Rect());
    g_painter->setColor(Color::white);
    // The 16 x 8 texture lands unscaled at (20, 10), so red must fill columns 20 to 27 and rows 10
    // to 13. An upside-down copy would show red at (21, 16) instead.
    inner.draw();
    expectNear(pixelAt(21, 11), {255, 0, 0, 255});
    expectNear(pixelAt(30, 11), {0, 0, 0, 255});
    expectNear(pixelAt(21, 16), {0, 0, 0, 255});
    expectNear(pixelAt(40, 30), {0, 0, 255, 255});

    const Size screen = g_window.getSize();
    // With no frame buffer left the painter goes back to the window's size.
    target->release();
    EXPECT_EQ(FrameBuffer::boundFbo(), 0u);
    EXPECT_EQ(g_painter->getResolution(), screen);
    // Bound again because teardown releases it.
    target->bind();
}

TEST_F(X11Painter, StateChangesReachGlOnlyOnChangeAndUntexturedDrawsRestoreTheTextureArray)
{
    // The same size keeps the projection whatever is passed.
    const Matrix3 projection = g_painter->getProjectionMatrix();
    Matrix3 other;
    other = {1, 0, 0, 0, 1, 0, 5, 5, 1};
    // 64 x 48 is already the resolution, so the other matrix must be ignored.
    g_painter->setResolution(Size(64, 48), other);
    EXPECT_EQ(g_painter->getProjectionMatrix(), projection);

    g_painter->setCompositionMode(CompositionMode::Multiply);
    GLint source = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    EXPECT_EQ(source, GL_DST_COLOR);
    g_painter->resetState();
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    // A blend function set behind the painter's back stays: nothing changed for the painter.
    glBlendFunc(GL_ONE, GL_ONE);
    g_painter->resetState();
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    EXPECT_EQ(source, GL_ONE);
    g_painter->updateGlCompositionMode();
    EXPECT_FALSE(g_painter->getAlphaWriting());
    // The reset turned alpha writing off; the line check below expects an alpha of 255.
    g_painter->setAlphaWriting(true);

    fill(Rect(0, 0, 4, 4), Color(255, 0, 0));
    GLint enabled = 0;
    // A plain fill has no texture coordinates, so attribute array 1 is off while it draws. It must
    // be on again afterwards for the next textured draw.
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_TRUE);

    // A line strip in the line program's colour, without opacity.
    g_painter->setColor(Color(0, 255, 0));
    g_painter->setOpacity(0.0f);
    // Two points given as x, y pairs. The y of 20.5 runs through the centres of pixel row 20,
    // which avoids a tie between two rows.
    g_painter->drawLine({10.0f, 20.5f, 50.0f, 20.5f}, 2, 1);
    expectNear(pixelAt(30, 20), {0, 255, 0, 255});
    expectNear(pixelAt(30, 24), {0, 0, 0, 0});
}

TEST_F(X11Painter, ResizeToTheSameSizeKeepsTheTexture)
{
    // Keeping the old texture alive stops a new one from being made at the same address, so
    // comparing pointers is meaningful.
    const TexturePtr texture = target->getTexture();
    EXPECT_FALSE(target->resize(Size(64, 48)));
    EXPECT_EQ(target->getTexture(), texture);
    EXPECT_TRUE(texture->isUpsideDown());
    // A change in one dimension is enough to replace the texture.
    EXPECT_TRUE(target->resize(Size(32, 48)));
    EXPECT_NE(target->getTexture(), texture);
}

// The map view's smoothing switch: the texture goes at once and the next resize, even to the same
// size, makes a new one with the new filtering.
TEST_F(X11Painter, DroppedTextureIsMadeAgainByTheNextResizeWithTheStoredSmoothing)
{
    const TexturePtr texture = target->getTexture();
    target->dropTexture();
    EXPECT_EQ(target->getTexture(), nullptr);
    // The size is made invalid along with the texture; otherwise a resize to 64 x 48 would look
    // like no change and make nothing.
    EXPECT_EQ(target->getSize(), Size(-1, -1));
    EXPECT_TRUE(target->resize(Size(64, 48)));
    ASSERT_NE(target->getTexture(), nullptr);
    EXPECT_NE(target->getTexture(), texture);

    // Going through both values makes sure that at least the second round really changes the
    // setting.
    for (const bool smooth : {true, false}) {
        SCOPED_TRACE(smooth);
        target->setSmooth(smooth);
        EXPECT_EQ(target->getTexture(), nullptr);
        EXPECT_TRUE(target->resize(Size(64, 48)));
        EXPECT_EQ(target->getTexture()->isSmooth(), smooth);
        // The new texture is made once; repeating the size reports no change again.
        EXPECT_FALSE(target->resize(Size(64, 48)));
    }
}

TEST_F(X11Painter, MapScreenshotWritesTheInnerAreaTopRowFirstWithOpaqueAlpha)
{
    // Screenshots go through the PhysFS write directory, here the test's own.
    ASSERT_TRUE(PHYSFS_setWriteDir(m_dir.path().string().c_str()));
    target->release();
    FrameBuffer map;
    map.resize(Size(480, 352));
    map.bind();
    g_painter->setAlphaWriting(true);
    g_painter->setCompositionMode(CompositionMode::Replace);
    // Replace mode with alpha writing stores the alpha of 100 as it is, so an opaque screenshot
    // shows that the capture itself sets alpha to 255.
    fill(Rect(0, 0, 480, 352), Color(0, 255, 0, 100));
    fill(Rect(32, 32, 1, 1), Color(255, 0, 0));
    fill(Rect(415, 287, 1, 1), Color(0, 0, 255));
    // Yellow would appear at (0, 0) of the image if the capture began one pixel too early.
    fill(Rect(31, 31, 1, 1), Color(255, 255, 0)); // just outside the capture
    map.release();

    // The image is 480 - 96 = 384 by 352 - 96 = 256 pixels. It starts at (32, 32), so it ends at
    // (415, 287), where the blue pixel was put.
    map.doScreenshot("shot.png", 96, 96);
    // The file is written by a worker, so it can be loaded only once the pool is idle.
    g_asyncDispatcher.waitForIdle();
    const ImagePtr shot = Image::load("/shot.png");
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(shot->getSize(), Size(384, 256));
    const auto at = [&](int x, int y) {
        // Four bytes a pixel, rows packed: (383, 255) is pixel 255 * 384 + 383 = 98303, the last
        // one.
        const uint8_t* p = shot->getPixels().data() + (size_t(y) * 384 + x) * 4;
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(383, 255), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(1, 0), (Rgba{0, 255, 0, 255}));
    target->bind();
}

TEST_F(X11Painter, ScreenshotWithoutAreaOrTextureLogsAndWritesNothing)
{
    ASSERT_TRUE(PHYSFS_setWriteDir(m_dir.path().string().c_str()));
    FrameBuffer small;
    small.resize(Size(64, 64));
    FrameBuffer empty;
    // The width left is 64 - 64 = 0, and that alone leaves no area, though 54 rows remain. The
    // other buffer was never resized and has no texture.
    small.doScreenshot("small.png", 64, 10);
    empty.doScreenshot("empty.png", 0, 0);
    g_asyncDispatcher.waitForIdle();
    EXPECT_FALSE(std::filesystem::exists(m_dir / "small.png"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "empty.png"));
    const auto lines = testing_support::loggedTexts(g_logger);
    // Guards the index below. The last two lines belong to the two calls, in their order.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find(FrameBuffer::screenshotError), std::string::npos);
    EXPECT_NE(lines.back().find(FrameBuffer::screenshotError), std::string::npos);
}

TEST_F(X11Painter, ReplaceColorProgramPaintsTheSilhouette)
{
    // One opaque dark texel and one fully transparent one, stretched to columns 0 to 3 and 4 to 7.
    const std::vector<uint8_t> pixels = {10, 20, 30, 255, 0, 0, 0, 0};
    Texture texture(std::make_shared<Image>(Size(2, 1), 4, pixels.data()), false, false);
    texture.create();
    g_painter->setTexture(&texture);
    g_painter->setShaderProgram(g_painter->getReplaceColorShader().get());
    g_painter->setColor(Color(255, 255, 0));
    g_painter->setAlphaWriting(true);
    // Replace mode writes the program's output unblended, so the transparent half must have zero
    // colour as well as zero alpha.
    g_painter->setCompositionMode(CompositionMode::Replace);
    CoordsBuffer quad;
    quad.addRect(Rect(0, 0, 8, 4), Rect(0, 0, 2, 1));
    g_painter->drawCoords(quad);
    expectNear(pixelAt(1, 1), {255, 255, 0, 255});
    expectNear(pixelAt(6, 1), {0, 0, 0, 0});
}

} // namespace
