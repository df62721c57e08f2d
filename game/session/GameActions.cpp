// The player's actions on the world: the requests of Game that ask the server to walk, fight, move,
// use and open things, and change the outfit.
#include "game/session/Game.h"

#include "game/assets/AssetLuaValues.h"
#include "game/base/Position.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/session/ProtocolGame.h"
#include "game/world/Container.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"

#include "engine/core/Logger.h"
#include "engine/script/LuaEvents.h"

#include <algorithm>
#include <utility>

namespace {

// The global Lua table whose fields serve as event handlers. A handler runs inside the request
// that calls it and may end the session before the call returns, so code that sends after an event
// fetches the protocol object again.
constexpr std::string_view ScriptTable = "g_game";

// Up to this protocol version the attack and follow sequence is a counter.
constexpr uint16_t LastCountedSequenceVersion = 962;
// Above this protocol version a creature looked at in the battle list is named by its id.
constexpr uint16_t LastPositionalBattleListLookVersion = 960;
// The position a container's parent is asked for with.
constexpr uint8_t ParentContainerZ = 254;

// A used item without a place is sent as the first equipment position.
Position usedPosition(const Position& position)
{
    // Any real position passes through unchanged. The result goes both into the message and into
    // the script event, so the two agree.
    return position == Position() ? Position(65535, 0, 0) : position;
}

uint8_t stackPosOf(const ThingPtr& thing)
{
    // -1 (no stack position) goes out as 255.
    return static_cast<uint8_t>(thing->getStackPos());
}

// The tier form of the equip message needs the feature and a classified item type.
bool equipsByTier(const ThingType* type, bool tierFeature)
{
    // The order of the tests matters: equipItemId passes a null type when the feature is off, so
    // the type is read last.
    return tierFeature && type && type->getClassification() != 0;
}

} // namespace

// Asks for less than gameActionMessages: a protocol object is enough, whatever
// canPerformGameAction says. It suits the tail of a request that has already passed its checks and
// then run an event. The pointer is borrowed and may be null, so fetch it anew after an event
// instead of keeping it.
ProtocolGame* Game::sessionMessages() const
{
    return m_protocolGame.get();
}

ProtocolGame* Game::gameActionMessages() const
{
    return canPerformGameAction() ? m_protocolGame.get() : nullptr;
}

uint16_t Game::thingId(const ThingPtr& thing)
{
    // Creatures share one fixed id here, so a message built with it tells them apart by position
    // and stack position.
    return thing->isCreature() ? CreatureThingId : static_cast<uint16_t>(thing->getId());
}

// The onWalk event runs before the step is sent, onForceWalk after it. True means that the checks
// at the start passed; if the onWalk handler ends the session, forceWalk sends nothing and the
// result is still true.
bool Game::walk(Qmr::Direction direction)
{
    // A value beyond the eight directions sends no step either.
    if (!canPerformGameAction() || direction > Qmr::Direction::NorthWest)
        return false;
    g_lua.callGlobalField(ScriptTable, "onWalk", direction);
    forceWalk(direction);
    return true;
}

void Game::forceWalk(Qmr::Direction direction)
{
    // Checks the session itself, because walk has just run an event. The direction is not checked
    // here, so a direct caller must pass one of the eight.
    ProtocolGame* messages = gameActionMessages();
    if (!messages)
        return;
    messages->sendWalk(direction);
    g_lua.callGlobalField(ScriptTable, "onForceWalk", direction);
}

