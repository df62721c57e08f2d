#pragma once

// The script face of the resources: the singleton tables "g_configs" and "g_resources" and the
// class "Config". The application's script registration calls each once, on the main thread,
// after the script state and its class "LuaObject" exist, at its place in the registration order.
namespace resourcebindings {

void registerConfigManager();
void registerCrypt();
void registerResourceManager();
void registerConfigClass();

} // namespace resourcebindings
