/*
 * Gives each message of the feature windows a plain struct to be read into and, for many of them,
 * a RecordFields specialisation that pairs script keys with the struct's members. Data goes from
 * the wire into a record and from there, through that list, into a script table. Conditional
 * entries carry a test on the record itself, so a value such as an offer's type decides which keys
 * apply. Records without a list, such as StoreData or MarketOffer, leave their script shape to the
 * code that pushes them. The compiler does not notice a member left out of its list, so a new
 * member needs both places considered.
 */
#pragma once

// The records of the feature windows (store, cyclopedia, daily rewards, bosstiary, imbuements,
// prey, forge) as the server messages fill them. Plain values: each owns its texts and lists, copies deeply and is
// never shared; a fresh record has every number 0, every flag false and every text and list
// empty, so a field its message layout does not carry stays that way. Lists keep wire order. A
// record's field list (RecordFields.h) stands beside it: the keys and members its script table is
// made of, and for records read in field order their reader too.
#include "game/assets/Outfit.h"
#include "game/assets/RecordFields.h"
#include "game/world/declarations.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// One store category; `subCategories` is filled only by grouping the flat wire list under the
// categories their `parent` names.
struct StoreCategory
{
    std::string name;
    // A vector of the enclosing type is allowed here because std::vector accepts an element type
    // that is still incomplete, which holding a StoreCategory directly would not be. Copying a
    // category therefore copies its whole subtree.
    std::vector<StoreCategory> subCategories;
    uint8_t state = 0;
    std::vector<std::string> icons;
    // The link to the upper category is its name and not a pointer or index, so grouping depends
    // on matching text and two categories with equal names cannot be told apart by it.
    std::string parent;
};

// One purchasable variant of a store offer.
struct SubOffer
{
    uint32_t id = 0;
    uint16_t count = 0;
    uint32_t price = 0;
    uint8_t coinType = 0;
    // Decides whether the two reason members below are listed for scripts. Setting a reason
    // without setting this flag leaves the reason out of the conditional part of the list.
    bool disabled = false;
    uint16_t disabledReason = 0;
    uint16_t reasonIdDisable = 0;
    // 2 is the state that carries `validUntil` and `basePrice`.
    uint8_t state = 0;
    // Means something only while `state` is 2; for any other state the 0 found here is the default
    // and not an expiry that has passed.
    uint32_t validUntil = 0;
    uint32_t basePrice = 0;
    // The texts, icons and parent from here on are not in the record's field list, so adding a
    // text here does not by itself make it visible to scripts.
    std::string name;
    std::string description;
    std::vector<std::string> icons;
    std::string parent;
};

// The texts of the older layout's sub-offers are added by the page's push, which knows the layout.
template<> struct RecordFields<SubOffer>
{
    // The lambda captures nothing, which lets it convert to a plain function pointer and be used
    // in a constant expression. The tests must stay above `list`, because an initialiser of a
    // static member sees only the names declared before it.
    static constexpr bool (*disabled)(const SubOffer&) = [](const SubOffer& sub) { return sub.disabled; };
    // Tests for the one state that carries the end time and base price. A further state with those
    // values would have to be added here as well as where the message is read.
    static constexpr bool (*priced)(const SubOffer&) = [](const SubOffer& sub) { return sub.state == 2; };
    // The tests are evaluated per sub-offer. With state 2 and `disabled` false, `validUntil` and
    // `basePrice` apply and the two reasons do not; with state 0 and `disabled` true it is the
    // other way round. The flag and the state themselves are listed without a condition, so a
    // script can tell from them which other keys to expect.
    static constexpr auto list = std::tuple{field("id", &SubOffer::id),
                                            field("count", &SubOffer::count),
                                            field("price", &SubOffer::price),
                                            field("coinType", &SubOffer::coinType),
                                            field("disabled", &SubOffer::disabled),
                                            field("disabledReason", &SubOffer::disabledReason).when(disabled),
                                            field("reasonIdDisable", &SubOffer::reasonIdDisable).when(disabled),
                                            field("state", &SubOffer::state),
                                            field("validUntil", &SubOffer::validUntil).when(priced),
                                            field("basePrice", &SubOffer::basePrice).when(priced)};
};

// One offer of a category or search page. `type`: 0 an icon, 1 a mount, 2 an outfit, 3 an item,
// 4 a pair of outfits by sex.
struct StoreOffer
{
    std::string name;
    // The variants live inside their offer by value and disappear with it. They are not in this
    // record's field list, since their table depends on the layout.
    std::vector<SubOffer> subOffers;
    uint32_t id = 0;
    std::string description;
    uint32_t price = 0;
    uint8_t state = 0;
    uint32_t basePrice = 0;
    bool disabled = false;
    // A text here, whereas the member of the same name in SubOffer is a 16-bit number. Code
    // handling both levels cannot treat the two alike.
    std::string reasonIdDisable;
    // Selects which of the picture members below are meaningful. It must be set before the record
    // is pushed, because the default 0 counts as an icon offer.
    uint8_t type = 0;
    std::string icon;
    uint16_t mountId = 0;
    uint16_t itemId = 0;
    uint16_t outfitId = 0;
    // The four colour members serve both the single outfit of type 2 and the pair of type 4, so
    // one set of colours applies to both outfits of a pair.
    uint8_t outfitHead = 0;
    uint8_t outfitBody = 0;
    uint8_t outfitLegs = 0;
    uint8_t outfitFeet = 0;
    uint8_t sex = 0;
    // A type 4 offer is listed through this and `femaleOutfitId`, while `outfitId` is listed for
    // type 2 only. Code looking for an outfit must check the type before choosing the member.
    uint16_t maleOutfitId = 0;
    uint16_t femaleOutfitId = 0;
    uint8_t tryOnType = 0;
    uint16_t collection = 0;
    uint16_t popularityScore = 0;
    uint32_t stateNewUntil = 0;
    bool configurable = false;
    uint16_t productsCapacity = 0;
};

