// The "Effect" script class: magic effects that scripts make and place.
#include "game/script/LuaRegistration.h"

#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterface.h"
#include "game/world/Effect.h"

#include <memory>

void registerLuaEffect()
{
    g_lua.registerClass<Effect, Thing>();
    g_lua.bindClassStaticFunction<Effect>("create", [] { return std::make_shared<Effect>(); });
    g_lua.bindClassMemberFunction<Effect>("setId", &Effect::setId);
}
