#include "game/session/SessionLuaValues.h"

#include "engine/script/LuaInterface.h"
#include "game/assets/AssetLuaValues.h"
#include "game/session/FeatureRecords.h"
#include "game/session/Game.h"
#include "game/world/Item.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

using luatable::setBoolean;
using luatable::setField;
using luatable::setNumber;
using luatable::setText;

// The last client version whose store offers carry their own price, state and description.
constexpr uint16_t LastInlineOfferVersion = 1309;
// The last client version whose offers message has no home page of its own.
constexpr uint16_t LastCategoryHomeVersion = 1290;

// Sets `key` to a list made by `push`, one table or value per element.
template<typename T, typename Push> void setList(std::string_view key, const std::vector<T>& list, Push push)
{
    g_lua.createTable(static_cast<int>(list.size()), 0);
    int n = 0;
    for (const T& element : list) {
        push(element);
        g_lua.rawSeti(++n);
    }
    g_lua.setField(key);
}

void setTexts(std::string_view key, const std::vector<std::string>& texts)
{
    setList(key, texts, [](const std::string& text) { g_lua.pushString(text); });
}

void pushSubOffer(const SubOffer& sub, bool inlineOffer)
{
    g_lua.createTable(0, 14);
    setField("id", sub.id);
    setField("count", sub.count);
    setField("price", sub.price);
    setField("coinType", sub.coinType);
    setBoolean("disabled", sub.disabled);
    if (sub.disabled) {
        setField("disabledReason", sub.disabledReason);
        setField("reasonIdDisable", sub.reasonIdDisable);
    }
    setField("state", sub.state);
    if (sub.state == 2) {
        setField("validUntil", sub.validUntil);
        setField("basePrice", sub.basePrice);
    }
    if (inlineOffer) {
        setText("name", sub.name);
        setText("description", sub.description);
        setTexts("icons", sub.icons);
        setText("parent", sub.parent);
    }
}

void setOutfitColours(const StoreOffer& offer)
{
    setField("outfitHead", offer.outfitHead);
    setField("outfitBody", offer.outfitBody);
    setField("outfitLegs", offer.outfitLegs);
    setField("outfitFeet", offer.outfitFeet);
}

void pushStoreOffer(const StoreOffer& offer, bool inlineOffer)
{
    g_lua.createTable(0, 24);
    setText("name", offer.name);
    setList("subOffers", offer.subOffers, [inlineOffer](const SubOffer& sub) { pushSubOffer(sub, inlineOffer); });
    if (inlineOffer) {
        setText("description", offer.description);
        setField("id", offer.id);
        setField("price", offer.price);
        setField("state", offer.state);
        setField("basePrice", offer.basePrice);
        setBoolean("disabled", offer.disabled);
        if (offer.disabled)
            setText("reasonIdDisable", offer.reasonIdDisable);
    } else {
        setBoolean("configurable", offer.configurable);
    }
    setField("type", offer.type);
    switch (offer.type) {
        case 0:
            setText("icon", offer.icon);
            break;
        case 1:
            setField("mountId", offer.mountId);
            break;
        case 2:
            setField("outfitId", offer.outfitId);
            setOutfitColours(offer);
            break;
        case 3:
            setField("itemId", offer.itemId);
            break;
        case 4:
            setField("sex", offer.sex);
            setField("maleOutfitId", offer.maleOutfitId);
            setField("femaleOutfitId", offer.femaleOutfitId);
            setOutfitColours(offer);
            break;
        default:
            break;
    }
    setField("tryOnType", offer.tryOnType);
    setField("collection", offer.collection);
    setField("popularityScore", offer.popularityScore);
    setField("stateNewUntil", offer.stateNewUntil);
    setField("productsCapacity", offer.productsCapacity);
}