// The fields every layout pushes, those of the offer's type among them; the sub-offers and the
// layout's own keys are added by the page's push, which knows the layout.
template<> struct RecordFields<StoreOffer>
{
    using Test = bool (*)(const StoreOffer&);
    // Inside this specialisation the bare name `icon` is the test, while `&StoreOffer::icon` is
    // the member. The tests for types 0 to 4 exclude one another, and a type above 4 meets none of
    // them.
    static constexpr Test icon = [](const StoreOffer& offer) { return offer.type == 0; };
    static constexpr Test mount = [](const StoreOffer& offer) { return offer.type == 1; };
    static constexpr Test outfit = [](const StoreOffer& offer) { return offer.type == 2; };
    static constexpr Test item = [](const StoreOffer& offer) { return offer.type == 3; };
    static constexpr Test pair = [](const StoreOffer& offer) { return offer.type == 4; };
    // Overlaps on purpose with `outfit` and `pair`: both kinds need the colours, so the colour
    // fields are listed once under this joint test and not twice.
    static constexpr Test coloured = [](const StoreOffer& offer) { return offer.type == 2 || offer.type == 4; };
    // Seven fields are unconditional and eleven depend on the type. An icon offer (type 0) thus
    // has 8 fields, an outfit (type 2) has 12 with its id and four colours, and a pair (type 4)
    // has 14 with sex, two ids and four colours. The id, description, prices, state, disabled data
    // and `configurable` are not listed here, so whoever pushes an offer has to add those its
    // layout needs.
    static constexpr auto list = std::tuple{field("name", &StoreOffer::name),
                                            field("type", &StoreOffer::type),
                                            field("icon", &StoreOffer::icon).when(icon),
                                            field("mountId", &StoreOffer::mountId).when(mount),
                                            field("outfitId", &StoreOffer::outfitId).when(outfit),
                                            field("itemId", &StoreOffer::itemId).when(item),
                                            field("sex", &StoreOffer::sex).when(pair),
                                            field("maleOutfitId", &StoreOffer::maleOutfitId).when(pair),
                                            field("femaleOutfitId", &StoreOffer::femaleOutfitId).when(pair),
                                            field("outfitHead", &StoreOffer::outfitHead).when(coloured),
                                            field("outfitBody", &StoreOffer::outfitBody).when(coloured),
                                            field("outfitLegs", &StoreOffer::outfitLegs).when(coloured),
                                            field("outfitFeet", &StoreOffer::outfitFeet).when(coloured),
                                            field("tryOnType", &StoreOffer::tryOnType),
                                            field("collection", &StoreOffer::collection),
                                            field("popularityScore", &StoreOffer::popularityScore),
                                            field("stateNewUntil", &StoreOffer::stateNewUntil),
                                            field("productsCapacity", &StoreOffer::productsCapacity)};
};

// One offer of the home page. `type`: 0 an icon, 1 a mount, 2 an outfit, 3 an item.
struct HomeOffer
{
    // The members resemble those of StoreOffer but differ in name and width, for example
    // `mountClientId` for `mountId` and `lookHead` for `outfitHead`. With no field list for this
    // record, the two offers cannot be pushed through the same list.
    std::string name;
    uint8_t unknownByte = 0;
    uint32_t id = 0;
    uint16_t unknownU16 = 0;
    uint32_t price = 0;
    uint8_t coinType = 0;
    uint16_t disabledReasonIndex = 0;
    uint8_t unknownByte2 = 0;
    // Tells which of the members that follow describe the offer's picture. The default 0 is itself
    // a valid kind, the icon, so an unset type cannot be recognised.
    uint8_t type = 0;
    std::string icon;
    uint16_t mountClientId = 0;
    uint16_t itemType = 0;
    uint16_t sexId = 0;
    uint8_t lookHead = 0;
    uint8_t lookBody = 0;
    uint8_t lookLegs = 0;
    uint8_t lookFeet = 0;
    uint8_t tryOnType = 0;
    uint16_t collection = 0;
    uint16_t popularityScore = 0;
    uint32_t stateNewUntil = 0;
    uint8_t userConfiguration = 0;
    uint16_t productsCapacity = 0;
};

// A picture of the home page together with the number of an offer. The offer is held as an id and
// not as a reference, so a banner can name an offer that is not among the offers of its page.
struct HomeBanner
{
    std::string image;
    uint8_t bannerType = 0;
    uint32_t offerId = 0;
    // Neither this byte nor the next is interpreted here, but both are listed under these names,
    // so renaming or dropping them changes the table scripts receive.
    uint8_t unknownByte1 = 0;
    uint8_t unknownByte2 = 0;
};

