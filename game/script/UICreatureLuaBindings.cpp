// The "UICreature" class of the game script API; its outfit arrives as an outfit table.
#include "game/script/LuaRegistration.h"

#include "game/script/GameLuaValues.h"

#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterface.h"
#include "game/assets/Outfit.h"
#include "game/ui/UICreature.h"
#include "game/world/Creature.h"

// Lets scripts build and steer a widget that shows a creature. The calls act on the widget given
// as receiver, so several widgets can be set up independently.
void registerLuaUICreature()
{
    g_lua.registerClass<UICreature, UIWidget>();
    // The lambda takes no parameters, so scripts create the widget without arguments.
    g_lua.bindClassStaticFunction<UICreature>("create", [] { return UICreature::create(); });
    g_lua.bindClassMemberFunction<UICreature>("setCreature", &UICreature::setCreature);
    // The outfit can be set but not read back through a function of this class; getCreature gives
    // the script the creature to ask instead.
    g_lua.bindClassMemberFunction<UICreature>("setOutfit", &UICreature::setOutfit);
    g_lua.bindClassMemberFunction<UICreature>("setCreatureSize", &UICreature::setCreatureSize);
    g_lua.bindClassMemberFunction<UICreature>("getCreature", &UICreature::getCreature);
    g_lua.bindClassMemberFunction<UICreature>("getCreatureSize", &UICreature::getCreatureSize);
    g_lua.bindClassMemberFunction<UICreature>("getDirection", &UICreature::getDirection);
    g_lua.bindClassMemberFunction<UICreature>("setDirection", &UICreature::setDirection);
    // The reading side is isCentered; no getCenter is bound.
    g_lua.bindClassMemberFunction<UICreature>("setCenter", &UICreature::setCenter);
    g_lua.bindClassMemberFunction<UICreature>("isCentered", &UICreature::isCentered);
}
