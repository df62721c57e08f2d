/*
 * Builds the client messages for using and equipping items. Each sender fills a fresh message,
 * opcode first, and passes it to send. Nothing in the message describes its fields, so their order
 * and width are the format and must match what the server expects.
 */
#include "game/session/ProtocolGame.h"

#include "game/assets/Position.h"
#include "game/session/Game.h"

#include "engine/net/OutputMessage.h"

// Writes the same five bytes that getPosition reads. Coordinates keep only their low 16 bits:
// 0x10005 would go out as 5.
void ProtocolGame::addPosition(const OutputMessagePtr& msg, const Position& position)
{
    msg->addU16(static_cast<uint16_t>(position.x));
    msg->addU16(static_cast<uint16_t>(position.y));
    msg->addU8(position.z);
}

void ProtocolGame::sendUseItem(const Position& position, uint16_t itemId, uint8_t stackPos, uint8_t index)
{
    const auto msg = std::make_shared<OutputMessage>();
    msg->addU8(ClientUseItem);
    addPosition(msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    msg->addU8(index);
    send(msg);
}

void ProtocolGame::sendUseItemWith(const Position& fromPosition, uint16_t itemId, uint8_t fromStackPos,
                                   const Position& toPosition, uint16_t toThingId, uint8_t toStackPos)
{
    const auto msg = std::make_shared<OutputMessage>();
    msg->addU8(ClientUseItemWith);
    addPosition(msg, fromPosition);
    msg->addU16(itemId);
    msg->addU8(fromStackPos);
    addPosition(msg, toPosition);
    msg->addU16(toThingId);
    msg->addU8(toStackPos);
    send(msg);
}

void ProtocolGame::sendUseOnCreature(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId)
{
    const auto msg = std::make_shared<OutputMessage>();
    msg->addU8(ClientUseOnCreature);
    addPosition(msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    msg->addU32(creatureId);
    send(msg);
}

void ProtocolGame::sendEquipItemWithTier(uint16_t itemId, uint8_t tier)
{
    const auto msg = std::make_shared<OutputMessage>();
    msg->addU8(ClientEquipItem);
    msg->addU16(itemId);
    msg->addU8(tier);
    send(msg);
}

// Shares its opcode with sendEquipItemWithTier, so the server cannot tell the two apart by it.
// Without ItemCountU16 only the low byte is sent: 300 would arrive as 44.
void ProtocolGame::sendEquipItemWithCountOrSubType(uint16_t itemId, uint16_t count)
{
    const auto msg = std::make_shared<OutputMessage>();
    msg->addU8(ClientEquipItem);
    msg->addU16(itemId);
    if (g_game.getFeature(Qmr::GameFeature::ItemCountU16))
        msg->addU16(count);
    else
        msg->addU8(static_cast<uint8_t>(count));
    send(msg);
}
