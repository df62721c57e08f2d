#pragma once

// The script face of the network: the classes "Server", "Connection", "Protocol", "InputMessage"
// and "OutputMessage", and the singleton "g_proxy".
// Registered once, on the main thread, after the script state and its class "LuaObject" exist,
// at the network classes' place in the application's registration order.
class Http;

namespace netbindings {

void registerNetworkClasses();
// The singleton "g_proxy", at its own place in the order (after "g_resources").
void registerProxyManager();
// The class "LoginHttp" (after "g_logger") and the singleton "g_http" over `http` (before
// "g_modules"); the application passes g_http.
void registerLoginHttp();
void registerHttpManager(Http& http);

} // namespace netbindings
