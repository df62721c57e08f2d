#pragma once

#include "game/assets/ThingTypeManager.h"
#include "game/session/Client.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/game/script/GameScriptRegistration.h"

#include <string>

// A fresh script state with the game's script API registered and the thing-type catalogue holding
// its null type.
class GameScriptFixture : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        gamescripttest::registerScriptApi();
        g_things.init();
    }
    void TearDown() override
    {
        g_things.terminate();
        LuaFixture::TearDown();
    }

    // The first line of the error of a protected call.
    std::string errorOf(const std::string& code)
    {
        run("ok, err = pcall(function() " + code + " end)", 0);
        const std::string error = eval("tostring(err)");
        return error.substr(0, error.find('\n'));
    }

    // The names of the functions of a global table, sorted and joined by blanks.
    std::string functionsOf(const std::string& table)
    {
        return eval("(function() local names = {} for k, v in pairs(" + table +
                    ") do if type(v) == 'function' then names[#names + 1] = k end end table.sort(names) "
                    "return table.concat(names, ' ') end)()");
    }
};
