// The map things as scripts see them: the "Thing" class under "AttachableObject". The kind
// questions and the id and position operations reach the object's own kind.
#include "game/script/LuaRegistration.h"

#include "game/script/GameLuaValues.h"

#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterface.h"
#include "game/base/Position.h"
#include "game/assets/ThingType.h"
#include "game/map/Tile.h"
#include "game/world/AttachableObject.h"
#include "game/world/Container.h"
#include "game/world/Thing.h"

// Binds what scripts can do with a map thing whatever its kind; classes registered with Thing as
// their base, such as Item and Missile, inherit these entries. No create function is bound, so
// scripts get their things from the concrete classes or from the map and its tiles. Each entry
// takes its receiver from the script call, unlike the singleton tables, where the object is fixed
// at registration.
void registerLuaThing()
{
    // Must precede the binds. Naming AttachableObject as the base brings its functions to each
    // thing, which is why AttachableObject has to be registered earlier.
    g_lua.registerClass<Thing, AttachableObject>();
    // Missile binds a setId of its own, so a change of target here does not reach missiles.
    g_lua.bindClassMemberFunction<Thing>("setId", &Thing::setId);
    g_lua.bindClassMemberFunction<Thing>("setShader", &Thing::setShader);
    g_lua.bindClassMemberFunction<Thing>("setPosition", &Thing::setPosition);
    // The script name differs from the C++ one: setMarked calls lua_setMarked, while isMarked
    // below maps to the method of the same name. Searching the C++ code for setMarked alone can
    // therefore miss this caller.
    g_lua.bindClassMemberFunction<Thing>("setMarked", &Thing::lua_setMarked);
    g_lua.bindClassMemberFunction<Thing>("setAnimate", &Thing::setAnimate);
    g_lua.bindClassMemberFunction<Thing>("isMarked", &Thing::isMarked);
    // Item binds this method again through asItem, as it does getMarketData, getNpcSaleData,
    // getMeanPrice, isStackable, isMarketable and hasExpireStop. Changing or removing one of these
    // entries leaves Item's own entry in place, so both lists have to be kept in step.
    g_lua.bindClassMemberFunction<Thing>("getId", &Thing::getId);
    g_lua.bindClassMemberFunction<Thing>("getTile", &Thing::getTile);
    g_lua.bindClassMemberFunction<Thing>("getPosition", &Thing::getPosition);
    g_lua.bindClassMemberFunction<Thing>("getStackPos", &Thing::getStackPos);
    g_lua.bindClassMemberFunction<Thing>("getMarketData", &Thing::getMarketData);
    g_lua.bindClassMemberFunction<Thing>("getNpcSaleData", &Thing::getNpcSaleData);
    g_lua.bindClassMemberFunction<Thing>("getMeanPrice", &Thing::getMeanPrice);
    g_lua.bindClassMemberFunction<Thing>("getStackPriority", &Thing::getStackPriority);
    g_lua.bindClassMemberFunction<Thing>("getParentContainer", &Thing::getParentContainer);
    // A thing's kind is published as separate yes or no questions and not as one kind value. A new
    // kind of thing needs its own question bound here before scripts can tell it apart this way.
    g_lua.bindClassMemberFunction<Thing>("isItem", &Thing::isItem);
    g_lua.bindClassMemberFunction<Thing>("isMonster", &Thing::isMonster);
    g_lua.bindClassMemberFunction<Thing>("isNpc", &Thing::isNpc);
    g_lua.bindClassMemberFunction<Thing>("isCreature", &Thing::isCreature);
    g_lua.bindClassMemberFunction<Thing>("isEffect", &Thing::isEffect);
    g_lua.bindClassMemberFunction<Thing>("isMissile", &Thing::isMissile);
    g_lua.bindClassMemberFunction<Thing>("isPlayer", &Thing::isPlayer);
    g_lua.bindClassMemberFunction<Thing>("isLocalPlayer", &Thing::isLocalPlayer);
    // From here on the questions are mostly about the properties of a thing and not its class, so
    // a script can ask them without first finding out the kind.
    g_lua.bindClassMemberFunction<Thing>("isGround", &Thing::isGround);
    g_lua.bindClassMemberFunction<Thing>("isGroundBorder", &Thing::isGroundBorder);
    g_lua.bindClassMemberFunction<Thing>("isOnBottom", &Thing::isOnBottom);
    g_lua.bindClassMemberFunction<Thing>("isOnTop", &Thing::isOnTop);
    g_lua.bindClassMemberFunction<Thing>("isContainer", &Thing::isContainer);
    g_lua.bindClassMemberFunction<Thing>("isForceUse", &Thing::isForceUse);
    g_lua.bindClassMemberFunction<Thing>("isMultiUse", &Thing::isMultiUse);
    g_lua.bindClassMemberFunction<Thing>("isRotateable", &Thing::isRotateable);
    g_lua.bindClassMemberFunction<Thing>("isNotMoveable", &Thing::isNotMoveable);
    g_lua.bindClassMemberFunction<Thing>("isPickupable", &Thing::isPickupable);
    g_lua.bindClassMemberFunction<Thing>("isIgnoreLook", &Thing::isIgnoreLook);
    g_lua.bindClassMemberFunction<Thing>("isStackable", &Thing::isStackable);
    g_lua.bindClassMemberFunction<Thing>("isHookSouth", &Thing::isHookSouth);
    g_lua.bindClassMemberFunction<Thing>("isTranslucent", &Thing::isTranslucent);
    g_lua.bindClassMemberFunction<Thing>("isFullGround", &Thing::isFullGround);
    g_lua.bindClassMemberFunction<Thing>("isMarketable", &Thing::isMarketable);
    g_lua.bindClassMemberFunction<Thing>("isUsable", &Thing::isUsable);
    g_lua.bindClassMemberFunction<Thing>("isWrapable", &Thing::isWrapable);
    g_lua.bindClassMemberFunction<Thing>("isUnwrapable", &Thing::isUnwrapable);
    g_lua.bindClassMemberFunction<Thing>("isTopEffect", &Thing::isTopEffect);
    g_lua.bindClassMemberFunction<Thing>("isLyingCorpse", &Thing::isLyingCorpse);
    g_lua.bindClassMemberFunction<Thing>("getDefaultAction", &Thing::getDefaultAction);
    g_lua.bindClassMemberFunction<Thing>("getClassification", &Thing::getClassification);
    // As with setMarked, the target is a separate lua_ method, here lua_setHighlight;
    // isHighlighted is the reading side.
    g_lua.bindClassMemberFunction<Thing>("setHighlight", &Thing::lua_setHighlight);
    g_lua.bindClassMemberFunction<Thing>("isHighlighted", &Thing::isHighlighted);
    // The binder sees only the method's declared parameters. If the C++ declaration has default
    // values, they are not part of the member pointer's type and do not reach the binder.
    g_lua.bindClassMemberFunction<Thing>("getExactSize", &Thing::getExactSize);
    g_lua.bindClassMemberFunction<Thing>("getScaleFactor", &Thing::getScaleFactor);
    g_lua.bindClassMemberFunction<Thing>("setScaleFactor", &Thing::setScaleFactor);
    g_lua.bindClassMemberFunction<Thing>("canAnimate", &Thing::canAnimate);
    g_lua.bindClassMemberFunction<Thing>("isAmmo", &Thing::isAmmo);
    g_lua.bindClassMemberFunction<Thing>("hasExpireStop", &Thing::hasExpireStop);
    // Lua names are case sensitive: scripts call hasWearout on a Thing, while Item binds the same
    // C++ method as hasWearOut. Changing the case of either string changes what scripts must
    // write.
    g_lua.bindClassMemberFunction<Thing>("hasWearout", &Thing::hasWearOut);
}
