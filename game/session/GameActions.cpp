// The player's actions on the world: the requests of Game that ask the server to walk, fight, move,
// use and open things, and change the outfit.
#include "game/session/Game.h"

#include "game/assets/AssetLuaValues.h"
#include "game/assets/Outfit.h"
#include "game/assets/Position.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/session/ProtocolGame.h"
#include "game/world/Container.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"

#include "engine/core/Logger.h"
#include "engine/net/OutputMessage.h"
#include "engine/script/LuaEvents.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

constexpr std::string_view ScriptTable = "g_game";

constexpr uint8_t AutoWalkOpcode = 0x64;
constexpr uint8_t StopOpcode = 0x69;
constexpr uint8_t GmTeleportOpcode = 0x73;
constexpr uint8_t MoveOpcode = 0x78;
constexpr uint8_t RotateOpcode = 0x85;
constexpr uint8_t CloseContainerOpcode = 0x87;
constexpr uint8_t OpenParentOpcode = 0x88;
constexpr uint8_t WrapOpcode = 0x8B;
constexpr uint8_t LookOpcode = 0x8C;
constexpr uint8_t LookInBattleListOpcode = 0x8D;
constexpr uint8_t AttackOpcode = 0xA1;
constexpr uint8_t FollowOpcode = 0xA2;
constexpr uint8_t CancelAttackAndFollowOpcode = 0xBE;
constexpr uint8_t RefreshContainerOpcode = 0xCA;
constexpr uint8_t BrowseFieldOpcode = 0xCB;
constexpr uint8_t SeekInContainerOpcode = 0xCC;
constexpr uint8_t RequestOutfitOpcode = 0xD2;
constexpr uint8_t ChangeOutfitOpcode = 0xD3;
constexpr uint8_t MountOpcode = 0xD4;
constexpr uint8_t ItemInfoOpcode = 0xF3;

// Up to this protocol version the attack and follow sequence is a counter.
constexpr uint16_t LastCountedSequenceVersion = 962;
// Above this protocol version a creature looked at in the battle list is named by its id.
constexpr uint16_t LastPositionalBattleListLookVersion = 960;
// The position a container's parent is asked for with.
constexpr uint8_t ParentContainerZ = 254;

// The one-byte step messages, by direction (North .. NorthWest); 0 for none.
constexpr uint8_t WalkOpcodes[] = {0x65, 0x66, 0x67, 0x68, 0x6A, 0x6B, 0x6C, 0x6D};
constexpr uint8_t TurnOpcodes[] = {0x6F, 0x70, 0x71, 0x72, 0, 0, 0, 0};

uint8_t directionOpcode(const uint8_t (&opcodes)[8], Qmr::Direction direction)
{
    const auto index = static_cast<size_t>(direction);
    return index < std::size(opcodes) ? opcodes[index] : 0;
}

// An auto-walk step, counted counter-clockwise from east; 0 for a value that is no direction.
uint8_t stepCode(Qmr::Direction direction)
{
    switch (direction) {
    case Qmr::Direction::East:
        return 1;
    case Qmr::Direction::NorthEast:
        return 2;
    case Qmr::Direction::North:
        return 3;
    case Qmr::Direction::NorthWest:
        return 4;
    case Qmr::Direction::West:
        return 5;
    case Qmr::Direction::SouthWest:
        return 6;
    case Qmr::Direction::South:
        return 7;
    case Qmr::Direction::SouthEast:
        return 8;
    default:
        return 0;
    }
}

// A used item without a place is sent as the first equipment position.
Position usedPosition(const Position& position)
{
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
    return tierFeature && type && type->getClassification() != 0;
}

} // namespace

OutputMessagePtr Game::createMessage(uint8_t opcode)
{
    const auto message = std::make_shared<OutputMessage>();
    message->addU8(opcode);
    return message;
}

void Game::send(const OutputMessagePtr& message)
{
    // A script event raised on the way may have ended the session.
    if (m_protocolGame)
        m_protocolGame->send(message);
}

uint16_t Game::thingId(const ThingPtr& thing)
{
    return thing->isCreature() ? CreatureThingId : static_cast<uint16_t>(thing->getId());
}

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
    if (!canPerformGameAction())
        return;
    if (const uint8_t opcode = directionOpcode(WalkOpcodes, direction))
        send(createMessage(opcode));
    g_lua.callGlobalField(ScriptTable, "onForceWalk", direction);
}