// Stands after the complete struct because forming pointers to its members needs its definition.
template<> struct RecordFields<HomeBanner>
{
    // A static constexpr member is implicitly inline, so every source file that includes this
    // header shares one definition and the linker sees no duplicates. The same holds for the other
    // lists.
    static constexpr auto list = std::tuple{
        field("image", &HomeBanner::image),
        field("bannerType", &HomeBanner::bannerType),
        field("offerId", &HomeBanner::offerId),
        field("unknownByte1", &HomeBanner::unknownByte1),
        field("unknownByte2", &HomeBanner::unknownByte2)};
};

// One store page: the home page (category "Home"), a search result ("Search") or a category's
// offers.
struct StoreData
{
    // Compare this with `categoryName`, a std::string, so that the characters are compared.
    // Comparing two const char* values would compare addresses and could fail for equal texts.
    static constexpr const char* HomePage = "Home";
    static constexpr const char* SearchPage = "Search";

    // The only member that says which of the three page kinds this is. It decides where to look
    // for offers: the home page has its own record type in `homeOffers`, category and search pages
    // use `offers`.
    std::string categoryName;
    uint32_t redirectId = 0;
    std::vector<std::string> disableReasons;
    std::vector<HomeOffer> homeOffers;
    std::vector<StoreOffer> offers;
    std::vector<HomeBanner> banners;
    uint8_t bannerDelay = 0;
    // A flag beside the list, because the length of `offers` alone cannot tell a complete result
    // from one that was cut short.
    bool tooManyResults = false;
    std::vector<std::string> menuFilter;
};

// One line of the store's coin transaction history; `amount` is negative for coins spent.
struct StoreHistoryEntry
{
    std::string description;
    uint8_t coinType = 0;
    // Signed, unlike the unsigned prices of the offers, so spending 250 coins can be held as -250.
    // Storing it in an unsigned variable would turn that into 4294967046.
    int32_t amount = 0;
    uint8_t mode = 0;
    uint32_t time = 0;
};

// Holds the general tab's numbers exactly as separate values: nothing here derives a total from
// its parts or checks a current value against its maximum.
struct CyclopediaCharacterGeneralStats
{
    // The one 64-bit member of this record, since 32 bits end at 4294967295. It is also the one
    // entry that is listed through numberField and not through field.
    uint64_t experience = 0;
    uint16_t level = 0;
    uint8_t levelPercent = 0;
    uint16_t baseExpGain = 0;
    uint16_t lowLevelExpBonus = 0;
    uint16_t xpBoostPercent = 0;
    uint16_t staminaExpBonus = 0;
    uint16_t xpBoostBonusRemainingTime = 0;
    // A byte and not a bool, so it is a number to the list as well; compare it with 0 when using
    // it as a condition.
    uint8_t canBuyXpBoost = 0;
    uint32_t health = 0;
    uint32_t maxHealth = 0;
    uint32_t mana = 0;
    uint32_t maxMana = 0;
    uint8_t soul = 0;
    uint16_t staminaMinutes = 0;
    uint16_t regenerationCondition = 0;
    uint16_t offlineTrainingTime = 0;
    uint16_t speed = 0;
    uint16_t baseSpeed = 0;
    uint32_t capacity = 0;
    uint32_t baseCapacity = 0;
    uint32_t freeCapacity = 0;
    uint16_t magicLevel = 0;
    uint16_t baseMagicLevel = 0;
    uint16_t loyaltyMagicLevel = 0;
    // Wider than `levelPercent`, which is one byte. A shared helper for both percentages must take
    // the 16-bit width, or values above 255 would be cut off.
    uint16_t magicLevelPercent = 0;
};

template<> struct RecordFields<CyclopediaCharacterGeneralStats>
{
    // The keys are literals independent of the member names: `xpBoostPercent` goes out as
    // "XpBoostPercent" with a capital. Renaming a member leaves scripts unaffected, while changing
    // a literal breaks each script that reads that key.
    static constexpr auto list = std::tuple{
        numberField("xperiencee", &CyclopediaCharacterGeneralStats::experience),
        field("level", &CyclopediaCharacterGeneralStats::level),
        field("levelPercent", &CyclopediaCharacterGeneralStats::levelPercent),
        field("baseExpGain", &CyclopediaCharacterGeneralStats::baseExpGain),
        field("lowLevelExpBonus", &CyclopediaCharacterGeneralStats::lowLevelExpBonus),
        field("XpBoostPercent", &CyclopediaCharacterGeneralStats::xpBoostPercent),
        field("staminaExpBonus", &CyclopediaCharacterGeneralStats::staminaExpBonus),
        field("XpBoostBonusRemainingTime", &CyclopediaCharacterGeneralStats::xpBoostBonusRemainingTime),
        field("canBuyXpBoost", &CyclopediaCharacterGeneralStats::canBuyXpBoost),
        field("health", &CyclopediaCharacterGeneralStats::health),
        field("maxHealth", &CyclopediaCharacterGeneralStats::maxHealth),
        field("mana", &CyclopediaCharacterGeneralStats::mana),
        field("maxMana", &CyclopediaCharacterGeneralStats::maxMana),
        field("soul", &CyclopediaCharacterGeneralStats::soul),
        field("staminaMinutes", &CyclopediaCharacterGeneralStats::staminaMinutes),
        field("regenerationCondition", &CyclopediaCharacterGeneralStats::regenerationCondition),
        field("offlineTrainingTime", &CyclopediaCharacterGeneralStats::offlineTrainingTime),
        field("speed", &CyclopediaCharacterGeneralStats::speed),
        field("baseSpeed", &CyclopediaCharacterGeneralStats::baseSpeed),
        field("capacity", &CyclopediaCharacterGeneralStats::capacity),
        field("baseCapacity", &CyclopediaCharacterGeneralStats::baseCapacity),
        field("freeCapacity", &CyclopediaCharacterGeneralStats::freeCapacity),
        field("magicLevel", &CyclopediaCharacterGeneralStats::magicLevel),
        field("baseMagicLevel", &CyclopediaCharacterGeneralStats::baseMagicLevel),
        field("loyaltyMagicLevel", &CyclopediaCharacterGeneralStats::loyaltyMagicLevel),
        field("magicLevelPercent", &CyclopediaCharacterGeneralStats::magicLevelPercent)};
};

