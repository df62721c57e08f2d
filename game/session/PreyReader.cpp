// The prey slots and the reroll prices. The client keeps no prey state: each slot message goes to
// the script event of its state, and an unknown state leaves the rest of the packet to the dispatch.
#include "game/session/ProtocolGame.h"

#include "game/assets/AssetLuaValues.h"
#include "game/session/FeatureRecords.h"
#include "game/session/Game.h"

#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <string>
#include <vector>

namespace {

constexpr const char* ScriptTable = "g_game";
// From this client version the closing value of a slot is a u32 followed by a byte.
constexpr uint16_t WideClosingVersion = 1150;
// Above this protocol version the price message carries the wildcard and selection prices.
constexpr uint16_t LastShortPriceVersion = 1229;

// The numbers are the wire values: parsePreyData casts the state byte straight to this type, so
// renumbering an entry changes which layout is read for it.
enum class PreyState : uint8_t
{
    Locked = 0,
    Inactive = 1,
    Active = 2,
    Selection = 3,
    SelectionChangeMonster = 4,
    ListSelection = 5,
    WildcardSelection = 6,
};

// The two fields every slot layout ends with; below 1150 the byte is not on the wire and stays 0.
struct Closing
{
    uint32_t value = 0;
    uint8_t byte = 0;
};

// Call this only after every other field of the slot has been read, since it takes the bytes at
// the current read position. Client version 1149 consumes two bytes here, version 1150 five.
Closing readClosing(InputMessage& msg)
{
    Closing closing;
    if (g_game.getClientVersion() < WideClosingVersion) {
        closing.value = msg.getU16();
    } else {
        closing.value = msg.getU32();
        closing.byte = msg.getU8();
    }
    return closing;
}

// Reads a u16 count and then that many u16 ids, so a count of 3 takes 8 bytes in all. A count of 0
// gives an empty list.
std::vector<uint16_t> readIds(InputMessage& msg)
{
    const uint16_t count = msg.getU16();
    std::vector<uint16_t> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(msg.getU16());
    return ids;
}

// The monsters as the scripts take them: two parallel arrays.
struct MonsterLists
{
    std::vector<std::string> names;
    std::vector<Outfit> outfits;
};

// Index i of both arrays describes the same monster, so names and outfits must be pushed together
// and in wire order.
MonsterLists splitMonsters(const std::vector<PreyMonster>& monsters)
{
    MonsterLists lists;
    for (const PreyMonster& monster : monsters) {
        lists.names.push_back(monster.name);
        lists.outfits.push_back(monster.outfit);
    }
    return lists;
}

} // namespace

PreyMonster ProtocolGame::getPreyMonster(const InputMessagePtr& msg)
{
    PreyMonster monster;
    monster.name = msg->getString();
    // The false leaves the mount out of the read. Asking for it would consume bytes of the next
    // monster or of the closing value.
    monster.outfit = ProtocolGame::getOutfit(msg, false);
    return monster;
}

std::vector<PreyMonster> ProtocolGame::getPreyMonsters(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<PreyMonster> monsters;
    // The count is a single byte, so this reserves room for at most 255 monsters.
    monsters.reserve(count);
    for (int i = 0; i < count; ++i)
        monsters.push_back(getPreyMonster(msg));
    return monsters;
}