void Game::autoWalk(const std::vector<Qmr::Direction>& directions, const Position& start)
{
    if (!canPerformGameAction() || directions.empty())
        return;
    if (directions.size() > MaxAutoWalkSteps) {
        g_logger.error(AutoWalkPathTooGreat);
        return;
    }
    const LocalPlayerPtr player = m_localPlayer;
    // The cancel's event may end the session.
    if (isFollowing())
        cancelFollow();
    if (!canPerformGameAction())
        return;

    const Qmr::Direction first = directions.front();
    const TilePtr& tile = g_map.getTile(start.translatedToDirection(first));
    const auto& preWalks = player->getPreWalks();
    if (tile && !preWalks.empty() && preWalks.back() == start && tile->isWalkable(false) && !player->isWalking() &&
        player->canWalk(true))
        player->preWalk(first);

    g_lua.callGlobalField(ScriptTable, "onAutoWalk", player, directions);

    const OutputMessagePtr message = createMessage(AutoWalkOpcode);
    message->addU8(static_cast<uint8_t>(directions.size()));
    for (const Qmr::Direction direction : directions)
        message->addU8(stepCode(direction));
    send(message);
}

void Game::turn(Qmr::Direction direction)
{
    if (!canPerformGameAction())
        return;
    if (const uint8_t opcode = directionOpcode(TurnOpcodes, direction))
        send(createMessage(opcode));
}

void Game::stop()
{
    if (!canPerformGameAction())
        return;
    if (isFollowing())
        cancelFollow();
    if (canPerformGameAction())
        send(createMessage(StopOpcode));
}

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
    if (creature == m_attackingCreature)
        creature = nullptr;
    if (creature && isFollowing())
        cancelFollow();
    if (!canPerformGameAction())
        return;
    setAttackingCreature(creature);
    player->stopAutoWalk();

    const uint32_t sequence = nextSequence(creature);
    const OutputMessagePtr message = createMessage(AttackOpcode);
    message->addU32(creature ? creature->getId() : 0);
    if (getFeature(Qmr::GameFeature::AttackSequenceNumber))
        message->addU32(sequence);
    send(message);
}

void Game::follow(CreaturePtr creature)
{
    if (!canPerformGameAction() || creature == m_localPlayer)
        return;
    const LocalPlayerPtr player = m_localPlayer;
    if (creature == m_followingCreature)
        creature = nullptr;
    if (creature && isAttacking())
        cancelAttack();
    if (!canPerformGameAction())
        return;
    if (creature != m_followingCreature) {
        const CreaturePtr previous = std::exchange(m_followingCreature, creature);
        g_lua.callGlobalField(ScriptTable, "onFollowingCreatureChange", creature, previous);
    }
    player->stopAutoWalk();

    const uint32_t sequence = nextSequence(creature);
    const OutputMessagePtr message = createMessage(FollowOpcode);
    message->addU32(creature ? creature->getId() : 0);
    if (getFeature(Qmr::GameFeature::AttackSequenceNumber))
        message->addU32(sequence);
    send(message);
}

void Game::cancelAttackAndFollow()
{
    if (!canPerformGameAction())
        return;
    const LocalPlayerPtr player = m_localPlayer;
    if (isFollowing()) {
        const CreaturePtr previous = std::exchange(m_followingCreature, nullptr);
        g_lua.callGlobalField(ScriptTable, "onFollowingCreatureChange", CreaturePtr(), previous);
    }
    if (isAttacking())
        setAttackingCreature(nullptr);
    player->stopAutoWalk();
    send(createMessage(CancelAttackAndFollowOpcode));
    g_lua.callGlobalField(ScriptTable, "onCancelAttackAndFollow");
}

void Game::setAttackingCreature(const CreaturePtr& creature)
{
    if (creature == m_attackingCreature)
        return;
    const CreaturePtr previous = std::exchange(m_attackingCreature, creature);
    g_lua.callGlobalField(ScriptTable, "onAttackingCreatureChange", creature, previous);
}

bool Game::isAttacking() const
{
    return m_attackingCreature && !m_attackingCreature->isRemoved();
}

bool Game::isFollowing() const
{
    return m_followingCreature && !m_followingCreature->isRemoved();
}

