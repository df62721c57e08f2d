// The session's own messages and the player's actions on the world: walking, combat, things,
// containers and the outfit.
#include "game/session/ProtocolGame.h"

#include "game/assets/Outfit.h"
#include "game/base/Position.h"
#include "game/session/ClientOpcodes.h"
#include "game/session/Game.h"

#include "engine/core/Logger.h"
#include "engine/net/OutputMessage.h"

#include <fmt/core.h>

#include <iterator>

namespace {

// The one-byte step messages, by direction (North .. NorthWest); 0 for none.
constexpr uint8_t WalkOpcodes[] = {
    ClientOpcode::WalkNorth,     ClientOpcode::WalkEast,      ClientOpcode::WalkSouth,     ClientOpcode::WalkWest,
    ClientOpcode::WalkNorthEast, ClientOpcode::WalkSouthEast, ClientOpcode::WalkSouthWest, ClientOpcode::WalkNorthWest};
// Kept at eight entries, in the same direction order as WalkOpcodes, so that directionOpcode can
// read either table. The four diagonals hold 0, which sendTurn takes as nothing to send.
constexpr uint8_t TurnOpcodes[] = {
    ClientOpcode::TurnNorth, ClientOpcode::TurnEast, ClientOpcode::TurnSouth, ClientOpcode::TurnWest, 0, 0, 0, 0};

// Looks up a direction's opcode for sendWalk and sendTurn. Taking the table by reference to an
// array of eight lets the compiler reject a table of another length and keeps std::size usable.
// The result depends on the enumerator values matching the table order.
uint8_t directionOpcode(const uint8_t (&opcodes)[8], Qmr::Direction direction)
{
    const auto index = static_cast<size_t>(direction);
    // A value beyond the eight directions gives 0 instead of reading past the table: index 7 is
    // the last one looked up, index 8 already yields 0.
    return index < std::size(opcodes) ? opcodes[index] : 0;
}

// An auto-walk step, counted counter-clockwise from east; 0 for a value that is no direction.
uint8_t stepCode(Qmr::Direction direction)
{
    // Spelled out case by case because the step codes run in another order than the opcode tables:
    // the tables list the four straight directions first, while here straight and diagonal
    // alternate, so East is 1, NorthEast 2 and North 3.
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

} // namespace

// Common start of the messages built here. Fields are appended in the order of the add calls after
// it, so that order is the wire layout, and a message has to be complete before it goes to send.
// Only the pointer is const; the message stays writable.
OutputMessagePtr ProtocolGame::begin(uint8_t opcode)
{
    const auto msg = std::make_shared<OutputMessage>();
    msg->addU8(opcode);
    return msg;
}

void ProtocolGame::sendOpcodeOnly(uint8_t opcode)
{
    send(begin(opcode));
}

void ProtocolGame::sendU8(uint8_t opcode, uint8_t value)
{
    const OutputMessagePtr msg = begin(opcode);
    msg->addU8(value);
    send(msg);
}

void ProtocolGame::sendU16(uint8_t opcode, uint16_t value)
{
    const OutputMessagePtr msg = begin(opcode);
    msg->addU16(value);
    send(msg);
}

void ProtocolGame::sendU32(uint8_t opcode, uint32_t value)
{
    const OutputMessagePtr msg = begin(opcode);
    msg->addU32(value);
    send(msg);
}

void ProtocolGame::sendString(uint8_t opcode, const std::string& text)
{
    const OutputMessagePtr msg = begin(opcode);
    msg->addString(text);
    send(msg);
}

// Writes five bytes. The casts keep the low 16 bits of x and y, so an x of 65537 would go out as
// 1.
void ProtocolGame::addPosition(const OutputMessagePtr& msg, const Position& position)
{
    msg->addU16(static_cast<uint16_t>(position.x));
    msg->addU16(static_cast<uint16_t>(position.y));
    msg->addU8(position.z);
}

// Asks for the feature on each call, so the same sender may write two bytes in one session and one
// in another. Without the feature a count of 300 goes out as 44, its low byte.
void ProtocolGame::addCount(const OutputMessagePtr& msg, uint16_t count, Qmr::GameFeature wideFeature)
{
    if (g_game.getFeature(wideFeature))
        msg->addU16(count);
    else
        msg->addU8(static_cast<uint8_t>(count));
}

void ProtocolGame::sendEnterGame()
{
    sendOpcodeOnly(ClientOpcode::EnterGame);
}

void ProtocolGame::sendLogout()
{
    sendOpcodeOnly(ClientOpcode::Logout);
}

void ProtocolGame::sendPing()
{
    sendOpcodeOnly(ClientOpcode::Ping);
}

void ProtocolGame::sendPingBack()
{
    sendOpcodeOnly(ClientOpcode::PingBack);
}

void ProtocolGame::sendExtendedOpcode(uint8_t opcode, const std::string& buffer)
{
    // Checked before anything is built, so a refused call leaves only the log line behind.
    if (!isSendExtendedOpcodeEnabled()) {
        // fmt::runtime moves the check of the format text to run time: a change to the
        // placeholders in ExtendedOpcodesDisabled that no longer fits this one argument would show
        // up only when the line runs.
        g_logger.error(fmt::format(fmt::runtime(ExtendedOpcodesDisabled), opcode));
        return;
    }
    const OutputMessagePtr msg = begin(ClientOpcode::ExtendedOpcode);
    // The message holds two opcodes: the client's own one that marks it as extended, then the
    // caller's, followed by the text.
    msg->addU8(opcode);
    msg->addString(buffer);
    send(msg);
}

void ProtocolGame::sendChangeFightModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode)
{
    const OutputMessagePtr msg = begin(ClientOpcode::ChangeFightModes);
    msg->addU8(fightMode);
    msg->addU8(chaseMode);
    msg->addU8(safeFight ? 1 : 0);
    // The optional byte comes last, so leaving it out moves none of the three fields before it.
    if (g_game.getFeature(Qmr::GameFeature::PvpModeByte))
        msg->addU8(pvpMode);
    send(msg);
}