void Game::autoWalk(const std::vector<Qmr::Direction>& directions, const Position& start)
{
    if (!canPerformGameAction() || directions.empty())
        return;
    // A path that is too long is refused whole, not cut to the limit, so no part of it is walked.
    if (directions.size() > MaxAutoWalkSteps) {
        g_logger.error(AutoWalkPathTooGreat);
        return;
    }
    // This own reference keeps the player usable through the events below, even if one of them
    // clears the member.
    const LocalPlayerPtr player = m_localPlayer;
    // The cancel's event may end the session.
    if (isFollowing())
        cancelFollow();
    if (!canPerformGameAction())
        return;

    const Qmr::Direction first = directions.front();
    const TilePtr& tile = g_map.getTile(start.translatedToDirection(first));
    const auto& preWalks = player->getPreWalks();
    // The first step is shown ahead of the server's answer only if it continues the steps already
    // shown: the last of them must end at the start of this path. The emptiness test has to come
    // before back(), which is undefined on an empty list.
    if (tile && !preWalks.empty() && preWalks.back() == start && tile->isWalkable(false) && !player->isWalking() &&
        player->canWalk(true))
        player->preWalk(first);

    g_lua.callGlobalField(ScriptTable, "onAutoWalk", player, directions);

    // The event may have ended the session.
    if (ProtocolGame* messages = sessionMessages())
        messages->sendAutoWalk(directions);
}

void Game::turn(Qmr::Direction direction)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendTurn(direction);
}

void Game::stop()
{
    if (!canPerformGameAction())
        return;
    // Only following ends here; an attack target is kept. The cancel may run an event, so the
    // protocol object is fetched after it.
    if (isFollowing())
        cancelFollow();
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendStop();
}

// Call this once per request, since in the counted form each call moves the counter. At version
// 962 a stored 7 gives 8, for a cancel as well. At 963 a creature with id 1000 gives 1000, and a
// following cancel, with no creature, gives 1000 again.
uint32_t Game::nextSequence(const CreaturePtr& creature)
{
    if (m_protocolVersion <= LastCountedSequenceVersion)
        return ++m_sequence;
    if (creature)
        m_sequence = creature->getId();
    return m_sequence;
}

void Game::attack(CreaturePtr creature)
{
    if (!canPerformGameAction() || creature == m_localPlayer)
        return;
    const LocalPlayerPtr player = m_localPlayer;
    // Asking for the current target again turns the attack off: the first call for a creature
    // sends its id, the second sends 0. A null creature also ends up here as a cancel, and its
    // message goes out even when there was no target to clear.
    if (creature == m_attackingCreature)
        creature = nullptr;
    // A new target ends following, so the two do not run together. Clearing the attack leaves
    // following as it is.
    if (creature && isFollowing())
        cancelFollow();
    // The cancel may run an event that ends the session, so the check is repeated before any state
    // changes.
    if (!canPerformGameAction())
        return;
    setAttackingCreature(creature);
    player->stopAutoWalk();

    const uint32_t sequence = nextSequence(creature);
    // The change's event may have ended the session.
    if (ProtocolGame* messages = sessionMessages())
        messages->sendAttack(creature ? creature->getId() : 0, sequence);
}

void Game::follow(CreaturePtr creature)
{
    if (!canPerformGameAction() || creature == m_localPlayer)
        return;
    const LocalPlayerPtr player = m_localPlayer;
    // Works as a toggle, like attack: following the same creature again becomes a cancel and sends
    // id 0.
    if (creature == m_followingCreature)
        creature = nullptr;
    if (creature && isAttacking())
        cancelAttack();
    if (!canPerformGameAction())
        return;
    if (creature != m_followingCreature) {
        // The member is changed before the event, so a handler that asks isFollowing sees the new
        // state, while the local copy keeps the old creature alive for the call.
        const CreaturePtr previous = std::exchange(m_followingCreature, creature);
        g_lua.callGlobalField(ScriptTable, "onFollowingCreatureChange", creature, previous);
    }
    player->stopAutoWalk();

    const uint32_t sequence = nextSequence(creature);
    if (ProtocolGame* messages = sessionMessages())
        messages->sendFollow(creature ? creature->getId() : 0, sequence);
}

void Game::cancelAttackAndFollow()
{
    if (!canPerformGameAction())
        return;
    const LocalPlayerPtr player = m_localPlayer;
    // Both targets are cleared locally first, with a change event for each one that was active,
    // and then a single message covers both. No sequence number is used up.
    if (isFollowing()) {
        const CreaturePtr previous = std::exchange(m_followingCreature, nullptr);
        g_lua.callGlobalField(ScriptTable, "onFollowingCreatureChange", CreaturePtr(), previous);
    }
    if (isAttacking())
        setAttackingCreature(nullptr);
    player->stopAutoWalk();
    if (ProtocolGame* messages = sessionMessages())
        messages->sendCancelAttackAndFollow();
    // Runs even if neither target was set, or if one of the events above ended the session.
    g_lua.callGlobalField(ScriptTable, "onCancelAttackAndFollow");
}

