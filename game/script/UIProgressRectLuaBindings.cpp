// The "UIProgressRect" class of the game script API.
#include "game/script/LuaRegistration.h"

#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterface.h"
#include "game/ui/UIProgressRect.h"

// Registers the progress rectangle widget with the script engine, giving Lua code a percentage to
// set directly, a duration with start and stop, and switches for showing time and progress.
// Scripts depend on the strings, not on the C++ names.
void registerLuaUIProgressRect()
{
    // Comes before the bindings, which attach to this class; UIWidget is its base.
    g_lua.registerClass<UIProgressRect, UIWidget>();
    g_lua.bindClassStaticFunction<UIProgressRect>("create", [] { return UIProgressRect::create(); });
    g_lua.bindClassMemberFunction<UIProgressRect>("setPercent", &UIProgressRect::setPercent);
    g_lua.bindClassMemberFunction<UIProgressRect>("getPercent", &UIProgressRect::getPercent);
    g_lua.bindClassMemberFunction<UIProgressRect>("stop", &UIProgressRect::stop);
    g_lua.bindClassMemberFunction<UIProgressRect>("setDuration", &UIProgressRect::setDuration);
    g_lua.bindClassMemberFunction<UIProgressRect>("start", &UIProgressRect::start);
    g_lua.bindClassMemberFunction<UIProgressRect>("showTime", &UIProgressRect::showTime);
    g_lua.bindClassMemberFunction<UIProgressRect>("showProgress", &UIProgressRect::showProgress);
    g_lua.bindClassMemberFunction<UIProgressRect>("getTimeElapsed", &UIProgressRect::getTimeElapsed);
    g_lua.bindClassMemberFunction<UIProgressRect>("getDuration", &UIProgressRect::getDuration);
}
