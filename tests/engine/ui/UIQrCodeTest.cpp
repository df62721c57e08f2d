/*
 * Builds QR-code widgets, sets text and border from C++, style text or Lua, and checks the image
 * size, the widget's rectangle and the logged errors. Where the picture itself matters, the
 * fixture draws the widget through the foreground draw pool into an off-screen target, reads the
 * pixels back top row first, and either compares single pixels or has zbarimg decode them. The
 * sizes follow one sum: image side = symbol side + 2 * border, with 21 modules for the smallest
 * symbol. The graphics, draw pool and Lua objects are shared globals, so the fixture puts back the
 * texture limit it changes.
 */
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Texture.h"
#include "engine/ui/UIQrCode.h"
#include "tests/engine/ui/ForegroundDrawTarget.h"
#include "tests/engine/ui/WidgetTextFixture.h"
#include "tools/fonts/FontFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Target = 240;

// QR-code widgets drawn into a frame buffer standing in for the window; codes are read back from
// the drawn pixels with zbarimg.
class X11QrCode : public WidgetTextTest
{
protected:
    void SetUp() override
    {
        // Set ahead of the base set-up and the opening of the target; TearDown undoes the three
        // steps in reverse order and returns the limit to -1.
        g_graphics.setMaxTextureSize(DrawPoolManager::ForegroundAtlasSize);
        WidgetTextTest::SetUp();
        target = widgetdrawing::openForegroundTarget(Size(Target, Target));
    }

    void TearDown() override
    {
        widgetdrawing::closeForegroundTarget(target);
        WidgetTextTest::TearDown();
        g_graphics.setMaxTextureSize(-1);
    }

    std::shared_ptr<UIQrCode> makeCode()
    {
        auto widget = std::make_shared<UIQrCode>();
        widgets.push_back(widget);
        return widget;
    }