// Keeps a value such as the critical damage beside the parts it is split into (base, imbuement,
// wheel). The parts are stored as given and never added up here, so changing one leaves the total
// as it was.
struct CyclopediaCharacterOffenceStats
{
    double critChance = 0;
    double critDamage = 0;
    double critDamageBase = 0;
    double critDamageImbuement = 0;
    double critDamageWheel = 0;
    double lifeLeech = 0;
    double lifeLeechBase = 0;
    double lifeLeechImbuement = 0;
    double lifeLeechWheel = 0;
    double manaLeech = 0;
    double manaLeechBase = 0;
    double manaLeechImbuement = 0;
    double manaLeechWheel = 0;
    double onslaught = 0;
    double onslaughtBase = 0;
    double onslaughtBonus = 0;
    double cleavePercent = 0;
    // The length is not fixed by the record, so check it before indexing; a fresh record has no
    // entries at all.
    std::vector<uint16_t> perfectShotDamage;
    uint16_t flatDamage = 0;
    uint16_t flatDamageBase = 0;
    uint16_t weaponAttack = 0;
    uint16_t weaponFlatModifier = 0;
    uint16_t weaponDamage = 0;
    uint8_t weaponSkillType = 0;
    uint16_t weaponSkillLevel = 0;
    uint16_t weaponSkillModifier = 0;
    uint8_t weaponElement = 0;
    // A double here but a single byte in CyclopediaCharacterCombatStats, although the names are
    // equal. Copying from this record to that one would drop the fraction and anything above 255.
    double weaponElementDamage = 0;
    uint8_t weaponElementType = 0;
    // Holds doubles where `perfectShotDamage` holds 16-bit integers. No member gives an expected
    // count, so its size is the only measure of how many values came.
    std::vector<double> weaponAccuracy;
};

template<> struct RecordFields<CyclopediaCharacterOffenceStats>
{
    // Both lists of numbers are ordinary entries here, next to the single values. The entries
    // carry no conditions, so zero values are listed like the others.
    static constexpr auto list = std::tuple{
        field("critChance", &CyclopediaCharacterOffenceStats::critChance),
        field("critDamage", &CyclopediaCharacterOffenceStats::critDamage),
        field("critDamageBase", &CyclopediaCharacterOffenceStats::critDamageBase),
        field("critDamageImbuement", &CyclopediaCharacterOffenceStats::critDamageImbuement),
        field("critDamageWheel", &CyclopediaCharacterOffenceStats::critDamageWheel),
        field("lifeLeech", &CyclopediaCharacterOffenceStats::lifeLeech),
        field("lifeLeechBase", &CyclopediaCharacterOffenceStats::lifeLeechBase),
        field("lifeLeechImbuement", &CyclopediaCharacterOffenceStats::lifeLeechImbuement),
        field("lifeLeechWheel", &CyclopediaCharacterOffenceStats::lifeLeechWheel),
        field("manaLeech", &CyclopediaCharacterOffenceStats::manaLeech),
        field("manaLeechBase", &CyclopediaCharacterOffenceStats::manaLeechBase),
        field("manaLeechImbuement", &CyclopediaCharacterOffenceStats::manaLeechImbuement),
        field("manaLeechWheel", &CyclopediaCharacterOffenceStats::manaLeechWheel),
        field("onslaught", &CyclopediaCharacterOffenceStats::onslaught),
        field("onslaughtBase", &CyclopediaCharacterOffenceStats::onslaughtBase),
        field("onslaughtBonus", &CyclopediaCharacterOffenceStats::onslaughtBonus),
        field("cleavePercent", &CyclopediaCharacterOffenceStats::cleavePercent),
        field("perfectShotDamage", &CyclopediaCharacterOffenceStats::perfectShotDamage),
        field("flatDamage", &CyclopediaCharacterOffenceStats::flatDamage),
        field("flatDamageBase", &CyclopediaCharacterOffenceStats::flatDamageBase),
        field("weaponAttack", &CyclopediaCharacterOffenceStats::weaponAttack),
        field("weaponFlatModifier", &CyclopediaCharacterOffenceStats::weaponFlatModifier),
        field("weaponDamage", &CyclopediaCharacterOffenceStats::weaponDamage),
        field("weaponSkillType", &CyclopediaCharacterOffenceStats::weaponSkillType),
        field("weaponSkillLevel", &CyclopediaCharacterOffenceStats::weaponSkillLevel),
        field("weaponSkillModifier", &CyclopediaCharacterOffenceStats::weaponSkillModifier),
        field("weaponElement", &CyclopediaCharacterOffenceStats::weaponElement),
        field("weaponElementDamage", &CyclopediaCharacterOffenceStats::weaponElementDamage),
        field("weaponElementType", &CyclopediaCharacterOffenceStats::weaponElementType),
        field("weaponAccuracy", &CyclopediaCharacterOffenceStats::weaponAccuracy)};
};