void pushHomeOffer(const HomeOffer& offer)
{
    g_lua.createTable(0, 17);
    setText("name", offer.name);
    setField("unknownByte", offer.unknownByte);
    setField("id", offer.id);
    setField("unknownU16", offer.unknownU16);
    setField("price", offer.price);
    setField("coinType", offer.coinType);
    setField("disabledReasonIndex", offer.disabledReasonIndex);
    setField("unknownByte2", offer.unknownByte2);
    setField("type", offer.type);
    switch (offer.type) {
        case 0:
            setText("icon", offer.icon);
            break;
        case 1:
            setField("mountClientId", offer.mountClientId);
            break;
        case 2:
            setField("sexId", offer.sexId);
            g_lua.createTable(0, 4);
            setField("lookHead", offer.lookHead);
            setField("lookBody", offer.lookBody);
            setField("lookLegs", offer.lookLegs);
            setField("lookFeet", offer.lookFeet);
            g_lua.setField("outfit");
            break;
        case 3:
            setField("itemType", offer.itemType);
            break;
        default:
            break;
    }
    setField("tryOnType", offer.tryOnType);
    setField("collection", offer.collection);
    setField("popularityScore", offer.popularityScore);
    setField("stateNewUntil", offer.stateNewUntil);
    setField("userConfiguration", offer.userConfiguration);
    setField("productsCapacity", offer.productsCapacity);
}

void pushBanner(const HomeBanner& banner)
{
    g_lua.createTable(0, 5);
    setText("image", banner.image);
    setField("bannerType", banner.bannerType);
    setField("offerId", banner.offerId);
    setField("unknownByte1", banner.unknownByte1);
    setField("unknownByte2", banner.unknownByte2);
}

} // namespace

int push_luavalue(const UnjustifiedPoints& points)
{
    g_lua.createTable(0, 7);
    setField("killsDay", points.killsDay);
    setField("killsDayRemaining", points.killsDayRemaining);
    setField("killsWeek", points.killsWeek);
    setField("killsWeekRemaining", points.killsWeekRemaining);
    setField("killsMonth", points.killsMonth);
    setField("killsMonthRemaining", points.killsMonthRemaining);
    setField("skullTime", points.skullTime);
    return 1;
}

int push_luavalue(const CyclopediaCharacterGeneralStats& stats)
{
    g_lua.createTable(0, 26);
    // A Lua number holds every experience up to 2^53 exactly; the u64 is never read as signed.
    setNumber("xperiencee", static_cast<double>(stats.experience));
    setField("level", stats.level);
    setField("levelPercent", stats.levelPercent);
    setField("baseExpGain", stats.baseExpGain);
    setField("lowLevelExpBonus", stats.lowLevelExpBonus);
    setField("XpBoostPercent", stats.xpBoostPercent);
    setField("staminaExpBonus", stats.staminaExpBonus);
    setField("XpBoostBonusRemainingTime", stats.xpBoostBonusRemainingTime);
    setField("canBuyXpBoost", stats.canBuyXpBoost);
    setField("health", stats.health);
    setField("maxHealth", stats.maxHealth);
    setField("mana", stats.mana);
    setField("maxMana", stats.maxMana);
    setField("soul", stats.soul);
    setField("staminaMinutes", stats.staminaMinutes);
    setField("regenerationCondition", stats.regenerationCondition);
    setField("offlineTrainingTime", stats.offlineTrainingTime);
    setField("speed", stats.speed);
    setField("baseSpeed", stats.baseSpeed);
    setField("capacity", stats.capacity);
    setField("baseCapacity", stats.baseCapacity);
    setField("freeCapacity", stats.freeCapacity);
    setField("magicLevel", stats.magicLevel);
    setField("baseMagicLevel", stats.baseMagicLevel);
    setField("loyaltyMagicLevel", stats.loyaltyMagicLevel);
    setField("magicLevelPercent", stats.magicLevelPercent);
    return 1;
}

