#pragma once

// The script face of the application core beside the application's own tables: the global
// functions, the singleton table "g_dispatcher" and the classes "Event" and "ScheduledEvent". The
// application's script registration calls each once, on the main thread, after the script state
// and its class "LuaObject" exist, at its place in the registration order.
namespace corebindings {

void registerGlobalFunctions();
void registerDispatcher();
void registerEventClasses();

} // namespace corebindings