void Game::setAttackingCreature(const CreaturePtr& creature)
{
    if (creature == m_attackingCreature)
        return;
    // The new target is stored before the event, so a handler that starts another request works on
    // the current state.
    const CreaturePtr previous = std::exchange(m_attackingCreature, creature);
    g_lua.callGlobalField(ScriptTable, "onAttackingCreatureChange", creature, previous);
}

bool Game::isAttacking() const
{
    // A creature removed from the world no longer counts as a target, even while the pointer to it
    // is still held.
    return m_attackingCreature && !m_attackingCreature->isRemoved();
}

bool Game::isFollowing() const
{
    return m_followingCreature && !m_followingCreature->isRemoved();
}

// The message carries all four modes together, so a change to one resends the other three as
// stored. A setter must therefore store its new value before calling this.
void Game::sendFightModes()
{
    if (ProtocolGame* messages = sessionMessages())
        messages->sendChangeFightModes(static_cast<uint8_t>(m_fightMode), static_cast<uint8_t>(m_chaseMode),
                                       m_safeFight, static_cast<uint8_t>(m_pvpMode));
}

void Game::setFightMode(Qmr::FightModes mode)
{
    // Setting the mode that is already active sends no message and runs no event, so a handler may
    // set it again without causing a loop.
    if (!canPerformGameAction() || mode == m_fightMode)
        return;
    m_fightMode = mode;
    sendFightModes();
    g_lua.callGlobalField(ScriptTable, "onFightModeChange", mode);
}

void Game::setChaseMode(Qmr::ChaseModes mode)
{
    if (!canPerformGameAction() || mode == m_chaseMode)
        return;
    m_chaseMode = mode;
    sendFightModes();
    g_lua.callGlobalField(ScriptTable, "onChaseModeChange", mode);
}

void Game::setSafeFight(bool on)
{
    if (!canPerformGameAction() || on == m_safeFight)
        return;
    m_safeFight = on;
    sendFightModes();
    g_lua.callGlobalField(ScriptTable, "onSafeFightChange", on);
}

void Game::setPVPMode(Qmr::PVPModes mode)
{
    // Without the feature the stored mode stays as it was, and that value is what sendFightModes
    // keeps passing on.
    if (!canPerformGameAction() || !getFeature(Qmr::GameFeature::PvpModeByte) || mode == m_pvpMode)
        return;
    m_pvpMode = mode;
    sendFightModes();
    g_lua.callGlobalField(ScriptTable, "onPVPModeChange", mode);
}

void Game::look(const ThingPtr& thing, bool isBattleList)
{
    if (!canPerformGameAction() || !thing)
        return;
    // The member is used directly from here on, as in the other requests that send before running
    // an event; canPerformGameAction is the guard for that.
    ProtocolGame& messages = *m_protocolGame;
    if (thing->isCreature() && isBattleList && m_protocolVersion > LastPositionalBattleListLookVersion)
        messages.sendLookInBattleList(thing->getId());
    else
        messages.sendLook(thing->getPosition(), thingId(thing), stackPosOf(thing));
}

void Game::move(const ThingPtr& thing, const Position& to, int count)
{
    if (!canPerformGameAction() || !thing)
        return;
    const Position from = thing->getPosition();
    if (from == to)
        return;
    // A count of zero or less goes out as 1. The value must fit in 16 bits.
    const auto sentCount = static_cast<uint16_t>(std::max(count, 1));
    m_protocolGame->sendMove(from, thingId(thing), stackPosOf(thing), to, sentCount);
}

void Game::moveToParentContainer(const ThingPtr& thing, int count)
{
    // Stricter than move: a count of zero or less is refused here instead of being raised to 1.
    if (!canPerformGameAction() || !thing || count <= 0)
        return;
    Position parent = thing->getPosition();
    // Only z is replaced; x and y still tell where the thing lies. For example, (65535, 64, 3)
    // becomes (65535, 64, 254).
    parent.z = ParentContainerZ;
    move(thing, parent, count);
}