void Game::sendFightModes()
{
    if (m_protocolGame)
        m_protocolGame->sendChangeFightModes(static_cast<uint8_t>(m_fightMode), static_cast<uint8_t>(m_chaseMode),
                                             m_safeFight, static_cast<uint8_t>(m_pvpMode));
}

void Game::setFightMode(Qmr::FightModes mode)
{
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
    if (thing->isCreature() && isBattleList && m_protocolVersion > LastPositionalBattleListLookVersion) {
        const OutputMessagePtr message = createMessage(LookInBattleListOpcode);
        message->addU32(thing->getId());
        send(message);
        return;
    }
    const OutputMessagePtr message = createMessage(LookOpcode);
    ProtocolGame::addPosition(message, thing->getPosition());
    message->addU16(thingId(thing));
    message->addU8(stackPosOf(thing));
    send(message);
}

void Game::move(const ThingPtr& thing, const Position& to, int count)
{
    if (!canPerformGameAction() || !thing)
        return;
    const Position from = thing->getPosition();
    if (from == to)
        return;
    const auto sentCount = static_cast<uint16_t>(std::max(count, 1));
    const OutputMessagePtr message = createMessage(MoveOpcode);
    ProtocolGame::addPosition(message, from);
    message->addU16(thingId(thing));
    message->addU8(stackPosOf(thing));
    ProtocolGame::addPosition(message, to);
    if (getFeature(Qmr::GameFeature::ItemCountU16))
        message->addU16(sentCount);
    else
        message->addU8(static_cast<uint8_t>(sentCount));
    send(message);
}

void Game::moveToParentContainer(const ThingPtr& thing, int count)
{
    if (!canPerformGameAction() || !thing || count <= 0)
        return;
    Position parent = thing->getPosition();
    parent.z = ParentContainerZ;
    move(thing, parent, count);
}

void Game::rotate(const ThingPtr& thing)
{
    if (!canPerformGameAction() || !thing)
        return;
    const OutputMessagePtr message = createMessage(RotateOpcode);
    ProtocolGame::addPosition(message, thing->getPosition());
    message->addU16(static_cast<uint16_t>(thing->getId()));
    message->addU8(stackPosOf(thing));
    send(message);
}

void Game::wrap(const ThingPtr& thing)
{
    if (!canPerformGameAction() || !thing)
        return;
    const OutputMessagePtr message = createMessage(WrapOpcode);
    ProtocolGame::addPosition(message, thing->getPosition());
    message->addU16(static_cast<uint16_t>(thing->getId()));
    message->addU8(stackPosOf(thing));
    send(message);
}

void Game::use(const ThingPtr& thing)
{
    if (!canPerformGameAction() || !thing)
        return;
    const Position position = usedPosition(thing->getPosition());
    const auto itemId = static_cast<uint16_t>(thing->getId());
    const uint8_t stackPos = stackPosOf(thing);
    m_protocolGame->sendUseItem(position, itemId, stackPos, static_cast<uint8_t>(findEmptyContainerId()));
    g_lua.callGlobalField(ScriptTable, "onUse", position, itemId, stackPos, 0);
}

void Game::useInventoryItem(uint16_t itemId)
{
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
    if (target->isCreature())
        m_protocolGame->sendUseOnCreature(position, itemId, stackPos, target->getId());
    else
        m_protocolGame->sendUseItemWith(position, itemId, stackPos, target->getPosition(),
                                        static_cast<uint16_t>(target->getId()), stackPosOf(target));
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
    const OutputMessagePtr message = createMessage(ItemInfoOpcode);
    message->addU8(static_cast<uint8_t>(item->getSubType()));
    message->addU16(static_cast<uint16_t>(item->getId()));
    message->addU8(index);
    send(message);
}

void Game::browseField(const Position& position)
{
    if (!canPerformGameAction() || !getFeature(Qmr::GameFeature::BrowseFieldRequest))
        return;
    const OutputMessagePtr message = createMessage(BrowseFieldOpcode);
    ProtocolGame::addPosition(message, position);
    send(message);
}

void Game::sendGmTeleport(const Position& position)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(GmTeleportOpcode);
    ProtocolGame::addPosition(message, position);
    send(message);
}

int Game::open(const ItemPtr& item, const ContainerPtr& previousContainer)
{
    if (!canPerformGameAction() || !item)
        return -1;
    const int id = previousContainer ? previousContainer->getId() : findEmptyContainerId();
    m_protocolGame->sendUseItem(item->getPosition(), static_cast<uint16_t>(item->getId()), stackPosOf(item),
                                static_cast<uint8_t>(id));
    return id;
}

