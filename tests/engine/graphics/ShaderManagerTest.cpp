/*
 * Tests the shader registry against a real GL context: registration and ids, failed loads, drawing
 * with a module shader, extra textures, lookups from a second thread and access from Lua. The
 * tests share the global registry, painter, logger and Lua state, so the fixture empties the
 * registry after each test and the script tests open and close Lua themselves. Failures are
 * checked twice, by a null lookup and by the logged text. Two tests start a thread and join it
 * before their final checks.
 */
#include "engine/graphics/ShaderManager.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/GraphicsLuaBindings.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Texture.h"
#include "engine/script/LuaInterface.h"
#include "tests/engine/graphics/GraphicsFixture.h"
#include "tests/support/LogCapture.h"

#include <atomic>
#include <thread>

namespace {

// u_ItemId has to take part in the colour: GL reports location -1 for a uniform that is declared
// but unused, and a test below checks for a real location.
constexpr const char* redShader = R"(
varying vec2 v_TexCoord;
uniform sampler2D u_Tex0;
uniform float u_Time;
uniform int u_ItemId;
void main() { gl_FragColor = texture2D(u_Tex0, v_TexCoord) * vec4(1.0, float(u_ItemId) / 1000.0, 0.0, 1.0); }
)";

class X11Shaders : public GlTextureTest
{
protected:
    void TearDown() override
    {
        // Registry and painter go first, while what the base fixture set up still stands.
        g_shaders.clear();
        g_painter.reset();
        GlTextureTest::TearDown();
    }

    // Searches all captured lines, so a test need not know the order of messages or what else was
    // logged.
    static bool loggedContaining(const std::string& text)
    {
        for (const std::string& line : testing_support::loggedTexts(g_logger))
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(X11Shaders, FragmentShadersFromCodeAndFilesRegisterWithIdsInOrder)
{
    m_dir.write("shaders/glow.frag", redShader);
    g_shaders.createFragmentShaderFromCode("red", redShader, false);
    g_shaders.createFragmentShader("glow", "/shaders/glow", true); // the extension is added
    // Has no source at all, yet takes the next id, 3.
    g_shaders.createShader("empty", false);

    const PainterShaderProgramPtr red = g_shaders.getShader("red");
    const PainterShaderProgramPtr glow = g_shaders.getShader("glow");
    ASSERT_NE(red, nullptr);
    ASSERT_NE(glow, nullptr);
    EXPECT_TRUE(red->isLinked());
    EXPECT_TRUE(glow->useFramebuffer());
    // Ids start at 1 and follow the order of creation; 0 and the first unused id give null.
    EXPECT_EQ(g_shaders.getShaderById(1), red);
    EXPECT_EQ(g_shaders.getShaderById(2), glow);
    EXPECT_NE(g_shaders.getShaderById(3), nullptr);
    EXPECT_EQ(g_shaders.getShaderById(4), nullptr);
    EXPECT_EQ(g_shaders.getShaderById(0), nullptr);

    // A taken name keeps its first program and id.
    g_shaders.createFragmentShaderFromCode("red", redShader, true);
    EXPECT_EQ(g_shaders.getShader("red"), red);
    EXPECT_EQ(red->getId(), 1);

    g_shaders.setupItemShader("red");
    // The location is looked up by the setup call; -1 would mean that the linked program has no
    // such uniform.
    EXPECT_NE(red->getUniformLocation(ShaderProgram::ItemIdUniform), -1);
    g_shaders.setupItemShader("unknown"); // nothing happens
}

TEST_F(X11Shaders, BrokenSourcesAndMissingFilesAreLoggedAndNotRegistered)
{
    // An undeclared name stops the compile step. The compiler's message and the line naming the
    // shader are logged separately, so both are checked.
    g_shaders.createFragmentShaderFromCode("bad", "void main() { gl_FragColor = nonsense; }", false);
    EXPECT_EQ(g_shaders.getShader("bad"), nullptr);
    EXPECT_TRUE(loggedContaining("failed to compile shader: "));
    EXPECT_TRUE(loggedContaining("unable to load fragment shader 'bad'"));

    g_shaders.createFragmentShader("lost", "/nowhere/lost", false);
    EXPECT_EQ(g_shaders.getShader("lost"), nullptr);
    EXPECT_TRUE(loggedContaining("unable to load shader source form file '/nowhere/lost.frag': "));
    EXPECT_TRUE(loggedContaining("unable to load fragment shader 'lost' from source file '/nowhere/lost.frag'"));

    // Compiles, but has no main function: the link fails.
    g_shaders.createFragmentShaderFromCode("unlinked", "uniform float u_Other;", false);
    EXPECT_EQ(g_shaders.getShader("unlinked"), nullptr);
    EXPECT_TRUE(loggedContaining("unable to link shader 'unlinked'"));
}

TEST_F(X11Shaders, ModuleShaderDrawsAndSeesTimeSinceItsLink)
{
    // The clock stands at 1000 ms when the program links and at 1500 ms when it draws, so u_Time
    // should be 0.5. Absolute time would give 1.5, which clamps to 255 in the red channel.
    setMillis(1000);
    g_shaders.createFragmentShaderFromCode(
        "clock", "uniform float u_Time; void main() { gl_FragColor = vec4(u_Time, 0.0, 0.0, 1.0); }", false);
    const PainterShaderProgramPtr program = g_shaders.getShader("clock");
    ASSERT_NE(program, nullptr);
    setMillis(1500);

    const std::vector<uint8_t> white(4, 255);
    // The shader ignores the texture's content; only u_Time decides the colour.
    Texture texture(std::make_shared<Image>(Size(1, 1), 4, white.data()), false, false);
    texture.create();
    FrameBuffer target;
    target.resize(Size(8, 8));
    target.bind();
    g_painter->setTexture(&texture);
    g_painter->setShaderProgram(program.get());
    CoordsBuffer quad;
    quad.addRect(Rect(0, 0, 8, 8), Rect(0, 0, 1, 1));
    g_painter->drawCoords(quad);
    uint8_t pixel[4] = {};
    // Reads from the bound frame buffer, so it has to come before release. The quad covers all 8
    // by 8 pixels, which makes any position inside equally good.
    glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    target.release();
    // 0.5 * 255 is 127.5, which may round either way, hence the tolerance of 1.
    EXPECT_NEAR(pixel[0], 128, 1);
}

TEST_F(X11Shaders, AFourthMultiTextureIsRefused)
{
    m_dir.write("noise.png", patternPng(4, 4));
    g_shaders.createFragmentShaderFromCode("multi", redShader, false);
    // The same file counts again on each call, so three calls fill the slots and the fourth is
    // refused.
    for (int i = 0; i < 4; ++i)
        g_shaders.addMultiTexture("multi", "/noise");
    const PainterShaderProgramPtr program = g_shaders.getShader("multi");
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->getMultiTextures().size(), 3u);
    EXPECT_TRUE(program->getMultiTextures()[0]->isRepeat());
    EXPECT_NE(program->getMultiTextures()[0]->getId(), 0u);
    // Looks at the last logged line only, so the refusal must be the final message.
    EXPECT_EQ(testing_support::loggedTexts(g_logger).back().find(PainterShaderProgram::multiTextureLimitError) !=
                  std::string::npos,
              true);
}

// Drawing threads read the registry while the main thread fills and clears it.
TEST_F(X11Shaders, RegistryLookupsFromAnotherThreadSeeWholeEntries)
{
    // Holding the programs here keeps them alive through each clear, so the reader can compare
    // pointers with objects that still exist.
    std::vector<PainterShaderProgramPtr> programs;
    for (int i = 0; i < 50; ++i)
        programs.push_back(std::make_shared<PainterShaderProgram>());
    std::atomic<bool> done{false};
    std::atomic<int> broken{0};
    std::thread reader([&] {
        while (!done.load()) {
            // Null is fine, as the registry may be empty or half filled at that moment. Any other
            // program than the one put in at that position counts as broken; this relies on ids
            // starting again at 1 after each clear.
            for (uint8_t id = 1; id <= 50; ++id)
                if (const auto program = g_shaders.getShaderById(id); program && program != programs[id - 1u])
                    ++broken;
            // The result is dropped; the call only adds lookups by name to the concurrent load.
            g_shaders.getShader("p7");
        }
    });
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 50; ++i)
            g_shaders.putShader("p" + std::to_string(i), programs[size_t(i)]);
        g_shaders.clear();
    }
    // Ends the reader's loop; without it join would wait forever.
    done = true;
    reader.join();
    EXPECT_EQ(broken.load(), 0);
}