void Game::rotate(const ThingPtr& thing)
{
    if (!canPerformGameAction() || !thing)
        return;
    m_protocolGame->sendRotate(thing->getPosition(), static_cast<uint16_t>(thing->getId()), stackPosOf(thing));
}

void Game::wrap(const ThingPtr& thing)
{
    if (!canPerformGameAction() || !thing)
        return;
    m_protocolGame->sendWrap(thing->getPosition(), static_cast<uint16_t>(thing->getId()), stackPosOf(thing));
}

void Game::use(const ThingPtr& thing)
{
    if (!canPerformGameAction() || !thing)
        return;
    const Position position = usedPosition(thing->getPosition());
    const auto itemId = static_cast<uint16_t>(thing->getId());
    const uint8_t stackPos = stackPosOf(thing);
    // A free container id goes along with each use, in the same message that open sends, so an
    // item that opens as a container has an id to take.
    m_protocolGame->sendUseItem(position, itemId, stackPos, static_cast<uint8_t>(findEmptyContainerId()));
    g_lua.callGlobalField(ScriptTable, "onUse", position, itemId, stackPos, 0);
}

void Game::useInventoryItem(uint16_t itemId)
{
    // Valid ids run from 1 to one below the number of item types; with 5000 types, 4999 passes and
    // 5000 is refused.
    if (!canPerformGameAction() || itemId == 0 || itemId >= g_things.getThingTypes(ThingCategory::Item).size())
        return;
    const Position position(65535, 0, 0);
    m_protocolGame->sendUseItem(position, itemId, 0, 0);
    g_lua.callGlobalField(ScriptTable, "onUse", position, itemId, 0, 0);
}

void Game::useWith(const ItemPtr& item, const ThingPtr& target)
{
    if (!canPerformGameAction() || !item || !target)
        return;
    const Position position = usedPosition(item->getPosition());
    const auto itemId = static_cast<uint16_t>(item->getId());
    const uint8_t stackPos = stackPosOf(item);
    // A creature is named by its own id alone; any other target needs position, id and stack
    // position.
    if (target->isCreature())
        m_protocolGame->sendUseOnCreature(position, itemId, stackPos, target->getId());
    else
        m_protocolGame->sendUseItemWith(position, itemId, stackPos, target->getPosition(),
                                        static_cast<uint16_t>(target->getId()), stackPosOf(target));
    // Here the target comes before the stack position, unlike the argument order of onUse.
    g_lua.callGlobalField(ScriptTable, "onUseWith", position, itemId, target, stackPos);
}

void Game::useInventoryItemWith(uint16_t itemId, const ThingPtr& target)
{
    if (!canPerformGameAction() || !target)
        return;
    const Position position(65535, 0, 0);
    if (target->isCreature())
        m_protocolGame->sendUseOnCreature(position, itemId, 0, target->getId());
    else
        m_protocolGame->sendUseItemWith(position, itemId, 0, target->getPosition(),
                                        static_cast<uint16_t>(target->getId()), stackPosOf(target));
    g_lua.callGlobalField(ScriptTable, "onUseWith", position, itemId, target, 0);
}

void Game::equipItem(const ItemPtr& item)
{
    if (!canPerformGameAction() || !item)
        return;
    const auto itemId = static_cast<uint16_t>(item->getId());
    if (equipsByTier(item->getThingType(), getFeature(Qmr::GameFeature::ItemTierByte)))
        m_protocolGame->sendEquipItemWithTier(itemId, item->getTier());
    else
        m_protocolGame->sendEquipItemWithCountOrSubType(itemId, item->getCountOrSubType());
}

// The meaning of value depends on the item type. With the tier feature on, a value of 2 is sent as
// tier 2 for a classified item, and as count or subtype 2 for an unclassified one.
void Game::equipItemId(uint16_t itemId, uint8_t value)
{
    if (!canPerformGameAction())
        return;
    // The type is looked up only where the tier form is possible.
    const bool tierFeature = getFeature(Qmr::GameFeature::ItemTierByte);
    const ThingType* type = tierFeature ? g_things.getRawThingType(itemId, ThingCategory::Item) : nullptr;
    if (equipsByTier(type, tierFeature))
        m_protocolGame->sendEquipItemWithTier(itemId, value);
    else
        m_protocolGame->sendEquipItemWithCountOrSubType(itemId, value);
}

