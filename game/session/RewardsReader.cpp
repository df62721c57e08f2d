// The reward wall's messages and the blessings dialog: each is read whole into short-lived values
// and handed to the scripts as one event of "g_game"; the session keeps nothing of them.
#include "game/session/ProtocolGame.h"

#include "game/assets/AssetLuaValues.h"
#include "game/assets/RecordPush.h"
#include "game/session/FeatureRecords.h"
#include "game/session/RecordRead.h"
#include "game/session/SessionLuaValues.h"

#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using luatable::Pushed;
using luatable::setField;

// Reads the reward and blessing messages into local values, then raises one script event for each
// message. Plain records go through readRecord, whose RecordFields lists fix the read order, while
// rewards with variable layouts are read by parseRewardDay and parseRewardBundle. The larger
// results are built as script tables inside Pushed functions, which run when the event's arguments
// are pushed. Since reading ends before the event call, a truncated message throws without raising
// anything.
constexpr const char* ScriptTable = "g_game";

// The redeem modes that carry a list, and the bundle types with fields of their own.
constexpr uint8_t RedeemSelectable = 1;
constexpr uint8_t RedeemBundle = 2;
constexpr uint8_t BundleItem = 1;
constexpr uint8_t BundlePreyWildcards = 2;
constexpr uint8_t BundleXpBoost = 3;
constexpr const char* PreyWildcardsName = "Prey Wildcards";
constexpr const char* XpBoostName = "XP Boost";

// Pushes the value with the push_luavalue overload for its type, then stores it under the key in
// the table below it on the script stack. That table must therefore be on top when this is called.
template<typename T> void setValue(std::string_view key, const T& value)
{
    push_luavalue(value);
    g_lua.setField(key);
}

struct RewardBonus
{
    std::string name;
    uint8_t id = 0;
};

struct Blessing
{
    uint16_t bitwise = 0;
    uint8_t playerCount = 0;
    uint8_t store = 0;
};

struct BlessingLog
{
    uint32_t timestamp = 0;
    uint8_t color = 0;
    std::string message;
};

} // namespace

template<> struct RecordFields<RewardBonus>
{
    // The list is the wire order, not just a set of names: the text is read first, then the id
    // byte. Reordering it changes how the message is decoded.
    static constexpr auto list = std::tuple{field("name", &RewardBonus::name), field("id", &RewardBonus::id)};
};

template<> struct RecordFields<Blessing>
{
    // Each blessing takes four bytes: a u16, then two single bytes, following the members' types.
    // Changing a member's type changes the read as well.
    static constexpr auto list =
        std::tuple{field("blessBitwise", &Blessing::bitwise), field("playerBlessCount", &Blessing::playerCount),
                   field("store", &Blessing::store)};
};

template<> struct RecordFields<BlessingLog>
{
    // The strings are the field names given to the list, separate from the member names, so a
    // member can be renamed without touching them.
    static constexpr auto list =
        std::tuple{field("timestamp", &BlessingLog::timestamp), field("colorMessage", &BlessingLog::color),
                   field("historyMessage", &BlessingLog::message)};
};

namespace {

// The reward of one bundle: its type and what the table of bundle types reads for it.
DailyRewardBundle parseRewardBundle(const InputMessagePtr& msg)
{
    DailyRewardBundle bundle;
    bundle.bundleType = msg->getU8();
    switch (bundle.bundleType) {
    case BundleItem:
        bundle.itemId = msg->getU16();
        bundle.name = msg->getString();
        bundle.count = msg->getU8();
        break;
    case BundlePreyWildcards:
        // The name is not sent for this type, so a fixed one is filled in; only the count follows
        // the type byte.
        bundle.name = PreyWildcardsName;
        bundle.count = msg->getU8();
        break;
    case BundleXpBoost:
        // This type sends an item id but no name and no count.
        bundle.itemId = msg->getU16();
        bundle.name = XpBoostName;
        break;
    // For other types nothing more is read, and the bundle goes back with only its type set.
    default:
        break;
    }
    return bundle;
}

// The rewards of one day. The lists grow entry by entry as they are read, so a count that promises
// more than the message holds ends in the read error without reserving anything.
DailyRewardDay parseRewardDay(const InputMessagePtr& msg)
{
    DailyRewardDay day;
    // The mode decides what follows. Any value other than the two handled below reads no more
    // bytes and leaves both lists as constructed.
    day.redeemMode = msg->getU8();
    if (day.redeemMode == RedeemSelectable) {
        // This byte is stored for the scripts and does not limit the loop; the length of the list
        // is the next byte.
        day.itemsToSelect = msg->getU8();
        const uint8_t count = msg->getU8();
        for (int i = 0; i < count; ++i) {
            DailyRewardItem item;
            item.itemId = msg->getU16();
            item.name = msg->getString();
            item.weight = msg->getU32();
            day.selectableItems.push_back(std::move(item));
        }
    } else if (day.redeemMode == RedeemBundle) {
        const uint8_t count = msg->getU8();
        for (int i = 0; i < count; ++i)
            day.bundleItems.push_back(parseRewardBundle(msg));
    }
    return day;
}

} // namespace

