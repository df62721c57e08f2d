// The creatures as scripts see them: the "Creature" class, whose outfit crosses as an outfit table
// and whose icon list as tables of three integers, and its kinds "Player", "Npc" and "Monster",
// which add no functions of their own.
#include "game/script/LuaRegistration.h"

#include "game/script/GameLuaValues.h"

#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIWidget.h"
#include "game/assets/Outfit.h"
#include "game/world/Creature.h"
#include "game/world/Monster.h"
#include "game/world/Npc.h"
#include "game/world/Player.h"

// Builds the Creature script class on top of Thing, then gives the three creature kinds classes
// that use Creature as their base. A script gets a creature from the static create function or
// from the engine, and each method call carries that object to the matching C++ member function.
// What create returns is a shared pointer, so the creature lives for as long as someone holds a
// share in it. Since the kinds lean on Creature, registerLuaCreature belongs before
// registerLuaCreatureKinds.
void registerLuaCreature()
{
    // The second template argument names the base class, so Thing's own script functions are not
    // listed again here. The registration stands before the bindings because they all attach to
    // this class.
    g_lua.registerClass<Creature, Thing>();
    // Whatever the script passes, a plain creature at its defaults.
    g_lua.bindClassStaticFunction<Creature>("create", [] { return std::make_shared<Creature>(); });
    // The string is what scripts look up and the member pointer is what runs. Renaming the C++
    // function breaks the build here, while changing the string compiles and fails only when a
    // script calls the old name.
    g_lua.bindClassMemberFunction<Creature>("getId", &Creature::getId);
    g_lua.bindClassMemberFunction<Creature>("getMasterId", &Creature::getMasterId);
    g_lua.bindClassMemberFunction<Creature>("getName", &Creature::getName);
    g_lua.bindClassMemberFunction<Creature>("getHealthPercent", &Creature::getHealthPercent);
    g_lua.bindClassMemberFunction<Creature>("getManaPercent", &Creature::getManaPercent);
    g_lua.bindClassMemberFunction<Creature>("getSpeed", &Creature::getSpeed);
    g_lua.bindClassMemberFunction<Creature>("getBaseSpeed", &Creature::getBaseSpeed);
    g_lua.bindClassMemberFunction<Creature>("getSkull", &Creature::getSkull);
    g_lua.bindClassMemberFunction<Creature>("getShield", &Creature::getShield);
    g_lua.bindClassMemberFunction<Creature>("getEmblem", &Creature::getEmblem);
    g_lua.bindClassMemberFunction<Creature>("getType", &Creature::getType);
    g_lua.bindClassMemberFunction<Creature>("getIcon", &Creature::getIcon);
    g_lua.bindClassMemberFunction<Creature>("getIcons", &Creature::getIcons);
    g_lua.bindClassMemberFunction<Creature>("setOutfit", &Creature::setOutfit);
    g_lua.bindClassMemberFunction<Creature>("getOutfit", &Creature::getOutfit);
    g_lua.bindClassMemberFunction<Creature>("getDirection", &Creature::getDirection);
    // The four step and walk timings are offered for reading only; no counterpart that sets them
    // is bound in this class.
    g_lua.bindClassMemberFunction<Creature>("getStepDuration", &Creature::getStepDuration);
    g_lua.bindClassMemberFunction<Creature>("getStepProgress", &Creature::getStepProgress);
    g_lua.bindClassMemberFunction<Creature>("getWalkTicksElapsed", &Creature::getWalkTicksElapsed);
    g_lua.bindClassMemberFunction<Creature>("getStepTicksLeft", &Creature::getStepTicksLeft);
    g_lua.bindClassMemberFunction<Creature>("setDirection", &Creature::setDirection);
    // The texture setters are separate from the value getters above: getSkull has setSkullTexture
    // beside it, but no getSkullTexture is bound, so a script that needs the texture later has to
    // remember what it passed.
    g_lua.bindClassMemberFunction<Creature>("setSkullTexture", &Creature::setSkullTexture);
    g_lua.bindClassMemberFunction<Creature>("setShieldTexture", &Creature::setShieldTexture);
    g_lua.bindClassMemberFunction<Creature>("setEmblemTexture", &Creature::setEmblemTexture);
    g_lua.bindClassMemberFunction<Creature>("setTypeTexture", &Creature::setTypeTexture);
    g_lua.bindClassMemberFunction<Creature>("setIconTexture", &Creature::setIconTexture);
    g_lua.bindClassMemberFunction<Creature>("setIconsTexture", &Creature::setIconsTexture);
    g_lua.bindClassMemberFunction<Creature>("setStaticWalking", &Creature::setStaticWalking);
    // Mana percent can be both read and set from scripts, whereas health percent has only its
    // getter in this class.
    g_lua.bindClassMemberFunction<Creature>("setManaPercent", &Creature::setManaPercent);
    g_lua.bindClassMemberFunction<Creature>("showStaticSquare", &Creature::showStaticSquare);
    g_lua.bindClassMemberFunction<Creature>("hideStaticSquare", &Creature::hideStaticSquare);
    // The override has its own clearing function, so scripts undo it by calling
    // clearNameColorOverride and need no special colour value for that.
    g_lua.bindClassMemberFunction<Creature>("setNameColorOverride", &Creature::setNameColorOverride);
    g_lua.bindClassMemberFunction<Creature>("clearNameColorOverride", &Creature::clearNameColorOverride);
    // Among skull, shield, emblem, type and icon, the emblem is the one whose value gets a setter
    // here; the others offer scripts a getter and a texture setter.
    g_lua.bindClassMemberFunction<Creature>("setEmblem", &Creature::setEmblem);
    g_lua.bindClassMemberFunction<Creature>("isWalking", &Creature::isWalking);
    g_lua.bindClassMemberFunction<Creature>("isInvisible", &Creature::isInvisible);
    g_lua.bindClassMemberFunction<Creature>("isDead", &Creature::isDead);
    g_lua.bindClassMemberFunction<Creature>("isRemoved", &Creature::isRemoved);
    g_lua.bindClassMemberFunction<Creature>("canBeSeen", &Creature::canBeSeen);
    g_lua.bindClassMemberFunction<Creature>("jump", &Creature::jump);
    g_lua.bindClassMemberFunction<Creature>("setMountShader", &Creature::setMountShader);
    g_lua.bindClassMemberFunction<Creature>("setDrawOutfitColor", &Creature::setDrawOutfitColor);
    g_lua.bindClassMemberFunction<Creature>("setDisableWalkAnimation", &Creature::setDisableWalkAnimation);
    g_lua.bindClassMemberFunction<Creature>("isDisabledWalkAnimation", &Creature::isDisabledWalkAnimation);
    // For the timed square scripts get only these two queries. The static square also has
    // showStaticSquare and hideStaticSquare, so a script can control that one but merely observe
    // the timed one.
    g_lua.bindClassMemberFunction<Creature>("isTimedSquareVisible", &Creature::isTimedSquareVisible);
    g_lua.bindClassMemberFunction<Creature>("getTimedSquareColor", &Creature::getTimedSquareColor);
    g_lua.bindClassMemberFunction<Creature>("isStaticSquareVisible", &Creature::isStaticSquareVisible);
    g_lua.bindClassMemberFunction<Creature>("getStaticSquareColor", &Creature::getStaticSquareColor);
    g_lua.bindClassMemberFunction<Creature>("setBounce", &Creature::setBounce);
    g_lua.bindClassMemberFunction<Creature>("setTyping", &Creature::setTyping);
    g_lua.bindClassMemberFunction<Creature>("getTyping", &Creature::getTyping);
    g_lua.bindClassMemberFunction<Creature>("sendTyping", &Creature::sendTyping);
    g_lua.bindClassMemberFunction<Creature>("setTypingIconTexture", &Creature::setTypingIconTexture);
    g_lua.bindClassMemberFunction<Creature>("getWidgetInformation", &Creature::getWidgetInformation);
    g_lua.bindClassMemberFunction<Creature>("setWidgetInformation", &Creature::setWidgetInformation);
    g_lua.bindClassMemberFunction<Creature>("isFullHealth", &Creature::isFullHealth);
    g_lua.bindClassMemberFunction<Creature>("isCovered", &Creature::isCovered);
    g_lua.bindClassMemberFunction<Creature>("setText", &Creature::setText);
    g_lua.bindClassMemberFunction<Creature>("getText", &Creature::getText);
    g_lua.bindClassMemberFunction<Creature>("clearText", &Creature::clearText);
    g_lua.bindClassMemberFunction<Creature>("canShoot", &Creature::canShoot);
    // Bound on Creature and not on Player, so the vocation functions belong to the class that Npc
    // and Monster also build on.
    g_lua.bindClassMemberFunction<Creature>("setVocation", &Creature::setVocation);
    g_lua.bindClassMemberFunction<Creature>("getVocation", &Creature::getVocation);
}

// Registers the three kinds with Creature as base and binds nothing more. A function needed on all
// of them belongs in registerLuaCreature; one meant for a single kind would be bound here, after
// that kind's registration. Calls made through a pointer such as &Creature::getName still dispatch
// virtually, so a kind that overrides a virtual function needs no binding of its own for the
// override to run.
void registerLuaCreatureKinds()
{
    g_lua.registerClass<Player, Creature>();
    g_lua.registerClass<Npc, Creature>();
    g_lua.registerClass<Monster, Creature>();
}
