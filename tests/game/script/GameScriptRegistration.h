#pragma once

#include "engine/net/NetLuaBindings.h"
#include "engine/ui/UiLuaBindings.h"
#include "game/session/Client.h"

// The game's script API as the program registers it: after the engine classes its classes stand on.
namespace gamescripttest {

// "Protocol" (with the other network classes), and "UIWidget" and "UIAnchorLayout" (with the other
// widget and layout classes): the engine bases of "ProtocolGame", the game widgets and
// "UIMapAnchorLayout".
inline void registerEngineBases()
{
    netbindings::registerNetworkClasses();
    uibindings::registerWidgetClasses();
}

// The engine bases, then Client::registerLuaFunctions.
inline void registerScriptApi()
{
    registerEngineBases();
    Client::registerLuaFunctions();
}

} // namespace gamescripttest