void ProtocolGame::parseDailyReward(const InputMessagePtr& msg)
{
    const uint8_t days = msg->getU8();
    std::vector<DailyRewardDay> freeRewards;
    std::vector<DailyRewardDay> premiumRewards;
    for (int i = 0; i < days; ++i) {
        // Free and premium rewards alternate day by day: two days arrive as free 1, premium 1,
        // free 2, premium 2. The two lists therefore have equal length, and the same index means
        // the same day in both.
        freeRewards.push_back(parseRewardDay(msg));
        premiumRewards.push_back(parseRewardDay(msg));
    }
    const uint8_t bonusCount = msg->getU8();
    std::vector<RewardBonus> bonuses;
    for (int i = 0; i < bonusCount; ++i)
        bonuses.push_back(readRecord<RewardBonus>(*msg));
    const uint8_t maxUnlockableDragons = msg->getU8();

    // The function captures the locals by reference, which holds because they outlive this call;
    // it must not be kept for later use.
    g_lua.callGlobalField(ScriptTable, "onDailyReward", Pushed{[&] {
                              // The 5 matches the fields set below and should follow when one is
                              // added.
                              g_lua.createTable(0, 5);
                              setField("days", days);
                              setValue("freeRewards", freeRewards);
                              setValue("premiumRewards", premiumRewards);
                              // pushValue leaves the list on the stack, and the setField after it
                              // stores that list in the event table, so the two calls must stay
                              // together.
                              recordpush_detail::pushValue(bonuses);
                              g_lua.setField("bonuses");
                              setField("maxUnlockableDragons", maxUnlockableDragons);
                          }});
}

void ProtocolGame::parseOpenRewardWall(const InputMessagePtr& msg)
{
    const uint8_t a = msg->getU8();
    const uint32_t b = msg->getU32();
    const uint8_t c = msg->getU8();
    const uint8_t d = msg->getU8();
    std::string s;
    uint16_t f = 0;
    uint32_t g = 0;
    // This byte selects one of two layouts. Nonzero: a text, then a byte that tells whether a u16
    // follows. Zero: a skipped byte, a u32 and a u16. Both end in the u16 read below.
    if (d != 0) {
        s = msg->getString();
        const uint8_t e = msg->getU8();
        if (e != 0)
            f = msg->getU16();
    } else {
        msg->getU8();
        g = msg->getU32();
        f = msg->getU16();
    }
    const uint16_t h = msg->getU16();
    // The event has the same eight arguments for either layout; those the message did not carry
    // keep their empty or zero start values.
    g_lua.callGlobalField(ScriptTable, "onOpenRewardWall", a, b, c, d, s, f, g, h);
}

void ProtocolGame::parseRewardHistory(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<uint32_t, bool, std::string, uint16_t>> entries;
    for (int i = 0; i < count; ++i) {
        const uint32_t time = msg->getU32();
        const bool flag = msg->getU8() != 0;
        std::string text = msg->getString();
        const uint16_t value = msg->getU16();
        // The order within the tuple is the order in which scripts receive an entry's values,
        // which here equals the wire order.
        entries.emplace_back(time, flag, std::move(text), value);
    }
    g_lua.callGlobalField(ScriptTable, "onRewardHistory", entries);
}

void ProtocolGame::parseBlessDialog(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<Blessing> blessings;
    for (int i = 0; i < count; ++i)
        blessings.push_back(readRecord<Blessing>(*msg));
    // The names stand in wire order, and values[i] belongs to SingleValues[i]: the first byte read
    // becomes "premium", the last "aol". Adding or moving a name changes both the number of bytes
    // read and their meaning.
    static constexpr const char* SingleValues[] = {"premium",      "promotion",  "pvpMinXpLoss",
                                                   "pvpMaxXpLoss", "pveExpLoss", "equipPvpLoss",
                                                   "equipPveLoss", "skull",      "aol"};
    uint8_t values[std::size(SingleValues)];
    for (uint8_t& value : values)
        value = msg->getU8();
    const uint8_t logCount = msg->getU8();
    std::vector<BlessingLog> logs;
    for (int i = 0; i < logCount; ++i)
        logs.push_back(readRecord<BlessingLog>(*msg));

    g_lua.callGlobalField(ScriptTable, "onUpdateBlessDialog", Pushed{[&] {
                              // Twelve fields: the total, the two lists and the nine single
                              // values.
                              g_lua.createTable(0, 12);
                              // The total is the count byte that drove the loop, so it equals the
                              // length of "blesses".
                              setField("totalBless", count);
                              recordpush_detail::pushValue(blessings);
                              g_lua.setField("blesses");
                              for (size_t i = 0; i < std::size(SingleValues); ++i)
                                  setField(SingleValues[i], values[i]);
                              recordpush_detail::pushValue(logs);
                              g_lua.setField("logs");
                          }});
}

void ProtocolGame::parseDailyRewardCollectionState(const InputMessagePtr& msg)
{
    const uint8_t state = msg->getU8();
    // The single byte is passed on as it came, with no check of its range, so handlers must cope
    // with any value.
    g_lua.callGlobalField("g_game", "onDailyRewardCollectionState", state);
}