// Combines dodge, magic shield, armour, defence and mitigation numbers with a list of resistances.
// As in the offence record, totals and parts are independent members that nothing here keeps in
// step.
struct CyclopediaCharacterDefenceStats
{
    // Pairs an element with its value, so the position in the list carries no meaning of its own
    // and elements may be left out.
    struct Resistance
    {
        uint8_t element = 0;
        double value = 0;
    };

    double dodgeTotal = 0;
    double dodgeBase = 0;
    double dodgeBonus = 0;
    double dodgeWheel = 0;
    uint32_t magicShieldCapacity = 0;
    uint16_t magicShieldCapacityFlat = 0;
    double magicShieldCapacityPercent = 0;
    uint16_t reflectPhysical = 0;
    uint16_t armor = 0;
    uint16_t defense = 0;
    uint16_t defenseEquipment = 0;
    uint8_t defenseSkillType = 0;
    uint16_t shieldingSkill = 0;
    uint16_t defenseWheel = 0;
    double mitigation = 0;
    double mitigationBase = 0;
    double mitigationEquipment = 0;
    double mitigationShield = 0;
    double mitigationWheel = 0;
    double mitigationCombatTactics = 0;
    // Nothing keeps the elements unique. Code looking one up has to search the list by `element`
    // and be ready for it to be absent.
    std::vector<Resistance> resistances;
};

// A specialisation of a namespace-level template cannot be placed inside the struct, hence the
// nested type's list stands out here. It comes before the list of the outer record, since a
// specialisation must be declared before anything instantiates it.
template<> struct RecordFields<CyclopediaCharacterDefenceStats::Resistance>
{
    static constexpr auto list = std::tuple{
        field("element", &CyclopediaCharacterDefenceStats::Resistance::element),
        field("value", &CyclopediaCharacterDefenceStats::Resistance::value)};
};

template<> struct RecordFields<CyclopediaCharacterDefenceStats>
{
    static constexpr auto list = std::tuple{
        field("dodgeTotal", &CyclopediaCharacterDefenceStats::dodgeTotal),
        field("dodgeBase", &CyclopediaCharacterDefenceStats::dodgeBase),
        field("dodgeBonus", &CyclopediaCharacterDefenceStats::dodgeBonus),
        field("dodgeWheel", &CyclopediaCharacterDefenceStats::dodgeWheel),
        field("magicShieldCapacity", &CyclopediaCharacterDefenceStats::magicShieldCapacity),
        field("magicShieldCapacityFlat", &CyclopediaCharacterDefenceStats::magicShieldCapacityFlat),
        field("magicShieldCapacityPercent", &CyclopediaCharacterDefenceStats::magicShieldCapacityPercent),
        field("reflectPhysical", &CyclopediaCharacterDefenceStats::reflectPhysical),
        field("armor", &CyclopediaCharacterDefenceStats::armor),
        field("defense", &CyclopediaCharacterDefenceStats::defense),
        field("defenseEquipment", &CyclopediaCharacterDefenceStats::defenseEquipment),
        field("defenseSkillType", &CyclopediaCharacterDefenceStats::defenseSkillType),
        field("shieldingSkill", &CyclopediaCharacterDefenceStats::shieldingSkill),
        field("defenseWheel", &CyclopediaCharacterDefenceStats::defenseWheel),
        field("mitigation", &CyclopediaCharacterDefenceStats::mitigation),
        field("mitigationBase", &CyclopediaCharacterDefenceStats::mitigationBase),
        field("mitigationEquipment", &CyclopediaCharacterDefenceStats::mitigationEquipment),
        field("mitigationShield", &CyclopediaCharacterDefenceStats::mitigationShield),
        field("mitigationWheel", &CyclopediaCharacterDefenceStats::mitigationWheel),
        field("mitigationCombatTactics", &CyclopediaCharacterDefenceStats::mitigationCombatTactics),
        field("resistances", &CyclopediaCharacterDefenceStats::resistances)};
};

// One entry of the character's item summary lists (inventory, store, stash, depot, inbox).
struct ItemSummary
{
    uint16_t itemId = 0;
    // Kept apart from the id, so two entries with the same `itemId` can differ by tier. Counting
    // an item regardless of tier means adding up the amounts of its entries.
    uint8_t tier = 0;
    uint32_t amount = 0;
};

template<> struct RecordFields<ItemSummary>
{
    static constexpr auto list = std::tuple{
        field("itemId", &ItemSummary::itemId),
        field("tier", &ItemSummary::tier),
        field("amount", &ItemSummary::amount)};
};

// One item a player may choose, with its weight. How many of them may be taken is not recorded per
// item but in the `itemsToSelect` of the day that owns the list.
struct DailyRewardItem
{
    uint16_t itemId = 0;
    std::string name;
    uint32_t weight = 0;
};