// Each case reads its fields into locals in wire order and raises its event last. Reads placed
// directly in the call's arguments could run in any order, as C++ leaves that order open. A read
// that throws skips the event, so scripts see no half-read slot. A Locked message takes 5 bytes at
// client version 1149 (slot, state, lock, u16) and 8 at 1150.
void ProtocolGame::parsePreyData(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    const uint8_t state = msg->getU8();
    // The enum has a fixed uint8_t base, so casting an unlisted byte such as 7 is well defined and
    // lands in the default case.
    switch (static_cast<PreyState>(state)) {
    case PreyState::Locked: {
        const uint8_t lock = msg->getU8();
        const Closing closing = readClosing(*msg);
        g_lua.callGlobalField(ScriptTable, "onPreyLocked", slot, lock, closing.value, closing.byte);
        break;
    }
    case PreyState::Inactive: {
        const Closing closing = readClosing(*msg);
        g_lua.callGlobalField(ScriptTable, "onPreyInactive", slot, closing.value, closing.byte);
        break;
    }
    case PreyState::Active: {
        const PreyMonster monster = getPreyMonster(msg);
        const uint8_t firstByte = msg->getU8();
        const uint16_t firstNumber = msg->getU16();
        const uint8_t secondByte = msg->getU8();
        const uint16_t secondNumber = msg->getU16();
        const Closing closing = readClosing(*msg);
        // The scripts receive a constant 0 between the closing value and its byte. Arguments are
        // matched by position, so dropping it would shift the byte into the wrong parameter.
        g_lua.callGlobalField(ScriptTable, "onPreyActive", slot, monster.name, monster.outfit, firstByte, firstNumber,
                              secondByte, secondNumber, closing.value, 0, closing.byte);
        break;
    }
    case PreyState::Selection: {
        const MonsterLists monsters = splitMonsters(getPreyMonsters(msg));
        const Closing closing = readClosing(*msg);
        g_lua.callGlobalField(ScriptTable, "onPreySelection", slot, monsters.names, monsters.outfits, closing.value,
                              closing.byte);
        break;
    }
    // On the wire the three numbers come before the monsters, but the event passes them after the
    // two arrays.
    case PreyState::SelectionChangeMonster: {
        const uint8_t firstByte = msg->getU8();
        const uint16_t firstNumber = msg->getU16();
        const uint8_t secondByte = msg->getU8();
        const MonsterLists monsters = splitMonsters(getPreyMonsters(msg));
        const Closing closing = readClosing(*msg);
        g_lua.callGlobalField(ScriptTable, "onPreySelectionChangeMonster", slot, monsters.names, monsters.outfits,
                              firstByte, firstNumber, secondByte, closing.value, closing.byte);
        break;
    }
    case PreyState::ListSelection: {
        const std::vector<uint16_t> ids = readIds(*msg);
        const Closing closing = readClosing(*msg);
        g_lua.callGlobalField(ScriptTable, "onPreyListSelection", slot, ids, closing.value, closing.byte);
        break;
    }
    case PreyState::WildcardSelection: {
        // These four bytes (u8, u16, u8) are not passed to the scripts, yet they must be consumed
        // or the id count below would be read from the wrong place.
        msg->getU8();
        msg->getU16();
        msg->getU8();
        const std::vector<uint16_t> ids = readIds(*msg);
        const Closing closing = readClosing(*msg);
        g_lua.callGlobalField(ScriptTable, "onPreyWildcardSelection", slot, ids, closing.value, closing.byte);
        break;
    }
    default:
        // No layout: the dispatch reads the next opcode from here.
        break;
    }
}

// The message is 4 bytes up to protocol version 1229 and 16 above it. The test uses the protocol
// version, whereas readClosing uses the client version.
void ProtocolGame::parsePreyRerollPrice(const InputMessagePtr& msg)
{
    const uint32_t price = msg->getU32();
    // These stay 0 for the short message, so the event has the same three arguments in both
    // layouts.
    uint8_t firstPrice = 0;
    uint8_t secondPrice = 0;
    if (g_game.getProtocolVersion() > LastShortPriceVersion) {
        firstPrice = msg->getU8();
        secondPrice = msg->getU8();
        // The last ten bytes are read only to bring the read position to the end of the message;
        // the scripts do not get them.
        msg->getU32();
        msg->getU32();
        msg->getU8();
        msg->getU8();
    }
    g_lua.callGlobalField(ScriptTable, "onPreyRerollPrice", price, firstPrice, secondPrice);
}

void ProtocolGame::parsePreyFreeRerolls(const InputMessagePtr& msg)
{
    // With this feature on, the message is a single u32 that is stepped over and no event is
    // raised. Otherwise it is a slot byte and a u16, which go to the scripts.
    if (g_game.getFeature(Qmr::GameFeature::PreyRerollsU32)) {
        msg->getU32();
        return;
    }
    const uint8_t slot = msg->getU8();
    const uint16_t value = msg->getU16();
    g_lua.callGlobalField("g_game", "onPreyFreeRerolls", slot, value);
}

void ProtocolGame::parsePreyTimeLeft(const InputMessagePtr& msg)
{
    // The slot byte comes first on the wire, and both values reach the scripts unchanged, with
    // nothing kept here.
    const uint8_t slot = msg->getU8();
    const uint16_t timeLeft = msg->getU16();
    g_lua.callGlobalField("g_game", "onPreyTimeLeft", slot, timeLeft);
}
