/*
 * Turns script files and text into compiled Lua chunks, and runs them where the caller asks for
 * that. File paths go through loadScript, which resolves and reads them with m_fileSource and
 * hands the text to loadBuffer, which leaves the compiled chunk on the stack. The static functions
 * taking a lua_State are entry points for scripts: they set up a ThreadScope first, then work on
 * the arguments through g_lua. The chunk name given at load time is what getCurrentSourcePath
 * later reads back to resolve relative paths.
 */
#include "engine/script/LuaInterface.h"

#include "engine/core/Exception.h"
#include "engine/core/Globals.h"
#include "engine/core/Logger.h"
#include "engine/core/ThreadId.h"
#include "engine/script/LuaException.h"
#include "engine/script/LuaInterfaceDetail.h"

#include <lua.hpp>

#include <fmt/core.h>

// ---------------------------------------------------------------------------------------------
// Script loading

void LuaInterface::loadScript(const std::string& fileName)
{
    std::string path = fileName;
    // A relative name is taken from the directory of the running script: "b.lua" asked for by
    // "/mods/a.lua" becomes "/mods/b.lua". The empty test comes first so that fileName[0] is read
    // only when there is a character.
    if (fileName.empty() || fileName[0] != '/')
        path = getCurrentSourcePath() + "/" + fileName;
    if (!m_fileSource.resolve || !m_fileSource.read)
        throw stdext::exception(std::string(kNoScriptFileSource));
    path = m_fileSource.resolve(path);
    const std::string buffer = m_fileSource.read(path);
    // The "@" marks the chunk name as a file path. getCurrentSourcePath gives up on names without
    // it, so relative loads made by this script depend on it.
    loadBuffer(buffer, "@" + path);
}

void LuaInterface::loadBuffer(std::string_view buffer, std::string_view chunkName)
{
    // luaL_loadbuffer needs a null-terminated name, which a string_view does not promise, hence
    // the copy.
    const std::string name(chunkName);
    if (luaL_loadbuffer(m_state, buffer.data(), buffer.size(), name.c_str()) != 0) {
        // On failure Lua leaves its message where the function would have been; popping it
        // restores the stack height before the throw.
        const std::string error = popString();
        throw LuaException(error, 0);
    }
}

void LuaInterface::loadFiles(const std::string& directory, bool recursive, const std::string& contains)
{
    if (!m_fileSource.list || !m_fileSource.isDirectory)
        throw stdext::exception(std::string(kNoScriptFileSource));
    constexpr std::string_view scriptSuffix = ".lua";
    for (const std::string& fileName : m_fileSource.list(directory)) {
        const std::string fullPath = directory + "/" + fileName;
        // Directories are entered whatever their name, since `contains` is matched against script
        // file names only.
        if (recursive && m_fileSource.isDirectory(fullPath)) {
            loadFiles(fullPath, true, contains);
            continue;
        }
        if (!fileName.ends_with(scriptSuffix))
            continue;
        if (!contains.empty() && fileName.find(contains) == std::string::npos)
            continue;
        loadScript(fullPath);
        // Runs the chunk loadScript has just pushed and drops its results, so the stack is level
        // again for the next file. The call is unprotected: a script error ends the whole loop.
        lua_call(m_state, 0, 0);
    }
}