void ProtocolGame::sendChangeMapAwareRange(uint8_t width, uint8_t height)
{
    const OutputMessagePtr msg = begin(ClientOpcode::ChangeMapAwareRange);
    msg->addU8(width);
    msg->addU8(height);
    send(msg);
}

void ProtocolGame::sendWalk(Qmr::Direction direction)
{
    // A 0 from the look-up means there is no message for this value, and the call ends silently.
    if (const uint8_t opcode = directionOpcode(WalkOpcodes, direction))
        sendOpcodeOnly(opcode);
}

void ProtocolGame::sendTurn(Qmr::Direction direction)
{
    // Diagonal directions end here as well, since their table entries are 0.
    if (const uint8_t opcode = directionOpcode(TurnOpcodes, direction))
        sendOpcodeOnly(opcode);
}

// Sends a whole path in one message, the number of steps first and then one code per step. North,
// North, East goes out after the opcode as 3, 3, 3, 1; an empty path as the single count 0.
void ProtocolGame::sendAutoWalk(const std::vector<Qmr::Direction>& directions)
{
    const OutputMessagePtr msg = begin(ClientOpcode::AutoWalk);
    msg->addU8(static_cast<uint8_t>(directions.size()));
    for (const Qmr::Direction direction : directions)
        msg->addU8(stepCode(direction));
    send(msg);
}

void ProtocolGame::sendStop()
{
    sendOpcodeOnly(ClientOpcode::Stop);
}

void ProtocolGame::sendTyping(bool typing)
{
    const OutputMessagePtr msg = begin(ClientOpcode::Typing);
    msg->addU8(typing ? 1 : 0);
    send(msg);
}

void ProtocolGame::sendAttack(uint32_t creatureId, uint32_t sequence)
{
    const OutputMessagePtr msg = begin(ClientOpcode::Attack);
    msg->addU32(creatureId);
    // Without the feature the message ends after the creature id and the caller's sequence is
    // dropped without notice.
    if (g_game.getFeature(Qmr::GameFeature::AttackSequenceNumber))
        msg->addU32(sequence);
    send(msg);
}

void ProtocolGame::sendFollow(uint32_t creatureId, uint32_t sequence)
{
    const OutputMessagePtr msg = begin(ClientOpcode::Follow);
    msg->addU32(creatureId);
    if (g_game.getFeature(Qmr::GameFeature::AttackSequenceNumber))
        msg->addU32(sequence);
    send(msg);
}