void Game::openParent(const ContainerPtr& container)
{
    if (!canPerformGameAction() || !container)
        return;
    const OutputMessagePtr message = createMessage(OpenParentOpcode);
    message->addU8(static_cast<uint8_t>(container->getId()));
    send(message);
}

void Game::close(const ContainerPtr& container)
{
    if (!canPerformGameAction() || !container)
        return;
    const OutputMessagePtr message = createMessage(CloseContainerOpcode);
    message->addU8(static_cast<uint8_t>(container->getId()));
    send(message);
}

void Game::refreshContainer(const ContainerPtr& container)
{
    if (!canPerformGameAction() || !container)
        return;
    const OutputMessagePtr message = createMessage(RefreshContainerOpcode);
    message->addU8(static_cast<uint8_t>(container->getId()));
    send(message);
}

void Game::seekInContainer(uint8_t containerId, uint16_t index)
{
    if (!canPerformGameAction() || !getFeature(Qmr::GameFeature::ContainerPages))
        return;
    const OutputMessagePtr message = createMessage(SeekInContainerOpcode);
    message->addU8(containerId);
    message->addU16(index);
    if (getFeature(Qmr::GameFeature::ContainerCategories))
        message->addU8(0);
    send(message);
}

int Game::findEmptyContainerId() const
{
    int id = 0;
    for (auto it = m_containers.find(id); it != m_containers.end() && it->second; it = m_containers.find(id))
        ++id;
    return id;
}

ItemPtr Game::findItemInContainers(uint32_t itemId, int subType, uint8_t tier) const
{
    for (const auto& [id, container] : m_containers) {
        if (!container)
            continue;
        for (const ItemPtr& item : container->getItems()) {
            if (item && item->getId() == itemId && item->getTier() == tier &&
                (subType == -1 || item->getSubType() == subType))
                return item;
        }
    }
    return nullptr;
}

void Game::requestOutfit()
{
    if (!canPerformGameAction())
        return;
    send(createMessage(RequestOutfitOpcode));
}

void Game::changeOutfit(const Outfit& outfit)
{
    if (!canPerformGameAction())
        return;
    const bool above1280 = m_clientVersion > 1280;
    const bool familiars = getFeature(Qmr::GameFeature::Familiars);
    const OutputMessagePtr message = createMessage(ChangeOutfitOpcode);
    if (above1280)
        message->addU8(0);
    if (getFeature(Qmr::GameFeature::OutfitLookTypeU16))
        message->addU16(outfit.getType());
    else
        message->addU8(static_cast<uint8_t>(outfit.getType()));
    message->addU8(outfit.getHead());
    message->addU8(outfit.getBody());
    message->addU8(outfit.getLegs());
    message->addU8(outfit.getFeet());
    if (getFeature(Qmr::GameFeature::OutfitAddonsByte))
        message->addU8(outfit.getAddons());

    // Servers up to 1280 carry the mount and the familiar side by side; newer ones put the mounted
    // flag and padding between them.
    bool mountedAndFamiliar = true;
    if (getFeature(Qmr::GameFeature::OutfitMount)) {
        message->addU16(outfit.getMount());
        if (above1280) {
            for (int i = 0; i < 4; ++i)
                message->addU8(0);
        } else {
            if (familiars)
                message->addU16(outfit.getFamiliar());
            mountedAndFamiliar = false;
        }
    }
    if (mountedAndFamiliar) {
        if (m_clientVersion > 1333)
            message->addU8(outfit.getMount() != 0 ? 1 : 0);
        if (familiars) {
            message->addU16(outfit.getFamiliar());
            if (above1280)
                message->addU8(0);
        }
    }
    if (getFeature(Qmr::GameFeature::OutfitExtras)) {
        message->addU16(outfit.getWings());
        message->addU16(outfit.getAura());
        message->addU16(outfit.getEffect());
        message->addString(outfit.getShader());
    }
    send(message);
}

void Game::mount(bool mounted)
{
    if (!canPerformGameAction())
        return;
    if (!getFeature(Qmr::GameFeature::OutfitMount)) {
        g_logger.error(MountNotSupported);
        return;
    }
    const OutputMessagePtr message = createMessage(MountOpcode);
    message->addU8(mounted ? 1 : 0);
    send(message);
}
