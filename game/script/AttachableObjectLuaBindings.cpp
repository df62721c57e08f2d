// The attachable objects as scripts see them: the "AttachableObject" class, the base of "Thing" and
// "Tile", with its attached effects, particle effects and widgets.
#include "game/script/LuaRegistration.h"

#include "engine/graphics/ParticleEffect.h"
#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIWidget.h"
#include "game/world/AttachableObject.h"
#include "game/world/AttachedEffect.h"

// No create function is bound, so scripts receive these objects from elsewhere and then manage
// what hangs on them. Thing and Tile build on this class, which is why
// Client::registerLuaFunctions runs this before registering either.
void registerLuaAttachableObject()
{
    g_lua.registerClass<AttachableObject>();
    // Effects and widgets can be listed, looked up by id, and detached either directly or by id.
    g_lua.bindClassMemberFunction<AttachableObject>("getAttachedEffects", &AttachableObject::getAttachedEffects);
    g_lua.bindClassMemberFunction<AttachableObject>("attachEffect", &AttachableObject::attachEffect);
    g_lua.bindClassMemberFunction<AttachableObject>("detachEffect", &AttachableObject::detachEffect);
    g_lua.bindClassMemberFunction<AttachableObject>("detachEffectById", &AttachableObject::detachEffectById);
    g_lua.bindClassMemberFunction<AttachableObject>("getAttachedEffectById", &AttachableObject::getAttachedEffectById);
    g_lua.bindClassMemberFunction<AttachableObject>("clearAttachedEffects", &AttachableObject::clearAttachedEffects);
    // Particle effects have no list and no lookup here: a script detaches them by name or clears
    // them all, so it must remember the names it used.
    g_lua.bindClassMemberFunction<AttachableObject>("attachParticleEffect", &AttachableObject::attachParticleEffect);
    g_lua.bindClassMemberFunction<AttachableObject>("detachParticleEffectByName",
                                                    &AttachableObject::detachParticleEffectByName);
    g_lua.bindClassMemberFunction<AttachableObject>("clearAttachedParticlesEffect",
                                                    &AttachableObject::clearAttachedParticlesEffect);
    // Widgets have no clear call, so removing them all means walking this list.
    g_lua.bindClassMemberFunction<AttachableObject>("getAttachedWidgets", &AttachableObject::getAttachedWidgets);
    g_lua.bindClassMemberFunction<AttachableObject>("attachWidget", &AttachableObject::attachWidget);
    g_lua.bindClassMemberFunction<AttachableObject>("detachWidget", &AttachableObject::detachWidget);
    g_lua.bindClassMemberFunction<AttachableObject>("detachWidgetById", &AttachableObject::detachWidgetById);
    g_lua.bindClassMemberFunction<AttachableObject>("getAttachedWidgetById", &AttachableObject::getAttachedWidgetById);
}
