// The game script API that Client::registerLuaFunctions publishes, in the order scripts see it
// created: the singleton tables, the global functions, then the world and widget classes (each
// after its base).
#include "game/session/Client.h"

#include "game/script/GameLuaValues.h"
#include "game/script/LuaRegistration.h"

#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterface.h"
#include "engine/script/LuaRegistrationScope.h"
#include "game/base/GameConfig.h"
#include "game/assets/Outfit.h"
#include "game/base/Position.h"
#include "game/assets/SpriteAppearances.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"

#include <memory>

namespace {

// Every entry is tied to the one global g_things, so scripts work on the same object as the client
// code. The quoted name is what scripts call: renaming the C++ method alone leaves them working,
// changing the string does not.
void registerThingTypeManager()
{
    g_lua.registerSingletonClass("g_things");
    g_lua.bindSingletonFunction("g_things", "loadAppearances", &ThingTypeManager::loadAppearances, &g_things);
    g_lua.bindSingletonFunction("g_things", "loadStaticData", &ThingTypeManager::loadStaticData, &g_things);
    g_lua.bindSingletonFunction("g_things", "loadDat", &ThingTypeManager::loadDat, &g_things);
    g_lua.bindSingletonFunction("g_things", "loadQmml", &ThingTypeManager::loadQmml, &g_things);
    g_lua.bindSingletonFunction("g_things", "isDatLoaded", &ThingTypeManager::isDatLoaded, &g_things);
    g_lua.bindSingletonFunction("g_things", "getDatSignature", &ThingTypeManager::getDatSignature, &g_things);
    g_lua.bindSingletonFunction("g_things", "getContentRevision", &ThingTypeManager::getContentRevision, &g_things);
    g_lua.bindSingletonFunction("g_things", "getThingType", &ThingTypeManager::getThingType, &g_things);
    g_lua.bindSingletonFunction("g_things", "getThingTypes", &ThingTypeManager::getThingTypes, &g_things);
    g_lua.bindSingletonFunction("g_things", "findThingTypeByAttr", &ThingTypeManager::findThingTypeByAttr, &g_things);
    g_lua.bindSingletonFunction("g_things", "getRaceData", &ThingTypeManager::getRaceData, &g_things);
    g_lua.bindSingletonFunction("g_things", "getRacesByName", &ThingTypeManager::getRacesByName, &g_things);
}

// Scripts can load and unload sprites and ask for the state, signature and count, but no entry
// here hands them a sprite itself.
void registerSpriteManager()
{
    g_lua.registerSingletonClass("g_sprites");
    g_lua.bindSingletonFunction("g_sprites", "loadSpr", &SpriteManager::loadSpr, &g_sprites);
    g_lua.bindSingletonFunction("g_sprites", "unload", &SpriteManager::unload, &g_sprites);
    g_lua.bindSingletonFunction("g_sprites", "isLoaded", &SpriteManager::isLoaded, &g_sprites);
    // The script name differs from the method: getSprSignature reaches
    // SpriteManager::getSignature.
    g_lua.bindSingletonFunction("g_sprites", "getSprSignature", &SpriteManager::getSignature, &g_sprites);
    g_lua.bindSingletonFunction("g_sprites", "getSpritesCount", &SpriteManager::getSpritesCount, &g_sprites);
}

// Two exports to file, one for a single sprite and one for the sheet found through a sprite, both
// on the global g_spriteAppearances.
void registerSpriteAppearances()
{
    g_lua.registerSingletonClass("g_spriteAppearances");
    g_lua.bindSingletonFunction("g_spriteAppearances", "saveSpriteToFile", &SpriteAppearances::saveSpriteToFile,
                                &g_spriteAppearances);
    g_lua.bindSingletonFunction("g_spriteAppearances", "saveSheetToFileBySprite",
                                &SpriteAppearances::saveSheetToFileBySprite, &g_spriteAppearances);
}

// Apart from loadFonts the entries only ask for values, so scripts read the configuration but get
// no setter for it through this table.
void registerGameConfig()
{
    g_lua.registerSingletonClass("g_gameConfig");
    g_lua.bindSingletonFunction("g_gameConfig", "loadFonts", &GameConfig::loadFonts, &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "getSpriteSize", &GameConfig::getSpriteSize, &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "isDrawingInformationByWidget",
                                &GameConfig::isDrawingInformationByWidget, &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "isAdjustCreatureInformationBasedCropSize",
                                &GameConfig::isAdjustCreatureInformationBasedCropSize, &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "isUseCropSizeForUIDraw", &GameConfig::isUseCropSizeForUIDraw,
                                &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "getShieldBlinkTicks", &GameConfig::getShieldBlinkTicks, &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "getCreatureNameFontName", &GameConfig::getCreatureNameFontName,
                                &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "getAnimatedTextFontName", &GameConfig::getAnimatedTextFontName,
                                &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "getStaticTextFontName", &GameConfig::getStaticTextFontName,
                                &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "getWidgetTextFontName", &GameConfig::getWidgetTextFontName,
                                &g_gameConfig);
}

// Publishes two setters with no getter beside them, so a script that needs the current alpha has
// to keep its own copy.
void registerClient()
{
    g_lua.registerSingletonClass("g_client");
    g_lua.bindSingletonFunction("g_client", "setEffectAlpha", &Client::setEffectAlpha, &g_client);
    g_lua.bindSingletonFunction("g_client", "setMissileAlpha", &Client::setMissileAlpha, &g_client);
}

// Bound without a table or an object, so scripts call these by bare name. The script names are
// shorter or more specific than the C++ ones: getAngleFromPos reaches
// Position::getAngleFromPositions.
void registerGlobalFunctions()
{
    g_lua.bindGlobalFunction("getOutfitColor", &Outfit::getColor);
    g_lua.bindGlobalFunction("getAngleFromPos", &Position::getAngleFromPositions);
    g_lua.bindGlobalFunction("getDirectionFromPos", &Position::getDirectionFromPositions);
}

// Exposes a thing type property by property, nearly all as queries. Several are the flags Tile's
// own questions test, such as isForceUse, isSplash and isIgnoreLook, so a script can follow why a
// tile chose a given thing. getOpaque and isTextureBuildQueued, which the cover tests use, are not
// among them.
void registerThingType()
{
    g_lua.registerClass<ThingType>();
    // A lambda, because the static binding wants something callable and a constructor has no
    // address. The type comes back default-constructed in a shared pointer, not taken from
    // g_things.
    g_lua.bindClassStaticFunction<ThingType>("create", [] { return std::make_shared<ThingType>(); });
    g_lua.bindClassMemberFunction<ThingType>("getId", &ThingType::getId);
    g_lua.bindClassMemberFunction<ThingType>("getClothSlot", &ThingType::getClothSlot);
    g_lua.bindClassMemberFunction<ThingType>("getCategory", &ThingType::getCategory);
    g_lua.bindClassMemberFunction<ThingType>("getSize", &ThingType::getSize);
    // Tile::hasTopGround adds width and height: 2 and 2 make 4 and count as a large ground.
    g_lua.bindClassMemberFunction<ThingType>("getWidth", &ThingType::getWidth);
    g_lua.bindClassMemberFunction<ThingType>("getHeight", &ThingType::getHeight);
    g_lua.bindClassMemberFunction<ThingType>("getDisplacement", &ThingType::getDisplacement);
    g_lua.bindClassMemberFunction<ThingType>("getDisplacementX", &ThingType::getDisplacementX);
    g_lua.bindClassMemberFunction<ThingType>("getDisplacementY", &ThingType::getDisplacementY);
    g_lua.bindClassMemberFunction<ThingType>("getRealSize", &ThingType::getRealSize);
    g_lua.bindClassMemberFunction<ThingType>("getLayers", &ThingType::getLayers);
    g_lua.bindClassMemberFunction<ThingType>("getNumPatternX", &ThingType::getNumPatternX);
    g_lua.bindClassMemberFunction<ThingType>("getNumPatternY", &ThingType::getNumPatternY);
    g_lua.bindClassMemberFunction<ThingType>("getNumPatternZ", &ThingType::getNumPatternZ);
    // The count also spaces repeated effects: repeatThreshold in the tile code takes a third of
    // it, rounded down and at least 1, so 10 phases give 3 and 2 phases give 1.
    g_lua.bindClassMemberFunction<ThingType>("getAnimationPhases", &ThingType::getAnimationPhases);
    g_lua.bindClassMemberFunction<ThingType>("getGroundSpeed", &ThingType::getGroundSpeed);
    g_lua.bindClassMemberFunction<ThingType>("getMaxTextLength", &ThingType::getMaxTextLength);
    g_lua.bindClassMemberFunction<ThingType>("getLight", &ThingType::getLight);
    g_lua.bindClassMemberFunction<ThingType>("getMinimapColor", &ThingType::getMinimapColor);
    g_lua.bindClassMemberFunction<ThingType>("getLensHelp", &ThingType::getLensHelp);
    g_lua.bindClassMemberFunction<ThingType>("getElevation", &ThingType::getElevation);
    g_lua.bindClassMemberFunction<ThingType>("isGround", &ThingType::isGround);
    g_lua.bindClassMemberFunction<ThingType>("isGroundBorder", &ThingType::isGroundBorder);
    g_lua.bindClassMemberFunction<ThingType>("isOnBottom", &ThingType::isOnBottom);
    g_lua.bindClassMemberFunction<ThingType>("isOnTop", &ThingType::isOnTop);
    g_lua.bindClassMemberFunction<ThingType>("isContainer", &ThingType::isContainer);
    g_lua.bindClassMemberFunction<ThingType>("isStackable", &ThingType::isStackable);
    g_lua.bindClassMemberFunction<ThingType>("isForceUse", &ThingType::isForceUse);
    g_lua.bindClassMemberFunction<ThingType>("isMultiUse", &ThingType::isMultiUse);
    g_lua.bindClassMemberFunction<ThingType>("isWritable", &ThingType::isWritable);
    g_lua.bindClassMemberFunction<ThingType>("isChargeable", &ThingType::isChargeable);
    g_lua.bindClassMemberFunction<ThingType>("isWritableOnce", &ThingType::isWritableOnce);
    g_lua.bindClassMemberFunction<ThingType>("isFluidContainer", &ThingType::isFluidContainer);
    g_lua.bindClassMemberFunction<ThingType>("isSplash", &ThingType::isSplash);
    g_lua.bindClassMemberFunction<ThingType>("isNotWalkable", &ThingType::isNotWalkable);
    // The flag that makes Tile::getTopMoveThing hand over to the thing below.
    g_lua.bindClassMemberFunction<ThingType>("isNotMoveable", &ThingType::isNotMoveable);
    // Without free view, an on-bottom thing limits the floors view only when this is true.
    g_lua.bindClassMemberFunction<ThingType>("blockProjectile", &ThingType::blockProjectile);
    g_lua.bindClassMemberFunction<ThingType>("isNotPathable", &ThingType::isNotPathable);
    // Apart from create, the only entry on this class that does more than ask; a script can change
    // a type through it.
    g_lua.bindClassMemberFunction<ThingType>("setPathable", &ThingType::setPathable);
    g_lua.bindClassMemberFunction<ThingType>("isPickupable", &ThingType::isPickupable);
    g_lua.bindClassMemberFunction<ThingType>("isHangable", &ThingType::isHangable);
    g_lua.bindClassMemberFunction<ThingType>("isHookSouth", &ThingType::isHookSouth);
    g_lua.bindClassMemberFunction<ThingType>("isHookEast", &ThingType::isHookEast);
    g_lua.bindClassMemberFunction<ThingType>("isRotateable", &ThingType::isRotateable);
    g_lua.bindClassMemberFunction<ThingType>("hasLight", &ThingType::hasLight);
    // Things with this flag are skipped by Tile::limitsFloorsView, even a ground.
    g_lua.bindClassMemberFunction<ThingType>("isDontHide", &ThingType::isDontHide);
    g_lua.bindClassMemberFunction<ThingType>("isTranslucent", &ThingType::isTranslucent);
    g_lua.bindClassMemberFunction<ThingType>("hasDisplacement", &ThingType::hasDisplacement);
    g_lua.bindClassMemberFunction<ThingType>("hasElevation", &ThingType::hasElevation);
    g_lua.bindClassMemberFunction<ThingType>("isLyingCorpse", &ThingType::isLyingCorpse);
    g_lua.bindClassMemberFunction<ThingType>("isAnimateAlways", &ThingType::isAnimateAlways);
    g_lua.bindClassMemberFunction<ThingType>("hasMiniMapColor", &ThingType::hasMiniMapColor);
    // In a filtered search for the thing to highlight, an on-top thing is picked only with this
    // set and ignore-look unset.
    g_lua.bindClassMemberFunction<ThingType>("hasLensHelp", &ThingType::hasLensHelp);
    g_lua.bindClassMemberFunction<ThingType>("isFullGround", &ThingType::isFullGround);
    g_lua.bindClassMemberFunction<ThingType>("isIgnoreLook", &ThingType::isIgnoreLook);
    g_lua.bindClassMemberFunction<ThingType>("isCloth", &ThingType::isCloth);
    g_lua.bindClassMemberFunction<ThingType>("isMarketable", &ThingType::isMarketable);
    g_lua.bindClassMemberFunction<ThingType>("getMarketData", &ThingType::getMarketData);
    g_lua.bindClassMemberFunction<ThingType>("getNpcSaleData", &ThingType::getNpcSaleData);
    g_lua.bindClassMemberFunction<ThingType>("getMeanPrice", &ThingType::getMeanPrice);
    g_lua.bindClassMemberFunction<ThingType>("isUsable", &ThingType::isUsable);
    g_lua.bindClassMemberFunction<ThingType>("isWrapable", &ThingType::isWrapable);
    g_lua.bindClassMemberFunction<ThingType>("isUnwrapable", &ThingType::isUnwrapable);
    // Decides the side on which Tile::addEffect lists an effect: true puts it at the back, false
    // at the front.
    g_lua.bindClassMemberFunction<ThingType>("isTopEffect", &ThingType::isTopEffect);
    g_lua.bindClassMemberFunction<ThingType>("getSprites", &ThingType::getSprites);
    // Script name and method differ: hasAttribute reaches ThingType::hasAttr.
    g_lua.bindClassMemberFunction<ThingType>("hasAttribute", &ThingType::hasAttr);
    g_lua.bindClassMemberFunction<ThingType>("getClassification", &ThingType::getClassification);
    g_lua.bindClassMemberFunction<ThingType>("hasWearOut", &ThingType::hasWearOut);
    g_lua.bindClassMemberFunction<ThingType>("hasClockExpire", &ThingType::hasClockExpire);
    g_lua.bindClassMemberFunction<ThingType>("hasExpire", &ThingType::hasExpire);
    g_lua.bindClassMemberFunction<ThingType>("hasExpireStop", &ThingType::hasExpireStop);
    g_lua.bindClassMemberFunction<ThingType>("isPodium", &ThingType::isPodium);
    g_lua.bindClassMemberFunction<ThingType>("getDefaultAction", &ThingType::getDefaultAction);
    g_lua.bindClassMemberFunction<ThingType>("getName", &ThingType::getName);
    g_lua.bindClassMemberFunction<ThingType>("getDescription", &ThingType::getDescription);
    g_lua.bindClassMemberFunction<ThingType>("isAmmo", &ThingType::isAmmo);
}

} // namespace