TEST_F(X11Shaders, ScriptsReachTheRegistryAndItsPrograms)
{
    g_lua.init();
    graphicsbindings::registerShaderManager();
    graphicsbindings::registerShaderClasses();
    // Lua's long brackets take the shader source unescaped, which works as long as it contains no
    // closing double bracket.
    g_lua.loadBuffer(
        std::string("g_shaders.createFragmentShaderFromCode('s', [[") + redShader +
            "]], false) local p = g_shaders.getShader('s') "
            "local name = p:getClassName() g_shaders.clear() return name, tostring(g_shaders.getShader('s') == nil)",
        "@/t.lua");
    g_lua.safeCall(0, 2);
    // Results come off the stack last first, so the nil check is popped before the class name.
    EXPECT_EQ(g_lua.popString(), "true");
    EXPECT_EQ(g_lua.popString(), "PainterShaderProgram");
    g_lua.closeState();
}

// The registry belongs to the main thread, which owns the GL context: "clear" called by a script on
// another thread (the logic thread) only asks, and the main thread clears at its next poll.
TEST_F(X11Shaders, ScriptClearOffTheMainThreadWaitsForTheMainThreadsPoll)
{
    // The dispatcher is global and may already be set up by an earlier test, so it is initialised
    // only when it has no buffers.
    if (g_mainDispatcher.bufferCount() == 0)
        g_mainDispatcher.init();
    g_lua.init();
    graphicsbindings::registerShaderManager();
    g_shaders.createFragmentShaderFromCode("s", redShader, false);
    std::string answer;
    std::thread logic([&answer] {
        // select('#') counts the returned values, which tells returning nothing (0) from returning
        // nil (1).
        g_lua.loadBuffer("return select('#', g_shaders.clear())", "@/t.lua");
        g_lua.safeCall(0, 1);
        answer = g_lua.popString();
    });
    // The script has finished before the checks, so a shader still present shows that clear was
    // put off, not that it had yet to run.
    logic.join();
    EXPECT_EQ(answer, "0") << "clear returns nothing";
    EXPECT_NE(g_shaders.getShader("s"), nullptr) << "cleared before the main thread's poll";
    g_mainDispatcher.poll();
    EXPECT_EQ(g_shaders.getShader("s"), nullptr);
    g_lua.closeState();
}

} // namespace
