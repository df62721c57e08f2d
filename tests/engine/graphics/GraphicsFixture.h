#pragma once

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/X11Window.h"
#include "engine/graphics/ApngCodec.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/TextureManager.h"
#include "engine/resources/ResourceManager.h"
#include "tests/support/TempDir.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <physfs.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// A temporary directory mounted as the resource root, a driven clock and a main dispatcher that
// can take timed events; the texture cache is emptied after each test.
class TextureFilesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (g_mainDispatcher.bufferCount() == 0)
            g_mainDispatcher.init();
        g_clock.setMicros(0);
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string() + "/", false));
    }

    void TearDown() override
    {
        g_textures.terminate();
        g_mainDispatcher.poll();
        g_resources.removeSearchPath(m_dir.path().string() + "/");
        PHYSFS_deinit();
    }

    void setMillis(int64_t millis) { g_clock.setMicros(millis * 1000); }

    testing_support::TempDir m_dir;
};

// The window's GL context made current under the virtual X server and the graphics device set up
// on it. Suites that use it are named X11* so that they run one at a time on the display.
class GlTextureTest : public TextureFilesTest
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the GL tests run under the X server of scripts/test";
        TextureFilesTest::SetUp();
        window.init();
        g_graphics.init();
    }

    void TearDown() override
    {
        TextureFilesTest::TearDown();
        g_graphics.terminate();
        // Drawing tests set the viewport to their target; later tests of the program see it unset.
        g_graphics.setViewportSize(Size(-1, -1));
        window.terminate();
    }

    // The RGBA pixel at (x, y) of the bound target that is `height` rows high, y counted from the top.
    static std::array<int, 4> readPixel(int x, int y, int height)
    {
        uint8_t p[4] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }

    // The RGBA pixels of level `level` of a GL texture, rows as stored.
    static std::vector<uint8_t> readTexture(uint32_t id, int level = 0)
    {
        glBindTexture(GL_TEXTURE_2D, id);
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
        std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    static GLint textureParameter(uint32_t id, GLenum name)
    {
        GLint value = 0;
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
        return value;
    }
};

// The five draw pools drawn into a 64 x 48 frame buffer that stands in for the window (FOREGROUND's
// own buffer at the same size; MAP's stays without a size, and so undrawn, unless a test gives it
// one), with the map atlas capped at the foreground atlas's side so that set-up stays cheap under
// the software renderer.
class GlDrawPoolTest : public GlTextureTest
{
protected:
    static constexpr int TargetWidth = 64;
    static constexpr int TargetHeight = 48;

    void SetUp() override
    {
        g_graphics.setMaxTextureSize(DrawPoolManager::ForegroundAtlasSize);
        GlTextureTest::SetUp();
        target = std::make_unique<FrameBuffer>();
        target->resize(Size(TargetWidth, TargetHeight));
        target->bind();
        g_graphics.setViewportSize(Size(TargetWidth, TargetHeight));
        g_drawPool.init();
        g_drawPool.get(DrawPoolType::Foreground)->getFrameBuffer()->resize(Size(TargetWidth, TargetHeight));
    }

    void TearDown() override
    {
        g_drawPool.terminate();
        target->release();
        target.reset();
        g_painter.reset();
        GlTextureTest::TearDown();
        g_graphics.setMaxTextureSize(-1);
    }

    // The pixel at (x, y) of the stand-in window, y counted from the top.
    static std::array<int, 4> pixelAt(int x, int y) { return readPixel(x, y, TargetHeight); }

    std::unique_ptr<FrameBuffer> target;
};

// RGBA pixels of a width x height image whose pixel i is (i, 2i, 3i, 255 - i), low bytes kept.
inline std::vector<uint8_t> patternPixels(int width, int height, int seed = 0)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) {
        const int v = i + seed;
        pixels.insert(pixels.end(), {uint8_t(v), uint8_t(2 * v), uint8_t(3 * v), uint8_t(255 - v)});
    }
    return pixels;
}

// A PNG file of those pixels, through the engine's own writer.
inline std::string patternPng(int width, int height, int seed = 0)
{
    Image image(Size(width, height), 4, patternPixels(width, height, seed).data());
    return save_png(image.getPixels().data(), uint32_t(width), uint32_t(height));
}