template<> struct RecordFields<DailyRewardItem>
{
    static constexpr auto list = std::tuple{
        field("itemId", &DailyRewardItem::itemId),
        field("name", &DailyRewardItem::name),
        field("weight", &DailyRewardItem::weight)};
};

// One part of a reward that is not chosen item by item. The `count` is a byte and holds at most
// 255, and `bundleType` comes first in both the struct and its list.
struct DailyRewardBundle
{
    uint8_t bundleType = 0;
    uint16_t itemId = 0;
    std::string name;
    uint8_t count = 0;
};

template<> struct RecordFields<DailyRewardBundle>
{
    static constexpr auto list = std::tuple{
        field("bundleType", &DailyRewardBundle::bundleType),
        field("itemId", &DailyRewardBundle::itemId),
        field("name", &DailyRewardBundle::name),
        field("count", &DailyRewardBundle::count)};
};

// The rewards of one day; `itemsToSelect` is 0 unless the redeem mode is 1.
struct DailyRewardDay
{
    uint8_t redeemMode = 0;
    // A 0 here can simply mean that the mode has no selection, so look at `redeemMode` before
    // reading it as a limit on choices.
    uint8_t itemsToSelect = 0;
    std::vector<DailyRewardItem> selectableItems;
    std::vector<DailyRewardBundle> bundleItems;
};

template<> struct RecordFields<DailyRewardDay>
{
    // The two item lists have different element types, each with a field list of its own declared
    // above. Both keys are listed whatever the mode, so a script may find either list empty.
    static constexpr auto list = std::tuple{
        field("redeemMode", &DailyRewardDay::redeemMode),
        field("itemsToSelect", &DailyRewardDay::itemsToSelect),
        field("selectableItems", &DailyRewardDay::selectableItems),
        field("bundleItems", &DailyRewardDay::bundleItems)};
};

// The data of one occupied boss slot.
struct BosstiarySlot
{
    // No member says whether the slot is occupied: a record full of zeros looks the same as one
    // never filled. The holder of this record has to keep that knowledge separately.
    uint8_t bossRace = 0;
    uint32_t killCount = 0;
    uint16_t lootBonus = 0;
    uint8_t killBonus = 0;
    uint8_t bossRaceRepeat = 0;
    uint32_t removePrice = 0;
    uint8_t inactive = 0;
};

template<> struct RecordFields<BosstiarySlot>
{
    static constexpr auto list = std::tuple{
        field("bossRace", &BosstiarySlot::bossRace),
        field("killCount", &BosstiarySlot::killCount),
        field("lootBonus", &BosstiarySlot::lootBonus),
        field("killBonus", &BosstiarySlot::killBonus),
        field("bossRaceRepeat", &BosstiarySlot::bossRaceRepeat),
        field("removePrice", &BosstiarySlot::removePrice),
        field("inactive", &BosstiarySlot::inactive)};
};

// One kind of imbuement; the items of `sources` are shared with the script objects made of them.
struct Imbuement
{
    uint32_t id = 0;
    std::string name;
    std::string description;
    std::string group;
    uint16_t imageId = 0;
    uint32_t duration = 0;
    bool premiumOnly = false;
    // Copying an imbuement copies the pointers and not the items, so a change to an item through
    // one copy is seen through the others. The text belongs to the pair and is copied.
    std::vector<std::pair<ItemPtr, std::string>> sources;
    uint32_t cost = 0;
    uint8_t successRate = 0;
    uint32_t protectionCost = 0;
};

// One active imbuement of a tracked item; `id` is the index of the slot it fills.
struct ImbuementSlot
{
    // Repeats the key under which the slot is stored in ImbuementTrackerItem, so that an entry
    // pushed on its own still says where it belongs. The two must be kept equal.
    uint8_t id = 0;
    std::string name;
    uint16_t iconId = 0;
    uint32_t duration = 0;
    bool state = false;
};

template<> struct RecordFields<ImbuementSlot>
{
    static constexpr auto list = std::tuple{
        field("id", &ImbuementSlot::id),
        field("name", &ImbuementSlot::name),
        field("iconId", &ImbuementSlot::iconId),
        field("duration", &ImbuementSlot::duration),
        field("state", &ImbuementSlot::state)};
};

// One item of the imbuement tracker; a slot without an active imbuement has no entry in `slots`.
struct ImbuementTrackerItem
{
    uint8_t slot = 0;
    uint8_t totalSlots = 0;
    ItemPtr item;
    // Sparse and ordered by slot index: with `totalSlots` 3 and only slot 1 imbued, the size is 1
    // and the single key is 1. Loop over the entries or use find; operator[] on an absent index
    // would insert a blank entry and make an empty slot look imbued.
    std::map<uint8_t, ImbuementSlot> slots;
};

// A monster shown in a prey slot.
struct PreyMonster
{
    std::string name;
    // Held by value, which needs the full definition of Outfit and therefore its header; a forward
    // declaration would not be enough.
    Outfit outfit;
};

// One entry of the forge window's lists.
struct ForgeEntry
{
    uint16_t firstNumber = 0;
    // Stays 0 for entries read without it, so a 0 does not show whether the byte was present.
    // Which list the entry belongs to does.
    uint8_t byte = 0;
    uint16_t secondNumber = 0;
};

