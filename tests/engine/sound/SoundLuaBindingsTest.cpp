/*
 * Drives the sound classes from small Lua scripts and checks each outcome from both sides: as text
 * read back out of Lua and as state of the C++ manager. A test runs a chunk that leaves its
 * objects in Lua globals, and later chunks and expressions of the same test reach them by those
 * names. Where time matters, the test moves the clocks by hand and polls the manager itself.
 */
#include "engine/sound/SoundLuaBindings.h"

#include "engine/script/LuaInterface.h"
#include "engine/script/LuaValueCasts.h"
#include "engine/sound/SoundManager.h"
#include "engine/sound/StreamSoundSource.h"
#include "tests/engine/sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using soundtest::fadeSeconds;

namespace {

class SoundLuaBindings : public soundtest::SoundTest
{
protected:
    // The classes go into the Lua state that init makes, so registration comes last.
    void SetUp() override
    {
        SoundTest::SetUp();
        g_lua.init();
        soundbindings::registerSoundClasses();
    }

    // Runs in the reverse order of SetUp: closing the state finalizes the sources that scripts
    // still hold in globals, and this has to happen before the base fixture takes the sound side
    // down.
    void TearDown() override
    {
        g_lua.closeState();
        SoundTest::TearDown();
    }

    void run(const std::string& code)
    {
        g_lua.loadBuffer(code, "@/test.lua");
        g_lua.safeCall(0, 0);
    }

    // Lua's `..` raises an error on booleans and nil, so expressions that join such values wrap
    // them in tostring first.
    std::string eval(const std::string& expression)
    {
        g_lua.evaluateExpression(expression, "@/test.lua");
        return g_lua.popString();
    }
};

} // namespace

TEST_F(SoundLuaBindings, ScriptsPreloadPlayAndFade)
{
    // Fades read this clock, so the one-second fade that the script starts on `plain` begins at 50
    // and is over at 51.
    fadeSeconds() = 50;
    run(R"(
        g_sounds.preload('/sounds/mono')
        plain = g_sounds.play('/sounds/mono', 0, 0.5)
        streamed = g_sounds.play('/sounds/stereo')
        faded = g_sounds.play('/sounds/mono', 2)
        made = SoundSource.create('ignored', 1)
        made:setGain(0.25)
        made:setPosition({x = 3, y = 4})
        plain:setFading(2, 1)
    )");
    EXPECT_EQ(eval("plain:getClassName() .. ' ' .. streamed:getClassName() .. ' ' .. made:getClassName()"),
              "SoundSource CombinedSoundSource SoundSource");
    EXPECT_EQ(eval("tostring(plain:isPlaying()) .. ' ' .. tostring(g_sounds.isAudioEnabled())"), "true true");
    // Three played by the manager; the created one is the script's alone.
    EXPECT_EQ(g_sounds.getActiveSources().size(), 3u);
    // The list keeps the order of the play calls: `plain` is at 0, `streamed` at 1 and `faded` at
    // 2.
    const SoundSourcePtr plain = g_sounds.getActiveSources()[0];
    EXPECT_EQ(plain->getFadeState(), SoundSource::FadingOff);
    EXPECT_FLOAT_EQ(plain->getFadeGain(), 0.5f);
    EXPECT_EQ(g_sounds.getActiveSources()[2]->getFadeState(), SoundSource::FadingOn);

    // Two clocks have to move: the fade clock to finish the fade, and the poll clock because a
    // poll inside the interval does nothing. The finished fade-out stops the source.
    fadeSeconds() = 51;
    SoundTest::advanceClock(SoundManager::pollIntervalMillis);
    g_sounds.poll();
    EXPECT_EQ(eval("tostring(plain:isPlaying())"), "false");
    run("g_sounds.setAudioEnabled(false)");
    EXPECT_EQ(eval("tostring(g_sounds.play('/sounds/mono'))"), "nil");
    EXPECT_EQ(eval("tostring(g_sounds.isAudioEnabled())"), "false");
}

TEST_F(SoundLuaBindings, ScriptsDriveChannelsAndEffects)
{
    g_sounds.preload("/sounds/mono");
    testing::internal::CaptureStdout();
    run(R"(
        channel = g_sounds.getChannel(-3)
        channel:setGain(0.5)
        playing = channel:play('/sounds/mono')
        effect = g_sounds.createSoundEffect()
        effect:setPreset('cave')
        playing:setEffect(effect)
    )");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Using EAX Reverb!"), std::string::npos) << printed;
    EXPECT_EQ(eval("channel:getId() .. ' ' .. channel:getGain() .. ' ' .. tostring(channel:isEnabled())"),
              "-3 0.5 true");
    EXPECT_EQ(eval("effect:getClassName() .. ' ' .. channel:getClassName()"), "SoundEffect SoundChannel");
    // Asking for the same id again must give a handle that Lua finds equal to the first.
    EXPECT_EQ(eval("tostring(g_sounds.isEaxEnabled()) .. ' ' .. tostring(g_sounds.getChannel(-3) == channel)"),
              "true true");
    EXPECT_NE(g_sounds.getActiveSources().at(0)->getEffectSlot(), 0u);
    run("playing:removeEffect() channel:setEnabled(false)");
    EXPECT_EQ(g_sounds.getActiveSources().at(0)->getEffectSlot(), 0u);
    // A disabled channel answers nil to play, as the whole manager does with audio off.
    EXPECT_EQ(eval("tostring(channel:play('/sounds/mono')) .. ' ' .. tostring(channel:isEnabled())"), "nil false");
    EXPECT_EQ(eval("tostring(g_sounds.loadClientFiles('/none/')) .. ' [' .. g_sounds.getAudioFileNameById(-7) .. ']'"),
              "false []");
}

// A stream held as a plain source reaches scripts as its own class, and the source functions run
// its own operations: a stream still waiting for its file counts as playing once asked to play,
// where a plain source without sound never starts.
TEST_F(SoundLuaBindings, AStreamSourceAnswersWithItsOwnOperations)
{
    const SoundSourcePtr stream = std::make_shared<StreamSoundSource>();
    push_luavalue(stream);
    g_lua.setGlobal("stream");
    run("stream:play() plain = SoundSource.create() plain:play()");
    // The class name and the metatable are checked separately, since the method could answer
    // correctly on an object pushed with the base class's metatable.
    EXPECT_EQ(eval("stream:getClassName() .. ' ' .. getmetatable(stream).__name"),
              "StreamSoundSource StreamSoundSource");
    EXPECT_EQ(eval("tostring(stream:isPlaying()) .. ' ' .. tostring(plain:isPlaying())"), "true false");
    run("stream:stop()");
    EXPECT_EQ(eval("tostring(stream:isPlaying())"), "false");
}