void ProtocolGame::sendCancelAttackAndFollow()
{
    sendOpcodeOnly(ClientOpcode::CancelAttackAndFollow);
}

void ProtocolGame::sendLook(const Position& position, uint16_t thingId, uint8_t stackPos)
{
    const OutputMessagePtr msg = begin(ClientOpcode::Look);
    addPosition(msg, position);
    msg->addU16(thingId);
    msg->addU8(stackPos);
    send(msg);
}

// Names the creature by id alone, where sendLook needs a position, a thing id and a stack
// position.
void ProtocolGame::sendLookInBattleList(uint32_t creatureId)
{
    sendU32(ClientOpcode::LookInBattleList, creatureId);
}

// Source place, thing and stack position come first, then the target position. The count stands
// last because its width varies, so the fields before it keep their offsets.
void ProtocolGame::sendMove(const Position& from, uint16_t thingId, uint8_t stackPos, const Position& to,
                            uint16_t count)
{
    const OutputMessagePtr msg = begin(ClientOpcode::Move);
    addPosition(msg, from);
    msg->addU16(thingId);
    msg->addU8(stackPos);
    addPosition(msg, to);
    addCount(msg, count, Qmr::GameFeature::ItemCountU16);
    send(msg);
}

void ProtocolGame::sendRotate(const Position& position, uint16_t itemId, uint8_t stackPos)
{
    const OutputMessagePtr msg = begin(ClientOpcode::Rotate);
    addPosition(msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    send(msg);
}

void ProtocolGame::sendWrap(const Position& position, uint16_t itemId, uint8_t stackPos)
{
    const OutputMessagePtr msg = begin(ClientOpcode::Wrap);
    addPosition(msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    send(msg);
}

void ProtocolGame::sendUseItem(const Position& position, uint16_t itemId, uint8_t stackPos, uint8_t index)
{
    const OutputMessagePtr msg = begin(ClientOpcode::UseItem);
    addPosition(msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    msg->addU8(index);
    send(msg);
}

// Both ends have the same shape of position, id and stack position, eight bytes each. Swapping
// them would still give a message of the right length, but with source and target reversed.
void ProtocolGame::sendUseItemWith(const Position& fromPosition, uint16_t itemId, uint8_t fromStackPos,
                                   const Position& toPosition, uint16_t toThingId, uint8_t toStackPos)
{
    const OutputMessagePtr msg = begin(ClientOpcode::UseItemWith);
    addPosition(msg, fromPosition);
    msg->addU16(itemId);
    msg->addU8(fromStackPos);
    addPosition(msg, toPosition);
    msg->addU16(toThingId);
    msg->addU8(toStackPos);
    send(msg);
}

// The target is given by creature id only; the position, item id and stack position all describe
// the item being used.
void ProtocolGame::sendUseOnCreature(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId)
{
    const OutputMessagePtr msg = begin(ClientOpcode::UseOnCreature);
    addPosition(msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    msg->addU32(creatureId);
    send(msg);
}

// Shares its opcode with sendEquipItemWithCountOrSubType, and nothing in the message tells which
// form was written. The caller has to pick the one the session's server expects.
void ProtocolGame::sendEquipItemWithTier(uint16_t itemId, uint8_t tier)
{
    const OutputMessagePtr msg = begin(ClientOpcode::EquipItem);
    msg->addU16(itemId);
    msg->addU8(tier);
    send(msg);
}

// The other form of EquipItem: the last field is a count or subtype, one or two bytes wide, where
// sendEquipItemWithTier writes a one-byte tier.
void ProtocolGame::sendEquipItemWithCountOrSubType(uint16_t itemId, uint16_t count)
{
    const OutputMessagePtr msg = begin(ClientOpcode::EquipItem);
    msg->addU16(itemId);
    addCount(msg, count, Qmr::GameFeature::ItemCountU16);
    send(msg);
}

void ProtocolGame::sendRequestItemInfo(uint8_t subType, uint16_t itemId, uint8_t index)
{
    const OutputMessagePtr msg = begin(ClientOpcode::ItemInfo);
    msg->addU8(subType);
    msg->addU16(itemId);
    msg->addU8(index);
    send(msg);
}

void ProtocolGame::sendBrowseField(const Position& position)
{
    const OutputMessagePtr msg = begin(ClientOpcode::BrowseField);
    addPosition(msg, position);
    send(msg);
}

void ProtocolGame::sendGmTeleport(const Position& position)
{
    const OutputMessagePtr msg = begin(ClientOpcode::GmTeleport);
    addPosition(msg, position);
    send(msg);
}

void ProtocolGame::sendOpenParentContainer(uint8_t containerId)
{
    sendU8(ClientOpcode::OpenParentContainer, containerId);
}

void ProtocolGame::sendCloseContainer(uint8_t containerId)
{
    sendU8(ClientOpcode::CloseContainer, containerId);
}

void ProtocolGame::sendRefreshContainer(uint8_t containerId)
{
    sendU8(ClientOpcode::RefreshContainer, containerId);
}

void ProtocolGame::sendSeekInContainer(uint8_t containerId, uint16_t index)
{
    const OutputMessagePtr msg = begin(ClientOpcode::SeekInContainer);
    msg->addU8(containerId);
    msg->addU16(index);
    // The category is fixed at 0 here; callers have no way to choose another one.
    if (g_game.getFeature(Qmr::GameFeature::ContainerCategories))
        msg->addU8(0);
    send(msg);
}

void ProtocolGame::sendRequestOutfit()
{
    sendOpcodeOnly(ClientOpcode::RequestOutfit);
}

// The layout depends on two version limits, 1280 and 1333, and on five features. Fields carry no
// tags, so one byte too many or too few shifts everything after it; a new field needs the same
// condition the server applies.
void ProtocolGame::sendChangeOutfit(const Outfit& outfit)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    const bool above1280 = clientVersion > 1280;
    const bool familiars = g_game.getFeature(Qmr::GameFeature::Familiars);
    const OutputMessagePtr msg = begin(ClientOpcode::ChangeOutfit);
    // This leading byte comes before the look type, so above 1280 every later field sits one byte
    // further on.
    if (above1280)
        msg->addU8(0);
    if (g_game.getFeature(Qmr::GameFeature::OutfitLookTypeU16))
        msg->addU16(outfit.getType());
    else
        msg->addU8(static_cast<uint8_t>(outfit.getType()));
    msg->addU8(outfit.getHead());
    msg->addU8(outfit.getBody());
    msg->addU8(outfit.getLegs());
    msg->addU8(outfit.getFeet());
    if (g_game.getFeature(Qmr::GameFeature::OutfitAddonsByte))
        msg->addU8(outfit.getAddons());

    // Servers up to 1280 carry the mount and the familiar side by side; newer ones put the mounted
    // flag and padding between them.
    bool mountedAndFamiliar = true;
    // With mounts and familiars on, version 1280 writes mount and familiar here and skips the next
    // block. Version 1340 writes the mount and four zero bytes here, then the mounted flag, the
    // familiar and a zero byte below.
    if (g_game.getFeature(Qmr::GameFeature::OutfitMount)) {
        msg->addU16(outfit.getMount());
        if (above1280) {
            for (int i = 0; i < 4; ++i)
                msg->addU8(0);
        } else {
            if (familiars)
                msg->addU16(outfit.getFamiliar());
            // The familiar, if the session has them, is already written at this point; leaving
            // this true would write it a second time.
            mountedAndFamiliar = false;
        }
    }
    // Also entered without OutfitMount, whatever the version, so a session with familiars but no
    // mounts still sends its familiar.
    if (mountedAndFamiliar) {
        // The flag has a later limit than the padding: versions 1281 to 1333 get the four zero
        // bytes above but no flag.
        if (clientVersion > 1333)
            msg->addU8(outfit.getMount() != 0 ? 1 : 0);
        if (familiars) {
            msg->addU16(outfit.getFamiliar());
            if (above1280)
                msg->addU8(0);
        }
    }
    // These fields close the message. The shader goes as text, the other three as u16 values.
    if (g_game.getFeature(Qmr::GameFeature::OutfitExtras)) {
        msg->addU16(outfit.getWings());
        msg->addU16(outfit.getAura());
        msg->addU16(outfit.getEffect());
        msg->addString(outfit.getShader());
    }
    send(msg);
}

// Carries only on or off; which mount is meant is not part of this message, as the mount id
// travels in sendChangeOutfit.
void ProtocolGame::sendMountStatus(bool mounted)
{
    sendU8(ClientOpcode::Mount, mounted ? 1 : 0);
}