// Publishes the whole script API in one pass, through the helpers above and the registerLua
// functions of the other binding files. The calls depend on their order, so a class added here
// needs a place after its base.
void Client::registerLuaFunctions()
{
    // The scope object must have a name: an unnamed temporary would be destroyed at the end of
    // this line, while this one lives until the function returns and so spans each registration
    // below.
    const LuaRegistrationScope routine;

    // The singleton tables.
    registerThingTypeManager();
    registerSpriteManager();
    registerSpriteAppearances();
    registerLuaMap();
    registerLuaMinimap();
    registerLuaGame();
    registerGameConfig();
    registerClient();
    // Only the registry table goes here; the AttachedEffect class follows with the world classes,
    // though both are bound in the same file.
    registerLuaAttachedEffectManager();

    // The global functions.
    registerGlobalFunctions();

    // The world classes, each after its base.
    registerLuaProtocolGame();
    registerLuaContainer();
    // Has to stay ahead of Thing and Tile, which both build on it.
    registerLuaAttachableObject();
    registerLuaThing();
    // Comes before the local player, since a local player is a creature too: Tile::getTopCreature
    // casts one to Creature.
    registerLuaCreature();
    // Bound by a helper of this file, unlike its neighbours in this group.
    registerThingType();
    registerLuaItem();
    registerLuaEffect();
    registerLuaMissile();
    registerLuaAttachedEffect();
    registerLuaStaticText();
    registerLuaAnimatedText();
    registerLuaCreatureKinds();
    registerLuaLocalPlayer();
    // Tile builds on AttachableObject, registered well above, so it does not have to follow Thing
    // directly.
    registerLuaTile();

    // The game widget classes.
    registerLuaUIItem();
    registerLuaUIEffect();
    registerLuaUIMissile();
    registerLuaUISprite();
    registerLuaUICreature();
    registerLuaUIMap();
    registerLuaUIMinimap();
    registerLuaUIProgressRect();
    registerLuaUIGraph();
    registerLuaUIMapAnchorLayout();
}