    // The widget drawn on a grey window; the pixels of the window, rows from the top.
    std::vector<uint8_t> drawn(const UIWidgetPtr& widget)
    {
        // The drawing is recorded first (repaint, then preDraw running drawSelf) and reaches
        // OpenGL in draw(), so the clear in between still lies beneath the widget.
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_drawPool.preDraw(DrawPoolType::Foreground, [&] { widget->drawSelf(DrawPoolType::Foreground); }, nullptr,
                           Rect(0, 0, Target, Target));
        // glClear obeys the scissor box and the colour mask, so clipping and alpha writing are set
        // before it; otherwise old pixels or old alpha could remain in the target.
        g_painter->setClipRect(Rect());
        g_painter->setAlphaWriting(true);
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
        std::vector<uint8_t> bytes(size_t(Target) * Target * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, Target, Target, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        // glReadPixels delivers the bottom row first, so the rows are swapped over: row 0 of the
        // result is row 239 of the bytes read.
        std::vector<uint8_t> rows(bytes.size());
        for (int y = 0; y < Target; ++y)
            std::copy_n(&bytes[size_t(Target - 1 - y) * Target * 4], size_t(Target) * 4, &rows[size_t(y) * Target * 4]);
        return rows;
    }
    static std::array<int, 3> pixel(const std::vector<uint8_t>& rows, int x, int y)
    {
        // Four bytes per pixel: (1, 1) starts at byte (240 + 1) * 4 = 964. Alpha is left out of
        // the comparison.
        const uint8_t* p = &rows[(size_t(y) * Target + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }

    // What zbarimg reads from the pixels, saved as a PNG file.
    std::string readBack(const std::vector<uint8_t>& rows)
    {
        m_dir.write("code.png", fontfixtures::encodePng(rows, Target, Target));
        // --raw prints the text without the symbol type in front. Errors are discarded, so a
        // failed start or an unreadable picture shows up as an empty string.
        const std::string command = "zbarimg --raw -q '" + (m_dir.path() / "code.png").string() + "' 2>/dev/null";
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            while (const size_t n = fread(buffer, 1, sizeof buffer, pipe))
                output.append(buffer, n);
            pclose(pipe);
        }
        if (!output.empty() && output.back() == '\n')
            output.pop_back();
        return output;
    }

    std::unique_ptr<FrameBuffer> target;
};

TEST_F(X11QrCode, TenDigitsGiveAVersionOneSymbolInAWhiteRing)
{
    const auto code = makeCode();
    // Passing the widget's own border, 1, gives 21 + 2 * 1 = 23 pixels a side.
    code->setCode("0123456789", code->getCodeBorder());
    EXPECT_EQ(code->getCode(), "0123456789");
    EXPECT_EQ(code->getImageTextureWidth(), 23);
    EXPECT_EQ(code->getImageTextureHeight(), 23);
    // Without a size of its own the widget takes the image's.
    EXPECT_EQ(code->getRect(), Rect(0, 0, 23, 23));

    const auto rows = drawn(code);
    const std::array<int, 3> white{255, 255, 255}, black{0, 0, 0};
    for (int i = 0; i < 23; ++i) {
        EXPECT_EQ(pixel(rows, i, 0), white) << i;
        EXPECT_EQ(pixel(rows, i, 22), white) << i;
        EXPECT_EQ(pixel(rows, 0, i), white) << i;
        EXPECT_EQ(pixel(rows, 22, i), white) << i;
    }
    // The three finder patterns' outer corners are dark modules; beyond the image the window shows.
    EXPECT_EQ(pixel(rows, 1, 1), black);
    EXPECT_EQ(pixel(rows, 21, 1), black);
    EXPECT_EQ(pixel(rows, 1, 21), black);
    // The symbol covers pixels 1 to 21, and its fourth corner has no finder pattern. Pixel 23 is
    // the first one past the image and shows the clear colour, 0.5 * 255 rounded to 128.
    EXPECT_EQ(pixel(rows, 21, 21), white);
    EXPECT_EQ(pixel(rows, 23, 23), (std::array<int, 3>{128, 128, 128}));
}

TEST_F(X11QrCode, ZbarReadsNumericAlphanumericAndByteTextsBack)
{
    // One text for each encoding: digits alone, the QR alphanumeric set, and lower-case letters
    // with quotes and braces, which need bytes.
    for (const char* text : {"0123456789012345", "HELLO WORLD $%*+-./:42", "quillmar: \"codes\" & bytes {}"}) {
        SCOPED_TRACE(text);
        const auto code = makeCode();
        // Four modules is the quiet zone the QR standard asks for around a symbol.
        code->setCode(text, 4);
        ASSERT_NE(code->getImageTexture(), nullptr);
        const int side = code->getImageTextureWidth();
        EXPECT_EQ(code->getRect(), Rect(0, 0, side, side));
        // Several pixels per module: the picture is scaled up as the widget grows.
        const int module = Target / side;
        // A whole factor keeps all modules equally large: a side of 29 gives 240 / 29 = 8, a
        // widget of 232 pixels.
        code->setRect(Rect(0, 0, module * side, module * side));
        EXPECT_EQ(readBack(drawn(code)), text);
    }
}

TEST_F(X11QrCode, BordersEmptyCodesAndTextsThatDoNotFit)
{
    const auto code = makeCode();
    code->setRect(Rect(5, 5, 100, 100));
    code->setCode("12345", 4);
    // The border argument is for this image only.
    EXPECT_EQ(code->getCodeBorder(), 1);
    // 21 + 2 * 4 = 29; the rectangle set beforehand keeps its size, as automatic resizing is not
    // on yet.
    EXPECT_EQ(code->getImageTextureWidth(), 29);
    EXPECT_EQ(code->getRect(), Rect(5, 5, 100, 100));
    code->setImageAutoResize(true);
    // Changing the border encodes the kept text again, and the widget now shrinks to the bare 21
    // pixels at its old position.
    code->setCodeBorder(0);
    EXPECT_EQ(code->getCodeBorder(), 0);
    EXPECT_EQ(code->getRect(), Rect(5, 5, 21, 21));

    // A negative border cuts modules off; one that leaves no pixel gives no image and says why.
    code->setCodeBorder(-10);
    // 21 - 2 * 10 = 1 pixel is the smallest image left; at -11 the sum is 21 - 22 = -1.
    EXPECT_EQ(code->getImageTextureWidth(), 1);
    {
        StyleLog log;
        code->setCodeBorder(-11);
        EXPECT_EQ(log.errors(),
                  std::vector<std::string>{"Failed to encode qr-code: '12345': a border of -11 leaves no pixels of a 21 x 21 symbol"});
    }
    EXPECT_EQ(code->getImageTexture(), nullptr);
    EXPECT_EQ(code->getCode(), "12345");

    // A text too long for version 40 at level medium: logged, kept, no image.
    code->setCodeBorder(1);
    // The kept text yields an image again, so the null texture further down is due to the long
    // text and not to the earlier failure.
    ASSERT_NE(code->getImageTexture(), nullptr);
    // Version 40 at level medium holds 2331 bytes, so 3000 cannot fit.
    const std::string huge(3000, 'x');
    {
        StyleLog log;
        code->setCode(huge, 1);
        ASSERT_EQ(log.errors().size(), 1u);
        EXPECT_TRUE(log.errors()[0].starts_with("Failed to encode qr-code: '" + huge + "': ")) << log.errors()[0];
    }
    EXPECT_EQ(code->getCode(), huge);
    EXPECT_EQ(code->getImageTexture(), nullptr);

    code->setCode("", 1);
    EXPECT_EQ(code->getCode(), "");
    EXPECT_EQ(code->getImageTexture(), nullptr);
    // With an empty text a new border has nothing to encode and must not bring an image back.
    code->setCodeBorder(3);
    EXPECT_EQ(code->getImageTexture(), nullptr);
}

TEST_F(X11QrCode, StyleKeysAndScriptNames)
{
    const auto code = makeCode();
    StyleLog log;
    // The code image replaces an image the style set before it.
    m_dir.write("img/4x4.png", patternPng(4, 4));
    code->applyStyle(parseStyle("QrCode\n  image-source: /img/4x4.png\n  code-border: 2\n  code: 42\n"));
    EXPECT_EQ(code->getCodeBorder(), 2);
    EXPECT_EQ(code->getCode(), "42");
    // 21 + 2 * 2 = 25 shows the code's image is in place, not the 4 pixel wide one.
    EXPECT_EQ(code->getImageTextureWidth(), 25);
    code->applyStyle(parseStyle("QrCode\n  code-border: wide\n"));
    // The log was opened before the first style, so a single entry also proves that the valid
    // style logged nothing.
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_TRUE(log.errors()[0].starts_with("failed to apply style to widget")) << log.errors()[0];

    // The 2 given to setCode shapes that image (21 + 4 = 25) but leaves the stored border at 1;
    // setCodeBorder(0) then gives 21.
    g_lua.loadBuffer("local code = UIQrCode.create()\n"
                     "code:setCode('7', 2)\n"
                     "result = code:getCode() .. ' ' .. code:getCodeBorder() .. ' ' .. code:getImageTextureWidth()\n"
                     "code:setCodeBorder(0)\n"
                     "result = result .. ' ' .. code:getImageTextureWidth()",
                     "@/test.lua");
    ASSERT_EQ(g_lua.safeCall(0, 0), 0);
    g_lua.evaluateExpression("result", "@/test.lua");
    EXPECT_EQ(g_lua.popString(), "7 1 25 21");
}

} // namespace
