// The "StaticText" script class: speech bubbles that scripts make and fill.
#include "game/script/LuaRegistration.h"

#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterface.h"
#include "game/world/StaticText.h"

#include <memory>

// Scripts make a text here and can hand it to g_map.addStaticText to put it on the map.
void registerLuaStaticText()
{
    // No base class is named, so the functions bound on Thing do not come with a StaticText.
    g_lua.registerClass<StaticText>();
    // A shared pointer lets the script and the C++ side hold the same text.
    g_lua.bindClassStaticFunction<StaticText>("create", [] { return std::make_shared<StaticText>(); });
    g_lua.bindClassMemberFunction<StaticText>("addMessage", &StaticText::addMessage);
    g_lua.bindClassMemberFunction<StaticText>("setText", &StaticText::setText);
    g_lua.bindClassMemberFunction<StaticText>("setFont", &StaticText::setFont);
    g_lua.bindClassMemberFunction<StaticText>("setColor", &StaticText::setColor);
    g_lua.bindClassMemberFunction<StaticText>("getColor", &StaticText::getColor);
}