std::string LuaInterface::getCurrentSourcePath()
{
    if (!m_state)
        return {};

    const int16_t luaThreadId = g_luaThreadId.load(std::memory_order_relaxed);
    // A negative id means no script thread is recorded, and the check is skipped.
    if (luaThreadId >= 0 && luaThreadId != static_cast<int16_t>(stdext::getThreadId())) {
        g_logger.warning("getCurrentSourcePath is being called outside the context of the lua call.");
        return {};
    }

    lua_Debug ar{};
    // Walks from the innermost call outwards past C functions, such as the loader that asked, to
    // the nearest Lua function.
    for (int level = 0;; ++level) {
        if (lua_getstack(m_state, level, &ar) != 1)
            return {};
        lua_getinfo(m_state, "f", &ar);
        if (lua_isfunction(m_state, -1) && !lua_iscfunction(m_state, -1)) {
            // The ">" makes lua_getinfo take the function from the stack, so this branch needs no
            // pop of its own.
            lua_getinfo(m_state, ">S", &ar);
            const std::string_view source = ar.source ? ar.source : "";
            if (source.empty() || source[0] != '@')
                return {};
            std::string_view path = source.substr(1);
            if (const auto slash = path.rfind('/'); slash != std::string_view::npos)
                path = path.substr(0, slash);
            if (const auto colon = path.rfind(':'); colon != std::string_view::npos)
                path = path.substr(0, colon);
            return std::string(path);
        }
        pop();
    }
}

void LuaInterface::evaluateExpression(std::string_view expression, std::string_view chunkName)
{
    if (expression.empty()) {
        pushNil();
        return;
    }
    // A chunk returns nothing unless told to, so the value travels through the global __exp, which
    // is set to nil again once read. The parentheses cut a call with several results down to its
    // first.
    loadBuffer(fmt::format("__exp = ({})", expression), chunkName);
    safeCall(0, -1);
    getGlobal("__exp");
    pushNil();
    setGlobal("__exp");
}

// Hands errors back as text instead of raising them, because the callers differ: two raise the
// text, the package searcher returns it. On success the compiled chunk is on top of the stack.
std::string LuaInterface::loadScriptArgument(lua_State* L, bool& loaded)
{
    if (lua_gettop(L) == 0)
        lua_pushnil(L);
    const std::string fileName = g_lua.popString();
    loaded = false;
    try {
        g_lua.loadScript(fileName);
    } catch (const stdext::exception& e) {
        return e.what();
    }
    loaded = true;
    return {};
}

int LuaInterface::lua_dofile(lua_State* L)
{
    luadetail::ThreadScope scope(g_lua.m_state, L);
    bool loaded;
    std::string error = loadScriptArgument(L, loaded);
    if (!loaded) {
        g_lua.pushString(error);
        return lua_error(L);
    }
    lua_call(L, 0, LUA_MULTRET);
    // With the file name as sole argument, popped earlier, and the chunk consumed by the call,
    // what remains on the stack is the script's results.
    return lua_gettop(L);
}

int LuaInterface::lua_dofiles(lua_State* L)
{
    luadetail::ThreadScope scope(g_lua.m_state, L);
    if (lua_gettop(L) == 0)
        lua_pushnil(L);
    std::string contains;
    // Optional arguments are popped from the top, so the last comes first: for ("mods", true,
    // "ui") that is "ui", then true, then "mods".
    if (g_lua.stackSize() > 2)
        contains = g_lua.popString();
    bool recursive = false;
    if (g_lua.stackSize() > 1)
        recursive = g_lua.popBoolean();
    const std::string directory = g_lua.popString();
    try {
        g_lua.loadFiles(directory, recursive, contains);
    } catch (const stdext::exception& e) {
        g_lua.pushString(e.what());
        return lua_error(L);
    }
    return 0;
}

int LuaInterface::lua_loadfile(lua_State* L)
{
    luadetail::ThreadScope scope(g_lua.m_state, L);
    bool loaded;
    std::string error = loadScriptArgument(L, loaded);
    if (!loaded) {
        g_lua.pushString(error);
        return lua_error(L);
    }
    // The one result is the compiled chunk, not yet run.
    return 1;
}

int LuaInterface::luaScriptLoader(lua_State* L)
{
    luadetail::ThreadScope scope(g_lua.m_state, L);
    bool loaded;
    const std::string error = loadScriptArgument(L, loaded);
    // The package searcher answers a failure with its message instead of raising it.
    if (!loaded)
        g_lua.pushString(fmt::format("\n\t{}", error));
    return 1;
}
