#pragma once

class LuaObjectHost;

// The script state's side of LuaObject: field tables and class metatables on the stack of g_lua.
// LuaInterface installs it when its state opens and removes it when the state closes.
LuaObjectHost& luaStateObjectHost();
