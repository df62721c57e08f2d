// Single changes the server reports without a reader of their own: one field of a known creature,
// one tile, and the local player's states, inventory slot, walk, open PvP situations and resource
// balances.
#include "game/session/ProtocolGame.h"

#include "game/assets/Light.h"
#include "game/base/Position.h"
#include "game/map/Map.h"
#include "game/session/Game.h"
#include "game/world/Creature.h"
#include "game/world/LocalPlayer.h"

#include "engine/core/Logger.h"
#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <string_view>

namespace {

using Feature = Qmr::GameFeature;

} // namespace

// Both fields are read before the lookup because the message is consumed in sequence: returning
// before the effect id is taken would leave its two bytes to be parsed as whatever comes next. The
// other creature handlers below keep this order, and an id that yields no creature changes
// nothing.
void ProtocolGame::parseDetachEffect(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t effectId = msg->getU16();
    if (const CreaturePtr creature = findCreature(id, "ProtocolGame::parseDetachEffect"))
        creature->detachEffectById(effectId);
}

void ProtocolGame::parseCreatureTyping(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool typing = msg->getU8() != 0;
    if (const CreaturePtr creature = findCreature(id, "ProtocolGame::parseCreatureTyping"))
        creature->setTyping(typing);
}

void ProtocolGame::parseCreatureHealth(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t percent = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "ProtocolGame::parseCreatureHealth"))
        creature->setHealthPercent(percent);
}

void ProtocolGame::parseCreatureLight(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t intensity = msg->getU8();
    const uint8_t color = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "ProtocolGame::parseCreatureLight"))
        creature->setLight(Light(intensity, color));
}

void ProtocolGame::parseCreatureUnpass(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool unpassable = msg->getU8() != 0;
    // The wire flag says the creature blocks, while the setter takes the opposite sense, so a byte
    // of 1 becomes setPassable(false).
    if (const CreaturePtr creature = findCreature(id, "ProtocolGame::parseCreatureUnpass"))
        creature->setPassable(!unpassable);
}

void ProtocolGame::parseUpdateTile(const InputMessagePtr& msg)
{
    // The position has to be taken first, since the tile description is read from the same message
    // right after it.
    const Position position = getPosition(msg);
    setTileDescription(msg, position);
}

void ProtocolGame::parseTileAddThing(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    // The stack position byte is present only with this feature and sits between the position and
    // the thing. A byte gives 0 to 255, so -1 in the signed 16-bit variable cannot be confused
    // with a position that was sent.
    const int16_t stackPos = g_game.getFeature(Feature::AddThingStackpos) ? msg->getU8() : -1;
    const ThingPtr thing = getThing(msg);
    addThing(thing, position, stackPos);
}

void ProtocolGame::parseEmptyInventorySlot(const InputMessagePtr& msg)
{
    const auto slot = static_cast<Qmr::InventorySlot>(msg->getU8());
    // A null item is what empties the slot.
    if (const LocalPlayerPtr player = g_game.getLocalPlayer())
        player->setInventoryItem(slot, nullptr);
}

void ProtocolGame::parsePlayerStates(const InputMessagePtr& msg)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    uint64_t states = 0;
    // The width of the state mask depends on the protocol: version 1405 and up reads eight bytes,
    // 1300 reads four, and below 1281 the feature picks two or one. Newer versions must be tested
    // first, as 1405 also satisfies the 1281 check.
    if (clientVersion >= 1405)
        states = msg->getU64();
    else if (clientVersion >= 1281)
        states = msg->getU32();
    else if (g_game.getFeature(Feature::StatesMessageU16))
        states = msg->getU16();
    else
        states = msg->getU8();
    // The value is discarded, but the byte must still be consumed to keep the read position right.
    if (clientVersion >= 1281 && g_game.getFeature(Feature::PlayerStatesExtraByte))
        msg->getU8();
    if (m_localPlayer)
        m_localPlayer->setStates(states);
}

void ProtocolGame::parseCancelTarget(const InputMessagePtr& msg)
{
    const bool sequenced = g_game.getFeature(Feature::AttackSequenceNumber);
    const uint32_t sequence = sequenced ? msg->getU32() : 0;
    const CreaturePtr attacked = g_game.getAttackingCreature();
    if (!attacked || attacked->isRemoved())
        return;
    // A cancel numbered for another attack is ignored: with the current sequence at 7, a message
    // carrying 5 leaves the target alone, while 7 or 0 cancels it. Without the feature, no number
    // is compared.
    if (sequenced && sequence != 0 && sequence != g_game.getSequence())
        return;
    g_game.cancelAttack();
}

void ProtocolGame::parseCancelWalk(const InputMessagePtr& msg)
{
    const auto direction = static_cast<Qmr::Direction>(msg->getU8());
    if (const LocalPlayerPtr player = g_game.getLocalPlayer())
        player->cancelWalk(direction);
}

void ProtocolGame::parseWalkWait(const InputMessagePtr& msg)
{
    const uint16_t milliseconds = msg->getU16();
    if (m_localPlayer)
        m_localPlayer->lockWalk(milliseconds);
}

void ProtocolGame::parseOpenPvpSituations(const InputMessagePtr& msg)
{
    const uint8_t situations = msg->getU8();
    // An unchanged value stops here, so scripts are notified only of real changes.
    if (!g_game.canPerformGameAction() || situations == g_game.getOpenPvpSituations())
        return;
    // Stored before the Lua callback runs, so a handler that queries the game already finds the
    // new value.
    g_game.setOpenPvpSituations(situations);
    g_lua.callGlobalField("g_game", "onOpenPvpSituationsChange", situations);
}

void ProtocolGame::parseResourceBalance(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    // Types 30 to 33 carry a four-byte balance and the rest eight, so type 31 reads four bytes and
    // type 34 reads eight.
    const uint64_t balance = type >= 30 && type <= 33 ? msg->getU32() : msg->getU64();
    if (m_localPlayer)
        m_localPlayer->setResourceBalance(static_cast<Qmr::ResourceTypes_t>(type), balance);
}