int push_luavalue(const CyclopediaCharacterOffenceStats& stats)
{
    g_lua.createTable(0, 30);
    setNumber("critChance", stats.critChance);
    setNumber("critDamage", stats.critDamage);
    setNumber("critDamageBase", stats.critDamageBase);
    setNumber("critDamageImbuement", stats.critDamageImbuement);
    setNumber("critDamageWheel", stats.critDamageWheel);
    setNumber("lifeLeech", stats.lifeLeech);
    setNumber("lifeLeechBase", stats.lifeLeechBase);
    setNumber("lifeLeechImbuement", stats.lifeLeechImbuement);
    setNumber("lifeLeechWheel", stats.lifeLeechWheel);
    setNumber("manaLeech", stats.manaLeech);
    setNumber("manaLeechBase", stats.manaLeechBase);
    setNumber("manaLeechImbuement", stats.manaLeechImbuement);
    setNumber("manaLeechWheel", stats.manaLeechWheel);
    setNumber("onslaught", stats.onslaught);
    setNumber("onslaughtBase", stats.onslaughtBase);
    setNumber("onslaughtBonus", stats.onslaughtBonus);
    setNumber("cleavePercent", stats.cleavePercent);
    setList("perfectShotDamage", stats.perfectShotDamage, [](uint16_t damage) { g_lua.pushInteger(damage); });
    setField("flatDamage", stats.flatDamage);
    setField("flatDamageBase", stats.flatDamageBase);
    setField("weaponAttack", stats.weaponAttack);
    setField("weaponFlatModifier", stats.weaponFlatModifier);
    setField("weaponDamage", stats.weaponDamage);
    setField("weaponSkillType", stats.weaponSkillType);
    setField("weaponSkillLevel", stats.weaponSkillLevel);
    setField("weaponSkillModifier", stats.weaponSkillModifier);
    setField("weaponElement", stats.weaponElement);
    setNumber("weaponElementDamage", stats.weaponElementDamage);
    setField("weaponElementType", stats.weaponElementType);
    setList("weaponAccuracy", stats.weaponAccuracy, [](double accuracy) { g_lua.pushNumber(accuracy); });
    return 1;
}

int push_luavalue(const CyclopediaCharacterDefenceStats& stats)
{
    g_lua.createTable(0, 20);
    setNumber("dodgeTotal", stats.dodgeTotal);
    setNumber("dodgeBase", stats.dodgeBase);
    setNumber("dodgeBonus", stats.dodgeBonus);
    setNumber("dodgeWheel", stats.dodgeWheel);
    setField("magicShieldCapacity", stats.magicShieldCapacity);
    setField("magicShieldCapacityFlat", stats.magicShieldCapacityFlat);
    setNumber("magicShieldCapacityPercent", stats.magicShieldCapacityPercent);
    setField("reflectPhysical", stats.reflectPhysical);
    setField("armor", stats.armor);
    setField("defense", stats.defense);
    setField("defenseEquipment", stats.defenseEquipment);
    setField("defenseSkillType", stats.defenseSkillType);
    setField("shieldingSkill", stats.shieldingSkill);
    setField("defenseWheel", stats.defenseWheel);
    setNumber("mitigation", stats.mitigation);
    setNumber("mitigationBase", stats.mitigationBase);
    setNumber("mitigationEquipment", stats.mitigationEquipment);
    setNumber("mitigationShield", stats.mitigationShield);
    setNumber("mitigationWheel", stats.mitigationWheel);
    setNumber("mitigationCombatTactics", stats.mitigationCombatTactics);
    setList("resistances", stats.resistances, [](const CyclopediaCharacterDefenceStats::Resistance& resistance) {
        g_lua.createTable(0, 2);
        setField("element", resistance.element);
        setNumber("value", resistance.value);
    });
    return 1;
}

int push_luavalue(const ItemSummary& summary)
{
    g_lua.createTable(0, 3);
    setField("itemId", summary.itemId);
    setField("tier", summary.tier);
    setField("amount", summary.amount);
    return 1;
}

int push_luavalue(const DailyRewardDay& day)
{
    g_lua.createTable(0, 4);
    setField("redeemMode", day.redeemMode);
    setField("itemsToSelect", day.itemsToSelect);
    setList("selectableItems", day.selectableItems, [](const DailyRewardItem& item) {
        g_lua.createTable(0, 3);
        setField("itemId", item.itemId);
        setText("name", item.name);
        setField("weight", item.weight);
    });
    setList("bundleItems", day.bundleItems, [](const DailyRewardBundle& bundle) {
        g_lua.createTable(0, 4);
        setField("bundleType", bundle.bundleType);
        setField("itemId", bundle.itemId);
        setText("name", bundle.name);
        setField("count", bundle.count);
    });
    return 1;
}

