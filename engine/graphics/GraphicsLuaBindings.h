#pragma once

// The script face of the graphics: the singletons "g_graphics" and "g_textures". Registered once,
// on the main thread, after the script state and its class "LuaObject" exist, at the graphics'
// place in the application's registration order.
namespace graphicsbindings {

void registerGraphicsSingletons();

} // namespace graphicsbindings
