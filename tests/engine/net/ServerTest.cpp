/*
 * Tests the listening server both from Lua scripts and from C++, over real loopback sockets on
 * g_ioService. The client, the server and the script share one thread, so a test has to let the
 * context run, with runUntil(), drain() or netcontext::poll(), before an accept or a message shows
 * up in Lua. The scripts record what they see in global tables, which the tests then read back
 * with eval().
 */
#include "engine/net/Server.h"

#include "engine/net/NetLuaBindings.h"
#include "engine/script/LuaInterface.h"
#include "tests/engine/net/LoopbackPeer.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/engine/script/LuaFixture.h"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace nettest;

namespace {

class ServerTest : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        netbindings::registerNetworkClasses();
    }
    void TearDown() override
    {
        // Closing the server and dropping the globals, followed by a collection, lets go of the
        // script's objects while Lua is still up. The drain comes before the base teardown so that
        // handlers left over from the close do not meet a Lua state that is already gone.
        run("if server and server:isOpen() then server:close() end server = nil peer = nil p = nil collectgarbage()",
            0);
        drain();
        LuaFixture::TearDown();
    }

    std::string errorOf(const std::string& code)
    {
        run("ok, err = pcall(function() " + code + " end)", 0);
        const std::string error = eval("tostring(err)");
        return error.substr(0, error.find('\n'));
    }
};

// Whether a listener can take the port on another loopback address: it cannot while the port is
// held on every address.
bool portFreeOn(const char* address, uint16_t port)
{
    // The bind alone decides, without listening. If the open fails, the bind on the closed socket
    // fails too, so the last error is enough. The probe closes on return and does not keep the
    // port from later users.
    asio::ip::tcp::acceptor probe(g_ioService);
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address), port);
    std::error_code error;
    probe.open(endpoint.protocol(), error);
    probe.bind(endpoint, error);
    return !error;
}

} // namespace

// A script listens on a port of the system's choice, takes the peer in "onAccept" and speaks its
// own protocol with it through a Protocol.
TEST_F(ServerTest, ScriptAcceptsAPeerAndTalksToIt)
{
    // The callback is set before acceptNext() starts the accept. `peer` and `p` are globals, so
    // the connection and its protocol stay referenced after onAccept returns.
    run(R"(
        server = Server.create(0)
        events = {}
        function server:onAccept(connection, text, value)
            table.insert(events, 'accept ' .. value .. ' ' .. text)
            peer = connection
            p = Protocol.create()
            p:setConnection(connection)
            function p:onRecv(message)
                table.insert(events, 'recv ' .. message:getString())
                local out = OutputMessage.create()
                out:addString('pong')
                self:send(out)
            end
            p:recv()
        end
        server:acceptNext()
    )",
        0);
    ASSERT_EQ(eval("tostring(server:isOpen())"), "true");
    g_lua.getGlobal("server");
    auto server = std::dynamic_pointer_cast<Server>(g_lua.popObject());
    ASSERT_NE(server, nullptr);
    // The default address is loopback alone, so the same port can still be bound on 127.0.0.2.
    EXPECT_TRUE(portFreeOn("127.0.0.2", static_cast<uint16_t>(server->getPort())));

    asio::ip::tcp::socket client(g_ioService);
    client.connect({asio::ip::address_v4::loopback(), static_cast<uint16_t>(server->getPort())});
    ASSERT_TRUE(runUntil([&] { return eval("#events") == "1"; }));
    EXPECT_EQ(eval("events[1]"), "accept 0 " + std::error_code().message());
    EXPECT_EQ(eval("peer:getIp()"), std::to_string(0x0100007F));

    // Both lengths are two bytes, low byte first. The leading 6 counts what follows it, the 4 is
    // the length of the string, and 2 + 4 makes the 6. The answer has the same shape, hence eight
    // bytes.
    const Bytes ping{6, 0, 4, 0, 'p', 'i', 'n', 'g'};
    asio::write(client, asio::buffer(ping));
    ASSERT_TRUE(runUntil([&] { return eval("#events") == "2"; }));
    EXPECT_EQ(eval("events[2]"), "recv ping");
    // The read below blocks this thread until all eight bytes are there, so a pong still queued on
    // the context needs its turn first.
    netcontext::poll();
    std::array<uint8_t, 8> answer{};
    asio::read(client, asio::buffer(answer));
    EXPECT_EQ(Bytes(answer.begin(), answer.end()), (Bytes{6, 0, 4, 0, 'p', 'o', 'n', 'g'}));
}

// Listening on every address has to be asked for by naming it.
TEST_F(ServerTest, ListensOnEveryAddressOnlyWhenNamed)
{
    auto server = Server::create(0, "0.0.0.0");
    ASSERT_NE(server, nullptr);
    EXPECT_FALSE(portFreeOn("127.0.0.2", static_cast<uint16_t>(server->getPort())));
    server->close();
}

TEST_F(ServerTest, PortInUseGivesNilAndOneErrorLine)
{
    // `taken` has to stay in scope while the script tries the port, since its destruction would
    // free it.
    asio::ip::tcp::acceptor taken(g_ioService, {asio::ip::address_v4::loopback(), 0});
    const uint16_t port = taken.local_endpoint().port();
    LogLines log;
    EXPECT_EQ(eval("tostring(Server.create(" + std::to_string(port) + "))"), "nil");
    // The whole list is compared, so a second log line would fail the test as well.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"ERROR: Failed to initialize server: bind: " +
                                                    std::make_error_code(std::errc::address_in_use).message()}));
}

// Closing with an accept pending reports the cancellation once; a second close does nothing.
TEST_F(ServerTest, CloseCancelsThePendingAccept)
{
    run(R"(
        server = Server.create(0)
        values = {}
        function server:onAccept(connection, text, value) table.insert(values, value) end
        server:acceptNext()
        server:close()
    )",
        0);
    // The server counts as closed at once, while the callback arrives later, when the context
    // runs.
    EXPECT_EQ(eval("tostring(server:isOpen())"), "false");
    ASSERT_TRUE(runUntil([&] { return eval("#values") == "1"; }));
    drain();
    // 125 is ECANCELED on Linux, the error asio gives a cancelled accept. The drain before it
    // gives a second report the chance to show, which would read "125 125".
    EXPECT_EQ(eval("table.concat(values, ' ')"), "125");
    run("server:close()", 0);
    EXPECT_EQ(eval("tostring(server:isOpen())"), "false");
    drain();
    EXPECT_EQ(eval("table.concat(values, ' ')"), "125");
}
