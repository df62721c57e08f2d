#include "engine/graphics/Graphics.h"

#include "engine/core/EventDispatcher.h"
#include "tests/engine/core/WindowPump.h"
#include "tests/engine/graphics/GraphicsFixture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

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
