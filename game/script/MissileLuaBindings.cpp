// The "Missile" script class: projectiles that scripts make, aim and place.
#include "game/script/LuaRegistration.h"

#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterface.h"
#include "game/script/GameLuaValues.h"
#include "game/world/Missile.h"

#include <memory>

void registerLuaMissile()
{
    g_lua.registerClass<Missile, Thing>();
    g_lua.bindClassStaticFunction<Missile>("create", [] { return std::make_shared<Missile>(); });
    g_lua.bindClassMemberFunction<Missile>("setId", &Missile::setId);
    g_lua.bindClassMemberFunction<Missile>("setPath", &Missile::setPath);
}