int push_luavalue(const BosstiarySlot& slot)
{
    g_lua.createTable(0, 7);
    setField("bossRace", slot.bossRace);
    setField("killCount", slot.killCount);
    setField("lootBonus", slot.lootBonus);
    setField("killBonus", slot.killBonus);
    setField("bossRaceRepeat", slot.bossRaceRepeat);
    setField("removePrice", slot.removePrice);
    setField("inactive", slot.inactive);
    return 1;
}

int push_luavalue(const StoreCategory& category)
{
    const bool hasParent = !category.parent.empty();
    g_lua.createTable(0, hasParent ? 5 : 4);
    setText("name", category.name);
    if (hasParent)
        setText("parent", category.parent);
    setField("state", category.state);
    setTexts("icons", category.icons);
    if (hasParent) {
        g_lua.createTable(0, 0);
        g_lua.setField("subCategories");
    } else {
        setList("subCategories", category.subCategories,
                [](const StoreCategory& sub) { push_luavalue(sub); });
    }
    return 1;
}

int push_luavalue(const Imbuement& imbuement)
{
    g_lua.createTable(0, 11);
    setField("id", imbuement.id);
    setText("name", imbuement.name);
    setText("description", imbuement.description);
    setText("group", imbuement.group);
    setField("imageId", imbuement.imageId);
    setField("duration", imbuement.duration);
    setBoolean("premiumOnly", imbuement.premiumOnly);
    setList("sources", imbuement.sources, [](const std::pair<ItemPtr, std::string>& source) {
        g_lua.createTable(0, 2);
        if (source.first) {
            g_lua.pushObject(source.first);
            g_lua.setField("item");
        }
        setText("description", source.second);
    });
    setField("cost", imbuement.cost);
    setField("successRate", imbuement.successRate);
    setField("protectionCost", imbuement.protectionCost);
    return 1;
}

int push_luavalue(const ImbuementTrackerItem& item)
{
    g_lua.createTable(0, 4);
    setField("slot", item.slot);
    setField("totalSlots", item.totalSlots);
    if (item.item) {
        g_lua.pushObject(item.item);
        g_lua.setField("item");
    }
    g_lua.createTable(0, static_cast<int>(item.slots.size()));
    for (const auto& [index, slot] : item.slots) {
        g_lua.createTable(0, 5);
        setField("id", slot.id);
        setText("name", slot.name);
        setField("iconId", slot.iconId);
        setField("duration", slot.duration);
        setBoolean("state", slot.state);
        g_lua.rawSeti(index + 1);
    }
    g_lua.setField("slots");
    return 1;
}

int push_luavalue(const StoreData& page)
{
    // The older layout has no home page: its "Home" is a category page with ordinary offers.
    const bool home = page.categoryName == StoreData::HomePage && g_game.getClientVersion() > LastCategoryHomeVersion;
    const bool search = page.categoryName == StoreData::SearchPage;
    g_lua.createTable(0, home ? 7 : (search ? 6 : 5));
    setText("categoryName", page.categoryName);
    setField("redirectId", page.redirectId);
    setTexts("menuFilter", page.menuFilter);
    setTexts("disableReasons", page.disableReasons);
    if (home) {
        setList("offers", page.homeOffers, pushHomeOffer);
        setList("banners", page.banners, pushBanner);
        setField("bannerDelay", page.bannerDelay);
    } else {
        const bool inlineOffer = g_game.getClientVersion() <= LastInlineOfferVersion;
        setList("offers", page.offers, [inlineOffer](const StoreOffer& offer) { pushStoreOffer(offer, inlineOffer); });
    }
    if (search)
        setBoolean("tooManyResults", page.tooManyResults);
    return 1;
}