void Game::requestItemInfo(const ItemPtr& item, uint8_t index)
{
    if (!canPerformGameAction() || !item)
        return;
    m_protocolGame->sendRequestItemInfo(static_cast<uint8_t>(item->getSubType()), static_cast<uint16_t>(item->getId()),
                                        index);
}

void Game::browseField(const Position& position)
{
    if (!canPerformGameAction() || !getFeature(Qmr::GameFeature::BrowseFieldRequest))
        return;
    m_protocolGame->sendBrowseField(position);
}

void Game::sendGmTeleport(const Position& position)
{
    if (!canPerformGameAction())
        return;
    m_protocolGame->sendGmTeleport(position);
}

int Game::open(const ItemPtr& item, const ContainerPtr& previousContainer)
{
    if (!canPerformGameAction() || !item)
        return -1;
    // Giving a previous container reuses its id; otherwise the lowest free one is taken. With 0
    // and 1 in use, the result is 2, or 1 if container 1 is passed in. The id is not reserved, so
    // a second call gets the same one until the container map changes. It says what was asked for,
    // not that the container opened.
    const int id = previousContainer ? previousContainer->getId() : findEmptyContainerId();
    m_protocolGame->sendUseItem(item->getPosition(), static_cast<uint16_t>(item->getId()), stackPosOf(item),
                                static_cast<uint8_t>(id));
    return id;
}

void Game::openParent(const ContainerPtr& container)
{
    if (!canPerformGameAction() || !container)
        return;
    m_protocolGame->sendOpenParentContainer(static_cast<uint8_t>(container->getId()));
}

void Game::close(const ContainerPtr& container)
{
    if (!canPerformGameAction() || !container)
        return;
    m_protocolGame->sendCloseContainer(static_cast<uint8_t>(container->getId()));
}

void Game::refreshContainer(const ContainerPtr& container)
{
    if (!canPerformGameAction() || !container)
        return;
    m_protocolGame->sendRefreshContainer(static_cast<uint8_t>(container->getId()));
}

void Game::seekInContainer(uint8_t containerId, uint16_t index)
{
    if (!canPerformGameAction() || !getFeature(Qmr::GameFeature::ContainerPages))
        return;
    m_protocolGame->sendSeekInContainer(containerId, index);
}

int Game::findEmptyContainerId() const
{
    const std::map<int, ContainerPtr>& containers = g_map.getContainers();
    int id = 0;
    // Finds the lowest id that is missing or holds a null container: with 0, 1 and 3 in use the
    // result is 2. The test against end must come before the entry is read.
    for (auto it = containers.find(id); it != containers.end() && it->second; it = containers.find(id))
        ++id;
    return id;
}

ItemPtr Game::findItemInContainers(uint32_t itemId, int subType, uint8_t tier) const
{
    for (const auto& [id, container] : g_map.getContainers()) {
        if (!container)
            continue;
        for (const ItemPtr& item : container->getItems()) {
            // The tier must match exactly, while a subtype of -1 accepts any. Containers are
            // searched in ascending id order and the first match is returned, or null if there is
            // none.
            if (item && item->getId() == itemId && item->getTier() == tier &&
                (subType == -1 || item->getSubType() == subType))
                return item;
        }
    }
    return nullptr;
}

void Game::requestOutfit()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestOutfit();
}

void Game::changeOutfit(const Outfit& outfit)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendChangeOutfit(outfit);
}

void Game::mount(bool mounted)
{
    if (!canPerformGameAction())
        return;
    // An unsupported mount request is logged, whereas browseField and seekInContainer return
    // silently when their feature is off.
    if (!getFeature(Qmr::GameFeature::OutfitMount)) {
        g_logger.error(MountNotSupported);
        return;
    }
    m_protocolGame->sendMountStatus(mounted);
}