template<> struct RecordFields<ForgeEntry>
{
    static constexpr auto list = std::tuple{field("firstNumber", &ForgeEntry::firstNumber),
                                            field("byte", &ForgeEntry::byte),
                                            field("secondNumber", &ForgeEntry::secondNumber)};
};

// The entries of the second list come without their byte, which stays 0.
struct ForgeTransferData
{
    std::vector<ForgeEntry> first;
    // Uses the same entry type as `first`, so both go through one field list. An entry of this
    // list with 7 and 3 as its numbers is listed as 7, 0, 3.
    std::vector<ForgeEntry> second;
};

// The fixed fields of the character's combat statistics tab.
struct CyclopediaCharacterCombatStats
{
    uint8_t weaponElement = 0;
    uint16_t weaponMaxHitChance = 0;
    uint8_t weaponElementDamage = 0;
    uint8_t weaponElementType = 0;
    uint16_t defense = 0;
    uint16_t armor = 0;
    // A number and not a bool. The misc record keeps a similar value under another name,
    // `haveBlesses`, so scripts for the two tabs need different keys.
    uint8_t haveBlessings = 0;
};

template<> struct RecordFields<CyclopediaCharacterCombatStats>
{
    static constexpr auto list = std::tuple{
        field("weaponElement", &CyclopediaCharacterCombatStats::weaponElement),
        field("weaponMaxHitChance", &CyclopediaCharacterCombatStats::weaponMaxHitChance),
        field("weaponElementDamage", &CyclopediaCharacterCombatStats::weaponElementDamage),
        field("weaponElementType", &CyclopediaCharacterCombatStats::weaponElementType),
        field("defense", &CyclopediaCharacterCombatStats::defense),
        field("armor", &CyclopediaCharacterCombatStats::armor),
        field("haveBlessings", &CyclopediaCharacterCombatStats::haveBlessings)};
};

// Collects momentum, dodge and damage reflection, each as a total with its parts, plus blessings
// and running concoctions. The dodge members have the same names as in the defence record, but the
// two are filled independently and need not agree.
struct CyclopediaCharacterMiscStats
{
    struct Concoction
    {
        uint16_t id = 0;
        uint32_t duration = 0;
    };

    double momentumTotal = 0;
    double momentumBase = 0;
    double momentumBonus = 0;
    double momentumWheel = 0;
    double dodgeTotal = 0;
    double dodgeBase = 0;
    double dodgeBonus = 0;
    double dodgeWheel = 0;
    double damageReflectionTotal = 0;
    double damageReflectionBase = 0;
    double damageReflectionBonus = 0;
    uint8_t haveBlesses = 0;
    uint8_t totalBlesses = 0;
    std::vector<Concoction> concoctions;
};

// Declared ahead of the outer list for the same reason as the resistances: the element's fields
// must be known before they are first used.
template<> struct RecordFields<CyclopediaCharacterMiscStats::Concoction>
{
    static constexpr auto list = std::tuple{
        field("id", &CyclopediaCharacterMiscStats::Concoction::id),
        field("duration", &CyclopediaCharacterMiscStats::Concoction::duration)};
};

template<> struct RecordFields<CyclopediaCharacterMiscStats>
{
    static constexpr auto list = std::tuple{
        field("momentumTotal", &CyclopediaCharacterMiscStats::momentumTotal),
        field("momentumBase", &CyclopediaCharacterMiscStats::momentumBase),
        field("momentumBonus", &CyclopediaCharacterMiscStats::momentumBonus),
        field("momentumWheel", &CyclopediaCharacterMiscStats::momentumWheel),
        field("dodgeTotal", &CyclopediaCharacterMiscStats::dodgeTotal),
        field("dodgeBase", &CyclopediaCharacterMiscStats::dodgeBase),
        field("dodgeBonus", &CyclopediaCharacterMiscStats::dodgeBonus),
        field("dodgeWheel", &CyclopediaCharacterMiscStats::dodgeWheel),
        field("damageReflectionTotal", &CyclopediaCharacterMiscStats::damageReflectionTotal),
        field("damageReflectionBase", &CyclopediaCharacterMiscStats::damageReflectionBase),
        field("damageReflectionBonus", &CyclopediaCharacterMiscStats::damageReflectionBonus),
        field("haveBlesses", &CyclopediaCharacterMiscStats::haveBlesses),
        field("totalBlesses", &CyclopediaCharacterMiscStats::totalBlesses),
        field("concoctions", &CyclopediaCharacterMiscStats::concoctions)};
};

struct RecentDeathEntry
{
    uint32_t timestamp = 0;
    std::string cause;
};

template<> struct RecordFields<RecentDeathEntry>
{
    static constexpr auto list = std::tuple{
        field("timestamp", &RecentDeathEntry::timestamp),
        field("cause", &RecentDeathEntry::cause)};
};

// A wrapper around a single list, without a field list of its own; the entries have one. An empty
// list is a valid answer and cannot be told from a record that was never filled.
struct CyclopediaCharacterRecentDeaths
{
    std::vector<RecentDeathEntry> entries;
};

// Differs from a death entry by its `status` and by calling its text `description` where the other
// has `cause`, so the two kinds need separate lists and keys.
struct RecentPvPKillEntry
{
    uint32_t timestamp = 0;
    std::string description;
    uint8_t status = 0;
};

