// The "ProtocolGame" script class: made without arguments, a "Protocol" underneath, with the
// extended-opcode sender refusing until the server enabled it.
#include "engine/net/NetLuaBindings.h"
#include "game/session/ProtocolGame.h"
#include "game/session/Client.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/game/script/GameScriptRegistration.h"

#include <fmt/format.h>

// The network's classes come first, as the application registers them before the game's.
class ProtocolGameLuaBindings : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        gamescripttest::registerScriptApi();
    }

    std::string functionsOf(const std::string& table)
    {
        return eval("(function() local names = {} for k, v in pairs(" + table +
                    ") do if type(v) == 'function' then names[#names + 1] = k end end table.sort(names) "
                    "return table.concat(names, ' ') end)()");
    }
};

TEST_F(ProtocolGameLuaBindings, CreateIgnoresItsArgumentsAndMakesAProtocol)
{
    EXPECT_EQ(functionsOf("ProtocolGame"), "create sendExtendedOpcode");
    run("p = ProtocolGame.create(1, 'two')", 0);
    EXPECT_EQ(eval("type(p)"), "userdata");
    // Methods of the base class answer through the chain.
    EXPECT_EQ(eval("tostring(p:isConnected())"), "false");

    LogCapture log;
    run("p:sendExtendedOpcode(5, 'text')", 0);
    EXPECT_EQ(log.take(), "ERROR: " + fmt::format(fmt::runtime(ProtocolGame::ExtendedOpcodesDisabled), 5) + "\n");
}
