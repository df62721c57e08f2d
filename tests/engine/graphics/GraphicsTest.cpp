#include "engine/graphics/Graphics.h"

#include "engine/core/EventDispatcher.h"
#include "tests/engine/core/WindowPump.h"
#include "tests/engine/graphics/GraphicsFixture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>

using X11GraphicsWindow = GlTextureTest;

// A script cannot size the window beyond what the device draws (nor beyond the 16 bits a side has
// on its way to the display server), which would crash the driver at the next frame. Once the
// device is known the window takes at most its viewport and texture side.
TEST_F(X11GraphicsWindow, AResizeIsCutToWhatTheDeviceDraws)
{
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    GLint textureSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSide);
    const Size largest(std::min<int>(viewport[0], textureSide), std::min<int>(viewport[1], textureSide));
    ASSERT_GT(largest.width(), 0);
    EXPECT_EQ(window.getMaximumSize(), largest);

    if (g_dispatcher.bufferCount() == 0)
        g_dispatcher.init();
    testing::internal::CaptureStdout();
    window.resize(Size(100000, 100000));
    EXPECT_TRUE(pumpWindowUntil(window, [&] { return window.getSize() == largest; })) << window.getSize();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), fmt::format("WARNING: Window size 100000x100000 is beyond what the graphics device can "
                                      "draw; resized to {}x{}\n",
                                      largest.width(), largest.height()));

    // Within the bound a request is taken as it is.
    testing::internal::CaptureStdout();
    window.resize(Size(640, 500));
    EXPECT_TRUE(pumpWindowUntil(window, [&] { return window.getSize() == Size(640, 500); })) << window.getSize();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The device keeps the driver's extension names and the alpha bits of the window's colour buffer.
// The names agree with what GLEW found, and the bits with how the buffer stores a half-clear alpha.
TEST_F(X11GraphicsWindow, KeepsTheExtensionNamesAndTheAlphaBits)
{
    const std::string extensions = g_graphics.getExtensions();
    ASSERT_FALSE(extensions.empty());
    std::set<std::string> names;
    for (size_t start = 0; start < extensions.size();) {
        const size_t end = std::min(extensions.find(' ', start), extensions.size());
        if (end > start)
            names.insert(extensions.substr(start, end - start));
        start = end + 1;
    }
    for (const char* name : {"GL_ARB_framebuffer_object", "GL_EXT_framebuffer_object", "GL_ARB_vertex_buffer_object",
                             "GL_ARB_texture_non_power_of_two", "GL_EXT_texture_filter_anisotropic"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(names.count(name) == 1, glewIsSupported(name) == GL_TRUE);
    }
    EXPECT_TRUE(names.count("GL_ARB_framebuffer_object") == 1 || names.count("GL_EXT_framebuffer_object") == 1);

    const int bits = g_graphics.getAlphaBits();
    ASSERT_GE(bits, 0);
    ASSERT_LE(bits, 16);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    // The painter keeps alpha writes off; the clear writes every channel.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
    const int alpha = readPixel(0, 0, 1)[3];
    g_painter->resetGlState();
    if (bits == 0)
        EXPECT_EQ(alpha, 255) << "a buffer without alpha reads as opaque";
    else
        EXPECT_NEAR(alpha, 127.5, 255.0 / ((1 << bits) - 1)) << bits << " bits";
}
