/*
 * Puts recording functions into the script state by running generated Lua there. The constructor
 * installs a global recorder, which the watching functions look up when they are called; each such
 * call adds a line, and take moves the lines back to C++. The C++ object holds no data of its own:
 * what it sets up stays in the script state.
 */
#include "tools/gameserver/ScriptSpy.h"

#include "engine/script/LuaInterface.h"

#include <fmt/format.h>

#include <stdexcept>

namespace gameserver {

namespace {

// The recorder, kept in the global "__scriptSpy": its lines and the line formatter.
constexpr std::string_view Setup = R"(
__scriptSpy = __scriptSpy or { lines = {} }
local function show(value)
  if type(value) == 'table' then
    local parts = {}
    for _, v in ipairs(value) do parts[#parts + 1] = show(v) end
    return '{' .. table.concat(parts, ', ') .. '}'
  elseif type(value) == 'userdata' and value.getClassName then
    return value:getClassName()
  end
  return tostring(value)
end
function __scriptSpy.record(name, ...)
  local parts = {}
  for i = 1, select('#', ...) do parts[#parts + 1] = show((select(i, ...))) end
  __scriptSpy.lines[#__scriptSpy.lines + 1] = name .. '(' .. table.concat(parts, ', ') .. ')'
end
)";

} // namespace

ScriptSpy::ScriptSpy()
{
    // A recorder that is already in the state keeps its lines; its record function is defined
    // anew.
    run(std::string(Setup));
}

void ScriptSpy::run(const std::string& code)
{
    g_lua.loadBuffer(code, "@/script-spy.lua");
    if (g_lua.safeCall(0, 0) != 0)
        throw std::runtime_error("script spy: the spy's code failed");
}

void ScriptSpy::watchGlobal(std::string_view table, const std::vector<std::string>& fields)
{
    // A missing table is created, while an existing one keeps its other fields.
    for (const std::string& field : fields)
        run(fmt::format("{0} = {0} or {{}}\n{0}.{1} = function(...) __scriptSpy.record('{1}', ...) end", table, field));
}

void ScriptSpy::watchObject(const LuaObjectPtr& object, std::string_view field, std::string_view answer)
{
    setObjectFunction(object, field, fmt::format("__scriptSpy.record('{}', ...) return {}", field, answer));
}

void ScriptSpy::setObjectFunction(const LuaObjectPtr& object, std::string_view field, std::string_view body)
{
    // Generated code has no name for the object, so it travels through a global that the same
    // chunk clears once the function is set.
    g_lua.pushObject(object);
    g_lua.setGlobal("__scriptSpyTarget");
    run(fmt::format("__scriptSpyTarget.{} = function(self, ...) {} end\n__scriptSpyTarget = nil", field, body));
}

std::vector<std::string> ScriptSpy::take()
{
    // One chunk both empties the list and returns it, so the next take starts with newer lines.
    g_lua.loadBuffer("local lines = __scriptSpy.lines __scriptSpy.lines = {} return table.concat(lines, '\\n')",
                     "@/script-spy.lua");
    if (g_lua.safeCall(0, 1) != 1)
        throw std::runtime_error("script spy: the lines could not be read");
    const std::string joined = g_lua.popString();
    std::vector<std::string> lines;
    size_t at = 0;
    // Nothing recorded joins to an empty string, which gives an empty vector.
    while (at < joined.size()) {
        size_t end = joined.find('\n', at);
        if (end == std::string::npos)
            end = joined.size();
        lines.push_back(joined.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

} // namespace gameserver
