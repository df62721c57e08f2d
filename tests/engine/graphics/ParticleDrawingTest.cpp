/*
 * Follows one effect from its text file to pixels: the file is imported, an effect is created from
 * it, the manager steps it by the frame clock, and the foreground pool draws it into the window's
 * buffer. One system has a plain red particle and the other a textured one, so both kinds of
 * drawing are covered. The simulated rectangles are checked before the drawing, which separates an
 * error in the simulation from one in the rendering.
 */
#include "engine/graphics/ParticleEffect.h"

#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Particle.h"
#include "engine/graphics/ParticleManager.h"
#include "engine/graphics/ParticleSystem.h"
#include "engine/graphics/ParticleType.h"
#include "engine/graphics/Texture.h"
#include "tests/engine/graphics/GraphicsFixture.h"

#include <array>
#include <memory>
#include <vector>

namespace {

using Rgba = std::array<int, 4>;

// Effects over the stand-in window, stepped by the frame clock and drawn through the FOREGROUND
// pool.
class X11ParticleDrawing : public GlDrawPoolTest
{
protected:
    // Clearing to opaque black gives the pixels around the particles a known value.
    void SetUp() override
    {
        GlDrawPoolTest::SetUp();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // The manager is global and its types hold textures, so it is emptied while the base fixture's
    // set-up is still in place.
    void TearDown() override
    {
        g_particles.terminate();
        GlDrawPoolTest::TearDown();
    }
};

TEST_F(X11ParticleDrawing, EffectPutsPixelsWhereTheSimulationPlacesItsParticles)
{
    std::vector<uint8_t> green;
    for (int i = 0; i < 64; ++i)
        green.insert(green.end(), {0, 255, 0, 255});
    m_dir.write("green.png", save_png(green.data(), 8, 8));
    // Zero radius, velocity and acceleration pin the particles to their emitters. At a burst rate
    // of 0.001 the second burst is 1000 seconds away, so there is one particle in each system.
    m_dir.write("effects.qmps", "Particle\n"
                                "  name: red\n"
                                "  position-radius: 0\n"
                                "  velocity: 0\n"
                                "  acceleration: 0\n"
                                "  duration: 100\n"
                                "  size: 4 4\n"
                                "  colors: red\n"
                                "Particle\n"
                                "  name: textured\n"
                                "  position-radius: 0\n"
                                "  velocity: 0\n"
                                "  acceleration: 0\n"
                                "  duration: 100\n"
                                "  size: 6 6\n"
                                "  colors: white\n"
                                "  texture: /green\n"
                                "Effect\n"
                                "  name: both\n"
                                "  System\n"
                                "    Emitter\n"
                                "      position: 20 10\n"
                                "      burst-count: 1\n"
                                "      burst-rate: 0.001\n"
                                "      particle-type: red\n"
                                "  System\n"
                                "    Emitter\n"
                                "      position: 40 30\n"
                                "      burst-count: 1\n"
                                "      burst-rate: 0.001\n"
                                "      particle-type: textured\n");
    ASSERT_TRUE(g_particles.importParticle("/effects"));
    // The texture's GL object was made at the import, on this (the main) thread.
    const TexturePtr texture = g_particles.getParticleType("textured")->getTexture();
    ASSERT_TRUE(texture);
    EXPECT_NE(texture->getId(), 0u);
    EXPECT_TRUE(texture->isSmooth());

    const ParticleEffectPtr effect = g_particles.createEffect("both");
    ASSERT_TRUE(effect);
    // Just over one step of 16600 microseconds, enough for the first burst.
    g_clock.setMicros(16700);
    g_particles.poll();
    ASSERT_EQ(effect->getSystems().size(), 2u);
    // Rectangles are centred on the emitter: 20 - 4 / 2 = 18 and 10 - 2 = 8, and for the 6 x 6 one
    // 40 - 3 = 37 and 30 - 3 = 27.
    EXPECT_EQ(effect->getSystems()[0]->getParticles().front()->getRect(), Rect(18, 8, 4, 4));
    EXPECT_EQ(effect->getSystems()[1]->getParticles().front()->getRect(), Rect(37, 27, 6, 6));

    // Owners translate the pool to the effect's origin; here it is moved 2 pixels right.
    g_drawPool.preDraw(
        DrawPoolType::Foreground,
        [&] {
            g_drawPool.translate(2, 0);
            effect->render();
        },
        nullptr, Rect(0, 0, 64, 48));
    // The pool records in preDraw; pixels can be read after this call.
    g_drawPool.draw();

    const Rgba black{0, 0, 0, 255};
    const Rgba red{255, 0, 0, 255};
    const Rgba greenPixel{0, 255, 0, 255};
    // Moved by 2, red covers columns 20 to 23 and rows 8 to 11. The probes take two opposite
    // corners and the neighbours outside.
    EXPECT_EQ(pixelAt(20, 8), red);
    EXPECT_EQ(pixelAt(23, 11), red);
    EXPECT_EQ(pixelAt(19, 9), black);
    EXPECT_EQ(pixelAt(24, 9), black);
    EXPECT_EQ(pixelAt(21, 12), black);
    // The textured square covers columns 39 to 44 and rows 27 to 32.
    EXPECT_EQ(pixelAt(39, 27), greenPixel);
    EXPECT_EQ(pixelAt(44, 32), greenPixel);
    EXPECT_EQ(pixelAt(38, 29), black);
    EXPECT_EQ(pixelAt(45, 29), black);
}

} // namespace
