// Server messages the client has no use for: each is read field by field, in wire order, so that
// the dispatch finds the next message where it begins; nothing else happens.
#include "game/session/ProtocolGame.h"

#include "game/session/Game.h"
#include "game/world/Item.h"

#include "engine/net/InputMessage.h"

namespace {

using Feature = Qmr::GameFeature;

// n times (u8, u64), n read first as a u8.
void skipByteWideList(const InputMessagePtr& msg)
{
    // A count of 3 takes 1 + 3 * 9 = 28 bytes; a count of 0 takes only its own byte.
    const uint8_t count = msg->getU8();
    for (uint8_t i = 0; i < count; ++i) {
        msg->getU8();
        msg->getU64();
    }
}

void skipBytes(const InputMessagePtr& msg, int count)
{
    for (int i = 0; i < count; ++i)
        msg->getU8();
}

} // namespace

void ProtocolGame::skipMessage19(const InputMessagePtr& msg)
{
    skipBytes(msg, 2);
}

void ProtocolGame::skipMessage2A(const InputMessagePtr& msg)
{
    msg->getU8();
    // This test goes by the protocol version, while the other version tests among these methods go
    // by the client version.
    if (g_game.getProtocolVersion() > 1219)
        msg->getU8();
}

void ProtocolGame::skipMessage61(const InputMessagePtr& msg)
{
    for (int i = 0; i < 18; ++i)
        msg->getU16();
}

void ProtocolGame::skipMessage63(const InputMessagePtr& msg)
{
    const uint32_t count = msg->getU32();
    // Read byte by byte: a count beyond the message ends at its end with the read error.
    for (uint32_t i = 0; i < count; ++i)
        msg->getU8();
}

void ProtocolGame::skipMessage85(const InputMessagePtr& msg)
{
    // Kinds 0 to 2 bring a u16, 3 bytes in all; a higher kind ends after its own byte.
    const uint8_t kind = msg->getU8();
    if (kind <= 2)
        msg->getU16();
}

void ProtocolGame::skipMessage86(const InputMessagePtr& msg)
{
    const uint8_t entries = msg->getU8();
    for (uint8_t i = 0; i < entries; ++i) {
        msg->getU8();
        skipByteWideList(msg);
    }

    const bool extra = g_game.getFeature(Feature::Opcode134Extra);
    const bool wideTail = g_game.getClientVersion() > 1315;
    // The old layout ends in a fixed tail, so its length is all that counts: client 1316 with the
    // extra feature has 13 + 2 = 15 bytes left to pass.
    if (!g_game.getFeature(Feature::Opcode134NewLayout)) {
        skipBytes(msg, (wideTail ? 13 : 11) + (extra ? 2 : 0));
        return;
    }

    const uint8_t pairs = msg->getU8();
    for (uint8_t i = 0; i < pairs; ++i)
        skipBytes(msg, 2);
    if (extra) {
        skipByteWideList(msg);
        skipByteWideList(msg);
    }
    // From here on the fields add up to the old layout's tail: 4 + 2 + 1 + 1 + 3 = 11 bytes, 13
    // with the wide tail, and 2 more with the extra feature.
    skipBytes(msg, 4);
    if (wideTail) {
        msg->getU16();
        msg->getU16();
    } else {
        skipBytes(msg, 2);
    }
    msg->getU8();
    if (extra)
        msg->getU8();
    msg->getU8();
    if (extra)
        msg->getU8();
    skipBytes(msg, 3);
}

void ProtocolGame::skipMessage98(const InputMessagePtr& msg)
{
    msg->getU32();
    msg->getU8();
}

void ProtocolGame::skipMessage9D(const InputMessagePtr& msg)
{
    msg->getU32();
}

void ProtocolGame::skipMessage9E(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    skipBytes(msg, count);
    // With a count of 4 the message takes 6 bytes before client 1097 and 5 from then on.
    if (g_game.getClientVersion() < 1097)
        msg->getU8();
}

void ProtocolGame::skipMessageA8(const InputMessagePtr& msg)
{
    msg->getU8();
}

void ProtocolGame::skipMessageBA(const InputMessagePtr& msg)
{
    // An entry of the first list takes 3 bytes, one of the second 2 + 4 * 2 = 10; counts of 2 and
    // 1 make 2 + 6 + 1 + 10 = 19 bytes.
    const uint16_t first = msg->getU16();
    for (uint16_t i = 0; i < first; ++i) {
        msg->getU16();
        msg->getU8();
    }
    const uint8_t second = msg->getU8();
    for (uint8_t i = 0; i < second; ++i) {
        skipBytes(msg, 2);
        for (int j = 0; j < 4; ++j)
            msg->getU16();
    }
}

void ProtocolGame::skipMessageC3(const InputMessagePtr& msg)
{
    msg->getU32();
    // Only the value 1 brings the additional byte, so the message is 6 or 7 bytes long.
    if (msg->getU8() == 1)
        msg->getU8();
    msg->getU8();
}

void ProtocolGame::skipMessageC6(const InputMessagePtr& msg)
{
    msg->getU32();
    skipBytes(msg, 7);
    msg->getU32();
    // 17 bytes come before the list, this count included, and each entry adds 4.
    const uint16_t count = msg->getU16();
    for (uint16_t i = 0; i < count; ++i)
        msg->getU32();
}

void ProtocolGame::skipMessageCD(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    const bool classified = g_game.getClientVersion() > 1280;
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        // Up to client 1280 an entry is a fixed 6 bytes; later it is 10, or 11 with the tier.
        if (!classified) {
            msg->getU32();
            continue;
        }
        // Only items of a classified type carry their tier.
        const ItemPtr item = Item::create(itemId);
        // The item is created only to look up its classification, so the length of an entry
        // depends on the client's own item data: if that disagrees with the server, every later
        // read is off by a byte. A null item or an id of 0 counts as unclassified.
        if (item && item->getId() != 0 && item->getClassification() != 0)
            msg->getU8();
        msg->getU64();
    }
}

void ProtocolGame::skipMessageD9(const InputMessagePtr& msg)
{
    msg->getU16();
}

void ProtocolGame::skipMessageE1(const InputMessagePtr& msg)
{
    msg->getU32();
    msg->getU8();
}
