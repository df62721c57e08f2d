/*
 * Keeps the expected script API as plain data and derives everything else from it. The three
 * accessors singletons(), globals() and classes() hold the literals; blocks() joins them into one
 * sequence by splitting each list, and traceLines() turns that sequence into text for comparison.
 * functionCount() goes back to the same literals, so an edit to a list reaches the blocks, the
 * trace and the count together. The data sits in function-local statics of inline functions, so it
 * is built on first use and one copy serves all the sources that include the header.
 */
#pragma once

// The names the game's script API publishes, typed from its design and kept in the order the
// registration creates them: the singleton tables with their functions, the global functions, and
// the classes with their bases and their own functions (static "create" included), each list as
// blank-separated names. The registration trace test compares the order; the whole-program check
// compares the sets.
#include "engine/core/StringUtils.h"
#include "tests/support/ScriptNameLists.h"

#include <cstddef>
#include <string>
#include <vector>

namespace gamescriptnames {

// One singleton as typed in singletons(). It has no base field because a singleton is a plain
// table of functions, so blocks() fills the base of its block with an empty string.
struct Table
{
    // Goes unchanged into the block made by blocks(), so it has to be spelled exactly as the Lua
    // global, prefix and letter case included.
    std::string name;
    // Stays one string until blocks() or functionCount() splits it. The order of the names
    // survives the split, so moving a name changes the trace even though the set of names stays
    // the same.
    std::string functions;
};

// One class as typed in classes(). Only the name of the direct base is kept; a longer chain
// follows from the other entries, as with LocalPlayer, whose base Player leads to Creature, Thing
// and AttachableObject.
struct Class
{
    // Other entries refer to a class by this text in their base field, so a rename has to be made
    // in both places.
    std::string name;
    // Either an engine class, which has no entry here (Protocol, LuaObject, UIWidget,
    // UIAnchorLayout), or a class with an earlier entry in the list. The engine bases are
    // registered before the game's API, so they are no part of these lists.
    std::string base;
    // Inherited functions are left out unless the class registers its own under the same name.
    // getId, for example, stands under Thing and again under Creature and Item, because each of
    // them publishes one.
    std::string functions;
};

// The names of a blank-separated list, in order.
inline std::vector<std::string> split(const std::string& names)
{
    // The separator is a single blank, so the lists are written with exactly one blank between two
    // names and none at either end. Whatever elements come back are used as they are: blocks()
    // passes them on as function names and functionCount() counts each as one function.
    return stdext::split(names, " ");
}

// The reference stays valid for the rest of the program, since it points to a static. The order of
// the entries is part of the expectation: blocks() walks them from front to back, ahead of the
// global functions and the classes.
inline const std::vector<Table>& singletons()
{
    // Adjacent string literals are joined with nothing between them, so each piece of a wrapped
    // list ends in a blank, except the last. Without it two names would melt into one:
    // "getThingType " followed by "getThingTypes" in g_things would become
    // getThingTypegetThingTypes, and the list would be one name short. The same holds for the
    // wrapped lists in classes().
    static const std::vector<Table> tables = {
        {"g_things",
         "loadAppearances loadStaticData loadDat loadQmml isDatLoaded getDatSignature getContentRevision getThingType "
         "getThingTypes findThingTypeByAttr getRaceData getRacesByName"},
        {"g_sprites", "loadSpr unload isLoaded getSprSignature getSpritesCount"},
        {"g_spriteAppearances", "saveSpriteToFile saveSheetToFileBySprite"},
        {"g_map",
         "isLookPossible addThing addStaticText addAnimatedText getThing removeThingByPos removeThing removeThingColor "
         "colorizeThing clean cleanTile cleanTexts getTile getTiles setCentralPosition getCentralPosition "
         "getCreatureById removeCreatureById getSpectators getSpectatorsInRange getSpectatorsInRangeEx findPath "
         "createTile setWidth setHeight getSize beginGhostMode endGhostMode findItemsById setFloatingEffect "
         "isDrawingFloatingEffects getMinimapColor isSightClear findEveryPath getSpectatorsByPattern"},
        {"g_minimap", "clean loadImage saveImage loadQmmm saveQmmm"},
        {"g_game",
         "loginWorld playRecord cancelLogin forceLogout safeLogout walk autoWalk forceWalk turn stop look move "
         "moveToParentContainer rotate wrap use useWith useInventoryItem useInventoryItemWith findItemInContainers "
         "open openParent close refreshContainer attack cancelAttack follow cancelFollow cancelAttackAndFollow talk "
         "talkChannel talkPrivate openPrivateChannel requestChannels joinChannel leaveChannel closeNpcChannel "
         "openOwnChannel inviteToOwnChannel excludeFromOwnChannel partyInvite partyJoin partyRevokeInvitation "
         "partyPassLeadership partyLeave partyShareExperience sendPartyAnalyzerReset sendPartyAnalyzerPriceType "
         "sendPartyAnalyzerPriceValue requestOutfit changeOutfit addVip removeVip editVip editVipGroups setChaseMode "
         "setFightMode setPVPMode setSafeFight getChaseMode getFightMode getPVPMode getUnjustifiedPoints "
         "getOpenPvpSituations isSafeFight inspectNpcTrade buyItem sellItem closeNpcTrade requestTrade inspectTrade "
         "acceptTrade rejectTrade openRuleViolation closeRuleViolation cancelRuleViolation reportBug "
         "reportRuleViolation debugReport editText editList requestQuestLog requestQuestLine equipItem equipItemId "
         "mount requestItemInfo ping setPingDelay changeMapAwareRange canReportBugs isOnline isLogging isDead "
         "isAttacking isFollowing isConnectionOk getPing getContainer getContainers getVips getAttackingCreature "
         "getFollowingCreature getServerBeat getLocalPlayer getProtocolGame getProtocolVersion setProtocolVersion "
         "getClientVersion setClientVersion setCustomOs getOs getCharacterName getWorldName getGMActions getFeature "
         "setFeature enableFeature disableFeature isGM answerModalDialog browseField seekInContainer buyStoreOffer "
         "sendRequestStoreSearch sendRequestStoreOfferById sendRequestStorePremiumBoost sendRequestUsefulThings "
         "sendRequestStoreHome requestTransactionHistory requestStoreOffers openStore transferCoins "
         "openTransactionHistory leaveMarket browseMarket createMarketOffer cancelMarketOffer acceptMarketOffer "
         "preyAction preyRequest applyImbuement clearImbuement closeImbuingWindow isUsingProtobuf "
         "enableTileThingLuaCallback isTileThingLuaCallbackEnabled stashWithdraw requestHighscore imbuementDurations "
         "requestBless sendQuickLoot requestQuickLootBlackWhiteList openContainerQuickLoot sendGmTeleport "
         "inspectionNormalObject inspectionObject requestBestiary requestBestiaryOverview requestBestiarySearch "
         "BuyCharmRune requestCharacterInfo requestBosstiaryInfo requestBossSlootInfo requestBossSlotAction "
         "sendStatusTrackerBestiary sendCyclopediaHouseAuction getWalkMaxSteps setWalkMaxSteps sendOpenRewardWall "
         "requestOpenRewardHistory requestGetRewardDaily sendRequestTrackerQuestLog"},
        {"g_gameConfig",
         "loadFonts getSpriteSize isDrawingInformationByWidget isAdjustCreatureInformationBasedCropSize "
         "isUseCropSizeForUIDraw getShieldBlinkTicks getCreatureNameFontName getAnimatedTextFontName "
         "getStaticTextFontName getWidgetTextFontName"},
        {"g_client", "setEffectAlpha setMissileAlpha"},
        {"g_attachedEffects", "getById registerByThing registerByImage remove clear"},
    };
    return tables;
}

// Functions that scripts call without a table in front. They belong to no named owner, so they are
// kept as a ready vector and need no split.
inline const std::vector<std::string>& globals()
{
    // The order counts here as well, because blocks() copies this vector as it stands into its
    // single block of global functions.
    static const std::vector<std::string> functions = {"getOutfitColor", "getAngleFromPos", "getDirectionFromPos"};
    return functions;
}

// The order follows registration, in which a class comes after its base. A new class therefore
// goes below the entry of its base: Thing stands after AttachableObject, Creature after Thing, and
// LocalPlayer after Player.
inline const std::vector<Class>& classes()
{
    // Each entry gives name, base and own functions, in that order. All three are strings, so
    // swapping two of them still compiles and only shows up when the lists are compared. A class
    // without functions of its own still needs its entry, because its name and base are part of
    // the registration too.
    static const std::vector<Class> list = {
        {"ProtocolGame", "Protocol", "create sendExtendedOpcode"},
        {"Container", "LuaObject",
         "getItem getItems getItemsCount getSlotPosition getName getId getCapacity getContainerItem hasParent isClosed "
         "isUnlocked hasPages getSize getFirstIndex"},
        {"AttachableObject", "LuaObject",
         "getAttachedEffects attachEffect detachEffect detachEffectById getAttachedEffectById clearAttachedEffects "
         "attachParticleEffect detachParticleEffectByName clearAttachedParticlesEffect getAttachedWidgets attachWidget "
         "detachWidget detachWidgetById getAttachedWidgetById"},
        {"Thing", "AttachableObject",
         "setId setShader setPosition setMarked setAnimate isMarked getId getTile getPosition getStackPos "
         "getMarketData getNpcSaleData getMeanPrice getStackPriority getParentContainer isItem isMonster isNpc "
         "isCreature isEffect isMissile isPlayer isLocalPlayer isGround isGroundBorder isOnBottom isOnTop isContainer "
         "isForceUse isMultiUse isRotateable isNotMoveable isPickupable isIgnoreLook isStackable isHookSouth "
         "isTranslucent isFullGround isMarketable isUsable isWrapable isUnwrapable isTopEffect isLyingCorpse "
         "getDefaultAction getClassification setHighlight isHighlighted getExactSize getScaleFactor setScaleFactor "
         "canAnimate isAmmo hasExpireStop hasWearout"},
        {"Creature", "Thing",
         "create getId getMasterId getName getHealthPercent getManaPercent getSpeed getBaseSpeed getSkull getShield "
         "getEmblem getType getIcon getIcons setOutfit getOutfit getDirection getStepDuration getStepProgress "
         "getWalkTicksElapsed getStepTicksLeft setDirection setSkullTexture setShieldTexture setEmblemTexture "
         "setTypeTexture setIconTexture setIconsTexture setStaticWalking setManaPercent showStaticSquare "
         "hideStaticSquare setNameColorOverride clearNameColorOverride setEmblem isWalking isInvisible isDead "
         "isRemoved canBeSeen jump setMountShader setDrawOutfitColor setDisableWalkAnimation isDisabledWalkAnimation "
         "isTimedSquareVisible getTimedSquareColor isStaticSquareVisible getStaticSquareColor setBounce setTyping "
         "getTyping sendTyping setTypingIconTexture getWidgetInformation setWidgetInformation isFullHealth isCovered "
         "setText getText clearText canShoot setVocation getVocation"},
        {"ThingType", "LuaObject",
         "create getId getClothSlot getCategory getSize getWidth getHeight getDisplacement getDisplacementX "
         "getDisplacementY getRealSize getLayers getNumPatternX getNumPatternY getNumPatternZ getAnimationPhases "
         "getGroundSpeed getMaxTextLength getLight getMinimapColor getLensHelp getElevation isGround isGroundBorder "
         "isOnBottom isOnTop isContainer isStackable isForceUse isMultiUse isWritable isChargeable isWritableOnce "
         "isFluidContainer isSplash isNotWalkable isNotMoveable blockProjectile isNotPathable setPathable isPickupable "
         "isHangable isHookSouth isHookEast isRotateable hasLight isDontHide isTranslucent hasDisplacement "
         "hasElevation isLyingCorpse isAnimateAlways hasMiniMapColor hasLensHelp isFullGround isIgnoreLook isCloth "
         "isMarketable getMarketData getNpcSaleData getMeanPrice isUsable isWrapable isUnwrapable isTopEffect "
         "getSprites hasAttribute getClassification hasWearOut hasClockExpire hasExpire hasExpireStop isPodium "
         "getDefaultAction getName getDescription isAmmo"},
        {"Item", "Thing",
         "create clone setCount setTooltip setTier getCount getSubType getCountOrSubType getId getTooltip "
         "getDurationTime getTier getCharges isStackable isMarketable isFluidContainer getMarketData getNpcSaleData "
         "getMeanPrice getClothSlot hasWearOut hasClockExpire hasExpire hasExpireStop"},
        {"Effect", "Thing", "create setId"},
        {"Missile", "Thing", "create setId setPath"},
        {"AttachedEffect", "LuaObject",
         "create clone getId getSpeed setOnTop setSpeed setDisableWalkAnimation setOpacity setDuration getDuration "
         "setHideOwner setLoop setPermanent isPermanent setTransform setOffset setDirOffset setOnTopByDir setShader "
         "setSize canDrawOnUI setCanDrawOnUI attachEffect setDrawOrder setLight setBounce setPulse setFade "
         "setDirection getDirection move"},
        {"StaticText", "LuaObject", "create addMessage setText setFont setColor getColor"},
        {"AnimatedText", "LuaObject", "getText getOffset getColor"},
        {"Player", "Creature", ""},
        {"Npc", "Creature", ""},
        {"Monster", "Creature", ""},
        {"LocalPlayer", "Player",
         "unlockWalk lockWalk isWalkLocked canWalk setStates setSkill setHealth setTotalCapacity setFreeCapacity "
         "setExperience setLevel setMana setManaShield setMagicLevel setSoul setStamina setKnown setInventoryItem "
         "getStates getSkillLevel getSkillBaseLevel getSkillLevelPercent getHealth getMaxHealth getFreeCapacity "
         "getExperience getLevel getLevelPercent getMana getMaxMana getManaShield getMaxManaShield getMagicLevel "
         "getMagicLevelPercent getSoul getStamina getOfflineTrainingTime getStoreExpBoostTime getRegenerationTime "
         "getBaseMagicLevel getTotalCapacity getInventoryItem hasEquippedItemId getInventoryCount getVocation "
         "getBlessings isPremium isKnown preWalk hasSight isAutoWalking stopAutoWalk isServerWalking isPreWalking "
         "autoWalk getResourceBalance setResourceBalance getTotalMoney"},
        {"Tile", "AttachableObject",
         "clean addThing getThing getThings getItems getThingStackPos getThingCount getTopThing removeThing "
         "getTopLookThing getTopUseThing getTopCreature getTopMoveThing getTopMultiUseThing getPosition getCreatures "
         "getGround isWalkable hasElevation isCovered isCompletelyCovered isFullGround isFullyOpaque isLookPossible "
         "isEmpty isClickable isPathable hasCreatures select unselect isSelected setText getText setTimer getTimer "
         "setFill canShoot"},
        {"UIItem", "UIWidget",
         "create setItemId setItemCount setItemSubType setItemVisible setItem setVirtual setShowCount clearItem "
         "getItemId getItemCount getItemSubType getItemCountOrSubType getItem isVirtual isItemVisible"},
        {"UIEffect", "UIWidget",
         "create setEffectId setEffectVisible setEffect setVirtual clearEffect getEffectId getEffect isVirtual "
         "isEffectVisible"},
        {"UIMissile", "UIWidget",
         "create setMissileId setMissileVisible setMissile setVirtual clearMissile getMissileId getMissile isVirtual "
         "isMissileVisible setDirection getDirection"},
        {"UISprite", "UIWidget", "create setSpriteId clearSprite getSpriteId setSpriteColor hasSprite"},
        {"UICreature", "UIWidget",
         "create setCreature setOutfit setCreatureSize getCreature getCreatureSize getDirection setDirection setCenter "
         "isCentered"},
        {"UIMap", "UIWidget",
         "create drawSelf movePixels setZoom zoomIn zoomOut followCreature setCameraPosition setMaxZoomIn "
         "setMaxZoomOut lockVisibleFloor unlockVisibleFloor setVisibleDimension setFloorViewMode setDrawNames "
         "setDrawHealthBars setDrawLights setLimitVisibleDimension setDrawManaBar setKeepAspectRatio setShader "
         "getShader getNextShader isSwitchingShader setMinimumAmbientLight setShadowFloorIntensity "
         "setLimitVisibleRange setDrawViewportEdge isDrawingNames isDrawingHealthBars isDrawingLights "
         "isLimitedVisibleDimension isDrawingManaBar isLimitVisibleRangeEnabled isKeepAspectRatioEnabled isInRange "
         "getVisibleDimension getFloorViewMode getFollowingCreature getCameraPosition getPosition getTile getMaxZoomIn "
         "getMaxZoomOut getZoom getMinimumAmbientLight getSpectators getSightSpectators setCrosshairTexture "
         "setDrawHighlightTarget setAntiAliasingMode setFloorFading clearTiles"},
        {"UIMinimap", "UIWidget",
         "create zoomIn zoomOut setZoom setMixZoom setMaxZoom setCameraPosition floorUp floorDown getTilePoint "
         "getTilePosition getTileRect getCameraPosition getMinZoom getMaxZoom getZoom getScale anchorPosition "
         "fillPosition centerInPosition"},
        {"UIProgressRect", "UIWidget",
         "create setPercent getPercent stop setDuration start showTime showProgress getTimeElapsed getDuration"},
        {"UIGraph", "UIWidget",
         "create clear createGraph getGraphsCount addValue setCapacity setTitle setShowLabels setShowInfo setLineWidth "
         "setLineColor setInfoText setInfoLineColor setTextBackground setGraphVisible"},
        {"UIMapAnchorLayout", "UIAnchorLayout", ""},
    };
    return list;
}

// The lists as registration blocks, in registration order: the singleton tables, the global
// functions, then the classes.
inline const std::vector<script_names::Block>& blocks()
{
    using Block = script_names::Block;
    // The lambda runs once, when blocks() is first called, and its result becomes the constant
    // static. This allows the list to be filled in a loop and still be const afterwards; later
    // calls only return the reference.
    static const std::vector<Block> made = [] {
        // Filled strictly from front to back, so the position of a block is its place in the
        // registration. With nine singletons, the global functions land at index 9 and the first
        // class, ProtocolGame, at index 10.
        std::vector<Block> list;
        // Each table becomes a block of its own. The third field is the base, which stays empty
        // for a singleton; the fourth is the list of function names in typed order.
        for (const Table& table : singletons())
            list.push_back({Block::Kind::Singleton, table.name, "", split(table.functions)});
        // All global functions share one block, which has neither a name nor a base. It has to be
        // added between the two loops, since the trace would otherwise show the functions before
        // the singletons or after the classes.
        list.push_back({Block::Kind::GlobalFunctions, "", "", globals()});
        // Only here is the base field filled, so a wrong base shows up in the comparison even when
        // all the function names are right.
        for (const Class& entry : classes())
            list.push_back({Block::Kind::Class, entry.name, entry.base, split(entry.functions)});
        return list;
    }();
    return made;
}

// The lines LuaInterface::describeRegistrations gives for the lists, in their order.
inline std::vector<std::string> traceLines()
{
    // The text format is left to script_names, so this header fixes only the content and its
    // order. The vector is made anew on each call, unlike the blocks it is made from.
    return script_names::traceLines(blocks());
}

// Every function of the game half: the singletons', the globals and the classes' own.
inline size_t functionCount()
{
    // Starts from the global functions, whose vector already has one element per function; the two
    // loops then add the split sizes. The count is of registrations and not of distinct names:
    // setId under Thing, Effect and Missile counts three times.
    size_t count = globals().size();
    // Splits the lists again instead of reading blocks(), so the total does not depend on how a
    // block is laid out. g_sprites, for example, adds 5 and g_client adds 2.
    for (const Table& table : singletons())
        count += split(table.functions).size();
    // Adds only what a class registers itself, so Effect brings 2 (create and setId) and nothing
    // for the functions it gets from Thing.
    for (const Class& entry : classes())
        count += split(entry.functions).size();
    return count;
}

} // namespace gamescriptnames
