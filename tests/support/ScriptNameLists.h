#pragma once

// The script API's names as the program must publish them, block by block in registration order:
// the expectations of the registration-order tests and of the whole-program name check.
#include <string>
#include <vector>

namespace script_names {

// One block of a registration routine: the global functions; a singleton table made with its
// functions; a later stretch of functions added to a singleton made before; or a class with its
// base and its own functions.
struct Block
{
    enum class Kind
    {
        GlobalFunctions,
        Singleton,
        Stretch,
        Class
    };
    Kind kind;
    std::string name;
    std::string base;
    std::vector<std::string> functions;
};

// Application::registerLuaFunctions: 14 global functions, 21 singleton tables with 255 functions
// ("g_app" in two stretches) and 28 classes.
const std::vector<Block>& engineRegistration();

// The globals of the script libraries that every state opens (LuaJIT 2.1's base library and
// library tables).
const std::vector<std::string>& luaLibraryGlobals();
// The globals the Lua engine adds of its own before any registration: its file loader "dofiles"
// and the class "LuaObject" with its two companion tables. Every class "C" also has the
// companion globals "C_fieldmethods" and "C_mt".
const std::vector<std::string>& luaEngineGlobals();

// The registration trace the blocks leave, in LuaInterface::describeRegistrations's lines.
std::vector<std::string> traceLines(const std::vector<Block>& blocks);

} // namespace script_names
