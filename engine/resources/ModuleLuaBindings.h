#pragma once

// The script face of the modules: the singleton table "g_modules" and the class "Module". The
// application's script registration calls them once each, on the main thread, after the script
// state and its class "LuaObject" exist: the singleton among the singleton tables, the class among
// the classes that follow them.
namespace modulebindings {

void registerModuleManager();
void registerModuleClass();

} // namespace modulebindings