template<> struct RecordFields<RecentPvPKillEntry>
{
    static constexpr auto list = std::tuple{
        field("timestamp", &RecentPvPKillEntry::timestamp),
        field("description", &RecentPvPKillEntry::description),
        field("status", &RecentPvPKillEntry::status)};
};

struct CyclopediaCharacterRecentPvPKills
{
    std::vector<RecentPvPKillEntry> entries;
};

// Separates the items by where they are kept. The same item may appear in several of the lists, so
// an overall amount has to be summed across all five.
struct CyclopediaCharacterItemSummary
{
    std::vector<ItemSummary> inventory;
    std::vector<ItemSummary> store;
    std::vector<ItemSummary> stash;
    std::vector<ItemSummary> depot;
    std::vector<ItemSummary> inbox;
};

template<> struct RecordFields<CyclopediaCharacterItemSummary>
{
    static constexpr auto list = std::tuple{
        field("inventory", &CyclopediaCharacterItemSummary::inventory),
        field("store", &CyclopediaCharacterItemSummary::store),
        field("stash", &CyclopediaCharacterItemSummary::stash),
        field("depot", &CyclopediaCharacterItemSummary::depot),
        field("inbox", &CyclopediaCharacterItemSummary::inbox)};
};

// The colours of the character's outfit and mount in the appearances tab.
struct OutfitColorStruct
{
    uint8_t lookHead = 0;
    uint8_t lookBody = 0;
    uint8_t lookLegs = 0;
    uint8_t lookFeet = 0;
    uint8_t lookMountHead = 0;
    uint8_t lookMountBody = 0;
    uint8_t lookMountLegs = 0;
    uint8_t lookMountFeet = 0;
};

template<> struct RecordFields<OutfitColorStruct>
{
    // Outfit and mount colours go out in one flat table; the "lookMount" prefix is all that keeps
    // the two sets of four apart.
    static constexpr auto list = std::tuple{
        field("lookHead", &OutfitColorStruct::lookHead),
        field("lookBody", &OutfitColorStruct::lookBody),
        field("lookLegs", &OutfitColorStruct::lookLegs),
        field("lookFeet", &OutfitColorStruct::lookFeet),
        field("lookMountHead", &OutfitColorStruct::lookMountHead),
        field("lookMountBody", &OutfitColorStruct::lookMountBody),
        field("lookMountLegs", &OutfitColorStruct::lookMountLegs),
        field("lookMountFeet", &OutfitColorStruct::lookMountFeet)};
};

struct CharacterInfoOutfits
{
    uint16_t lookType = 0;
    std::string name;
    uint8_t addons = 0;
    uint8_t type = 0;
    // A 32-bit number and not a flag, here and in the mount and familiar records. Test it against
    // 0 and do not narrow it to a byte, since a value such as 256 would become 0.
    uint32_t isCurrent = 0;
};

template<> struct RecordFields<CharacterInfoOutfits>
{
    static constexpr auto list = std::tuple{
        field("lookType", &CharacterInfoOutfits::lookType),
        field("name", &CharacterInfoOutfits::name),
        field("addons", &CharacterInfoOutfits::addons),
        field("type", &CharacterInfoOutfits::type),
        field("isCurrent", &CharacterInfoOutfits::isCurrent)};
};

struct CharacterInfoMounts
{
    // Mounts are keyed by "mountId", while outfits and familiars use "lookType". A script that
    // shows all three lists must pick the key by list.
    uint16_t mountId = 0;
    std::string name;
    uint8_t type = 0;
    uint32_t isCurrent = 0;
};

template<> struct RecordFields<CharacterInfoMounts>
{
    static constexpr auto list = std::tuple{
        field("mountId", &CharacterInfoMounts::mountId),
        field("name", &CharacterInfoMounts::name),
        field("type", &CharacterInfoMounts::type),
        field("isCurrent", &CharacterInfoMounts::isCurrent)};
};

// Has the members of the outfit record except `addons`, so the script table of a familiar has no
// such key.
struct CharacterInfoFamiliar
{
    uint16_t lookType = 0;
    std::string name;
    uint8_t type = 0;
    uint32_t isCurrent = 0;
};

template<> struct RecordFields<CharacterInfoFamiliar>
{
    static constexpr auto list = std::tuple{
        field("lookType", &CharacterInfoFamiliar::lookType),
        field("name", &CharacterInfoFamiliar::name),
        field("type", &CharacterInfoFamiliar::type),
        field("isCurrent", &CharacterInfoFamiliar::isCurrent)};
};

// One buy or sell offer of a market browse answer. `action` (0 buy, 1 sell) and `var` (the browse
// kind it was read under) come from the caller; `playerName` and `state` only from the kinds that
// carry them.
struct MarketOffer
{
    uint32_t timestamp = 0;
    uint16_t counter = 0;
    // Must be set by the code that creates the offer. A forgotten assignment is not noticeable,
    // because the default 0 already means a buy offer.
    uint8_t action = 0;
    uint16_t itemId = 0;
    uint16_t amount = 0;
    // 64 bits wide where store prices have 32, so keep that width in sums and comparisons; a price
    // of 5000000000 would not fit into 32 bits.
    uint64_t price = 0;
    std::string playerName;
    // A 0 may be a state that was read or the default of a kind without states; `var` has to be
    // checked to tell which.
    uint8_t state = 0;
    uint16_t var = 0;
    uint8_t tier = 0;
};
