// The "AnimatedText" script class: the rising texts scripts receive.
#include "game/script/LuaRegistration.h"

#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterface.h"
#include "game/world/AnimatedText.h"

// Registers the class first, then binds three getters to it, so scripts can read a text, its
// offset and its colour but get no setter here.
void registerLuaAnimatedText()
{
    g_lua.registerClass<AnimatedText>();
    g_lua.bindClassMemberFunction<AnimatedText>("getText", &AnimatedText::getText);
    g_lua.bindClassMemberFunction<AnimatedText>("getOffset", &AnimatedText::getOffset);
    g_lua.bindClassMemberFunction<AnimatedText>("getColor", &AnimatedText::getColor);
}
