/*
 * Drives the network classes from Lua snippets and compares the results as text. The fixture
 * registers the classes on top of the base fixture's script state, and the tests then cover
 * message round trips, C++ exceptions turned into script errors, and calls on nil. The last test
 * rebuilds that state so that the application's own hooks can do the registration, then checks the
 * order of work within one poll.
 */
#include "engine/net/NetLuaBindings.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/app/ServiceHooks.h"
#include "engine/core/EventDispatcher.h"
#include "engine/net/NetworkContext.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/engine/script/LuaFixture.h"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <string>

namespace {

class NetLuaBindings : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        netbindings::registerNetworkClasses();
    }

    // Runs the code under pcall and leaves the outcome in the globals ok and err, which eval then
    // reads. Everything after the first line of the error is cut off; code that raises nothing
    // answers "nil".
    std::string errorOf(const std::string& code)
    {
        run("ok, err = pcall(function() " + code + " end)", 0);
        const std::string error = eval("tostring(err)");
        return error.substr(0, error.find('\n'));
    }
};

} // namespace

TEST_F(NetLuaBindings, ScriptsBuildAndReadMessages)
{
    run(R"(
        out = OutputMessage.create('ignored', 1)
        out:addU8(7)
        out:addU16(0x1234)
        out:addU32(0x89ABCDEF)
        out:addString('name')
        out:addBytes('xy')
        out:addPaddingBytes(2, 0x21)
        msg = InputMessage.create()
        -- The bytes hold zeros (the string length 04 00): they must pass whole both ways.
        msg:setBuffer(out:getBuffer())
    )",
        0);
    // 1 + 2 + 4 + (2 + 4) + 2 + 2 = 17 bytes, written from behind the reserve of 8, hence 25
    // below.
    EXPECT_EQ(eval("out:getMessageSize()"), "17");
    EXPECT_EQ(eval("out:getWritePos()"), "25");
    EXPECT_EQ(eval("msg:getClassName() .. ' ' .. out:getClassName()"), "InputMessage OutputMessage");
    EXPECT_EQ(eval("msg:peekU8() .. ' ' .. msg:getU8() .. ' ' .. msg:getU16() .. ' ' .. msg:getU32()"),
              "7 7 4660 2309737967");
    EXPECT_EQ(eval("msg:getString()"), "name");
    EXPECT_EQ(eval("msg:getReadSize() .. ' ' .. msg:getUnreadSize() .. ' ' .. tostring(msg:eof())"), "13 4 false");
    // Two skipped bytes pass over 'xy'; the padding then reads as 0x2121 = 8481.
    EXPECT_EQ(eval("(function() msg:skipBytes(2) return msg:getU16() .. ' ' .. tostring(msg:eof()) end)()"),
              "8481 true");
    EXPECT_EQ(eval("#msg:getBuffer()"), "17");
    run("out:reset()", 0);
    EXPECT_EQ(eval("out:getMessageSize() .. ' ' .. #out:getBuffer()"), "0 0");
}

TEST_F(NetLuaBindings, MessageErrorsBecomeScriptErrors)
{
    EXPECT_EQ(errorOf("InputMessage.create():getU8()"), "C++ call failed: InputMessage eof reached");
    EXPECT_EQ(errorOf("local m = OutputMessage.create() m:setWritePos(65535) m:addU16(1)"),
              "C++ call failed: OutputMessage max buffer size reached");
    EXPECT_EQ(errorOf("OutputMessage.create():addString(string.rep('x', 65537))"),
              "C++ call failed: string length > 65536");
}

TEST_F(NetLuaBindings, MemberCallOnNilWarnsAndAnswersZero)
{
    nettest::LogLines log;
    // The dot instead of the colon lets nil be passed as the object.
    EXPECT_EQ(eval("InputMessage.getU8(nil)"), "0");
    const std::vector<std::string> lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "WARNING: Lua warning: member function call skipped because the passed object is nil");
}

TEST_F(NetLuaBindings, ConnectionIsPublishedWithGetIp)
{
    EXPECT_EQ(eval("type(Connection.getIp)"), "function");
    EXPECT_EQ(eval("type(Connection.create)"), "nil");
}

// The entry point's hooks: the application's registration publishes the network classes and its
// poll runs the network context before and after g_dispatcher.
TEST_F(NetLuaBindings, ApplicationHooksPollTheNetworkAroundTheDispatcher)
{
    // SetUp has already registered the classes, and a second registration is fatal. Calling the
    // base versions by name gives a fresh state without them.
    LuaFixture::TearDown();
    LuaFixture::SetUp();
    // A second install joins nothing more: the classes would be made twice, which is fatal.
    servicehooks::installNetwork();
    servicehooks::installNetwork();
    g_app.registerLuaFunctions();
    EXPECT_EQ(eval("type(OutputMessage.create)"), "function");

    // The dispatcher is global, so an earlier test in the process may have initialised it.
    if (g_dispatcher.bufferCount() == 0)
        g_dispatcher.init();
    std::vector<std::string> order;
    asio::post(g_ioService, [&] { order.push_back("network before"); });
    g_dispatcher.addEvent([&] {
        order.push_back("event");
        // Posted while the dispatcher runs, when the first network poll is over, so it needs the
        // second one to run within the same g_app.poll().
        asio::post(g_ioService, [&] { order.push_back("network after"); });
    });
    g_app.poll();
    EXPECT_EQ(order, (std::vector<std::string>{"network before", "event", "network after"}));
}
