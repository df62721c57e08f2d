/*
 * Turns the session's records into Lua tables on the g_lua stack, one table per call. Flat records
 * go through pushRecord, while records with optional keys, nested lists or version-dependent
 * layouts are built by hand. The setters write into the table on top of the stack, so a nested
 * value has to be completed and stored under its key before the next key of the enclosing table is
 * set. For a store page, the page name and g_game's client version pick the layout, which is then
 * handed down to the offers and their sub-offers.
 */
#include "game/session/SessionLuaValues.h"

#include "engine/script/LuaInterface.h"
#include "game/assets/AssetLuaValues.h"
#include "game/assets/RecordPush.h"
#include "game/session/FeatureRecords.h"
#include "game/session/Game.h"
#include "game/world/Item.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

using luatable::setBoolean;
using luatable::setField;
using luatable::setText;

// The last client version whose store offers carry their own price, state and description.
constexpr uint16_t LastInlineOfferVersion = 1309;
// The last client version whose offers message has no home page of its own.
constexpr uint16_t LastCategoryHomeVersion = 1290;

// Sets `key` to a list made by `push`, one table or value per element.
template<typename T, typename Push> void setList(std::string_view key, const std::vector<T>& list, Push push)
{
    // The table is created even when there are no elements, so scripts can walk the key without
    // testing it for nil first.
    g_lua.createTable(static_cast<int>(list.size()), 0);
    int n = 0;
    for (const T& element : list) {
        push(element);
        // Storing takes the element off the stack, so `push` must leave exactly one value; more or
        // fewer would make the next store hit the wrong table. The increment comes first, so three
        // elements land at 1, 2 and 3.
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
    // pushRecord leaves its table on top, so the inline keys below join that same table instead of
    // forming a second one.
    pushRecord(sub);
    if (inlineOffer) {
        setText("name", sub.name);
        setText("description", sub.description);
        setTexts("icons", sub.icons);
        setText("parent", sub.parent);
    }
}

void pushStoreOffer(const StoreOffer& offer, bool inlineOffer)
{
    pushRecord(offer);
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
}

void pushHomeOffer(const HomeOffer& offer)
{
    // Sized for the largest case: nine keys before the switch, six after it and two for type 2.
    // The size is only a preallocation hint, so type 0 with its 16 keys works the same.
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
    // The cases match those of readHomeOffer, so a script sees only the keys whose values were in
    // the message; an unlisted type adds none.
    switch (offer.type) {
        case 0:
            setText("icon", offer.icon);
            break;
        case 1:
            setField("mountClientId", offer.mountClientId);
            break;
        case 2:
            setField("sexId", offer.sexId);
            // While this table is on top, the four colours go into it; the setField for "outfit"
            // then moves it into the offer, and later keys reach the offer again.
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


} // namespace

// The keys come from the type's RecordFields list, so a field is added or renamed there and not
// here.
int push_luavalue(const UnjustifiedPoints& points)
{
    return pushRecord(points);
}

int push_luavalue(const CyclopediaCharacterGeneralStats& stats)
{
    return pushRecord(stats);
}

int push_luavalue(const CyclopediaCharacterOffenceStats& stats)
{
    return pushRecord(stats);
}

int push_luavalue(const CyclopediaCharacterDefenceStats& stats)
{
    return pushRecord(stats);
}

int push_luavalue(const ItemSummary& summary)
{
    return pushRecord(summary);
}

int push_luavalue(const DailyRewardDay& day)
{
    return pushRecord(day);
}

int push_luavalue(const BosstiarySlot& slot)
{
    return pushRecord(slot);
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
    // Ends the recursion: a category with a parent never lists children, so the nesting stays
    // bounded even if its record holds some.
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
        pushRecord(slot);
        // The slot index counts from 0 and Lua from 1: active slots 0 and 2 land at 1 and 3 with 2
        // left nil, so the length operator is unreliable on this table and scripts should iterate
        // by pairs.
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
    // Four keys are common; a home page adds three, an ordinary page just "offers", and a search
    // page "tooManyResults" as well.
    g_lua.createTable(0, home ? 7 : (search ? 6 : 5));
    setText("categoryName", page.categoryName);
    setField("redirectId", page.redirectId);
    setTexts("menuFilter", page.menuFilter);
    setTexts("disableReasons", page.disableReasons);
    if (home) {
        setList("offers", page.homeOffers, pushHomeOffer);
        setList("banners", page.banners, [](const HomeBanner& banner) { pushRecord(banner); });
        setField("bannerDelay", page.bannerDelay);
    } else {
        // This limit is separate from the home page's: a 1300 client gets a real home page, yet
        // its ordinary offers still use the inline keys.
        const bool inlineOffer = g_game.getClientVersion() <= LastInlineOfferVersion;
        setList("offers", page.offers, [inlineOffer](const StoreOffer& offer) { pushStoreOffer(offer, inlineOffer); });
    }
    if (search)
        setBoolean("tooManyResults", page.tooManyResults);
    return 1;
}

int push_luavalue(const CyclopediaCharacterCombatStats& record)
{
    return pushRecord(record);
}

int push_luavalue(const CyclopediaCharacterMiscStats& record)
{
    return pushRecord(record);
}

int push_luavalue(const RecentDeathEntry& record)
{
    return pushRecord(record);
}

int push_luavalue(const RecentPvPKillEntry& record)
{
    return pushRecord(record);
}

int push_luavalue(const CyclopediaCharacterItemSummary& record)
{
    return pushRecord(record);
}

int push_luavalue(const OutfitColorStruct& record)
{
    return pushRecord(record);
}

int push_luavalue(const CharacterInfoOutfits& record)
{
    return pushRecord(record);
}

int push_luavalue(const CharacterInfoMounts& record)
{
    return pushRecord(record);
}

int push_luavalue(const CharacterInfoFamiliar& record)
{
    return pushRecord(record);
}
