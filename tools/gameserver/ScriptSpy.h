#pragma once

#include "engine/core/declarations.h"

#include <string>
#include <string_view>
#include <vector>

namespace gameserver {

// Records the script events the client raises: each watched field of a global table or of one
// script object becomes a function that writes a line "name(arg, arg)" (tables as "{a, b}", script
// objects by their class name) and answers what the test asked for. Lives on the open script state
// of the test; the state must be open while it is used.
class ScriptSpy
{
public:
    ScriptSpy();

    // Every call of "g_game".<field> (or another global table) is recorded.
    void watchGlobal(std::string_view table, const std::vector<std::string>& fields);
    // Calls of the object's field are recorded (without the object argument) and answered with the
    // Lua expression `answer` ("nil" for none).
    void watchObject(const LuaObjectPtr& object, std::string_view field, std::string_view answer = "nil");
    // Makes the object's field a script function of its own (code of a function body taking `...`).
    void setObjectFunction(const LuaObjectPtr& object, std::string_view field, std::string_view body);

    // The lines recorded since the last take, in order.
    std::vector<std::string> take();

private:
    void run(const std::string& code);
};

} // namespace gameserver
