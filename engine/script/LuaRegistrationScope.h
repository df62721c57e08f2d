#pragma once

// Marks the run of a script registration routine (Application::registerLuaFunctions,
// Client::registerLuaFunctions) on the main thread: while one lives, debug builds check every
// registration against all the names the state has made so far and end the program on a name
// registered twice in a table, a table made twice, a class before its base or a function in a
// table never made (LuaInterface's registration messages). Outside a routine a registration may
// replace an earlier one, as a script state allows.
class LuaRegistrationScope
{
public:
    LuaRegistrationScope();
    ~LuaRegistrationScope();
    LuaRegistrationScope(const LuaRegistrationScope&) = delete;
    LuaRegistrationScope& operator=(const LuaRegistrationScope&) = delete;

    // Whether a routine is running.
    static bool isActive();
};
