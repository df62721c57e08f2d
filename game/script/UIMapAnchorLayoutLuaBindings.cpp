// The "UIMapAnchorLayout" class of the game script API: no functions of its own, but the layout a
// minimap makes for itself reaches scripts under its own class and answers the anchor layout's.
#include "game/script/LuaRegistration.h"

#include "engine/script/LuaInterface.h"
#include "engine/ui/UIAnchorLayout.h"
#include "game/ui/UIMapAnchorLayout.h"

void registerLuaUIMapAnchorLayout()
{
    g_lua.registerClass<UIMapAnchorLayout, UIAnchorLayout>();
}
