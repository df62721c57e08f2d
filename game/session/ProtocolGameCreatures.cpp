// One property of a creature the map knows: every field of the message is read before the lookup,
// so a creature the map does not hold never leaves bytes unread; it is traced at debug level and
// nothing is applied.
#include "game/session/ProtocolGame.h"

#include "game/assets/Outfit.h"
#include "game/map/Map.h"
#include "game/session/Game.h"
#include "game/world/AttachedEffect.h"
#include "game/world/AttachedEffectManager.h"
#include "game/world/Creature.h"

#include "engine/core/Color.h"
#include "engine/core/Logger.h"
#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <string>
#include <string_view>

namespace {

// The kinds of the creature data message.
constexpr uint8_t CreatureDataBlock = 0;
// Kinds 11, 12 and 13 are handled alike: one byte follows and goes to setVocation.
constexpr uint8_t CreatureDataFirstVocation = 11;
constexpr uint8_t CreatureDataLastVocation = 13;
constexpr uint8_t CreatureDataIcons = 14;

// The static square of mark 0.
constexpr Color DarkBlueSquare(uint8_t(0), uint8_t(0), uint8_t(51));

// Only the threshold for an error line in parseTrappers; it does not cut the list short.
constexpr size_t MaxTrappers = 8;

} // namespace

// The lookup shared by the handlers here. It returns null for an id the map does not hold, so
// callers must test the result; the handler's name only serves the trace.
CreaturePtr ProtocolGame::findCreature(uint32_t id, std::string_view handler)
{
    CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature)
        g_logger.traceDebug("{}: could not get creature with id {}", handler, id);
    return creature;
}

void ProtocolGame::parseCreatureOutfit(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const Outfit outfit = getOutfit(msg, true);
    if (const CreaturePtr creature = findCreature(id, "ProtocolGame::parseCreatureOutfit"))
        creature->setOutfit(outfit, true);
}

void ProtocolGame::parseCreatureSpeed(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // From 1059 on the base speed comes before the speed. Below that nothing is read for it, and 0
    // stands for "not sent".
    const uint16_t baseSpeed = g_game.getClientVersion() >= 1059 ? msg->getU16() : 0;
    const uint16_t speed = msg->getU16();
    const CreaturePtr creature = findCreature(id, "ProtocolGame::parseCreatureSpeed");
    if (!creature)
        return;
    // The speed is applied in every version. A base speed of 0 is never applied, whether it was
    // left out or sent as 0.
    creature->setSpeed(speed);
    // setBaseSpeed raises "onBaseSpeedChange" only for a different value.
    if (baseSpeed != 0)
        creature->setBaseSpeed(baseSpeed);
}

void ProtocolGame::parseCreatureSkulls(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t skull = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "ProtocolGame::parseCreatureSkulls"))
        creature->setSkull(skull);
}

void ProtocolGame::parseCreatureShields(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t shield = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "ProtocolGame::parseCreatureShields"))
        creature->setShield(shield);
}

void ProtocolGame::parseCreatureType(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t type = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "ProtocolGame::parseCreatureType"))
        creature->setType(type);
}

void ProtocolGame::parseCreatureShader(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string shader = msg->getString();
    if (const CreaturePtr creature = findCreature(id, "ProtocolGame::parseCreatureShader"))
        creature->setShader(shader);
}

void ProtocolGame::parseAttachedEffect(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t effectId = msg->getU16();
    const CreaturePtr creature = findCreature(id, "ProtocolGame::parseAttachedEffect");
    if (!creature)
        return;
    // Asked before the registry, so that no clone is made for a creature that may not carry the
    // effect. An effect id the registry does not know gives null and attaches nothing.
    if (!admitsAttachedEffect(*creature))
        return;
    // The registry hands out a clone that keeps the template's permanent flag.
    if (const AttachedEffectPtr effect = g_attachedEffects.getById(effectId))
        creature->attachEffect(effect);
}

void ProtocolGame::parsePlayerHelpers(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t helpers = msg->getU16();
    // The creature itself is not changed: the lookup only decides whether the event is raised, and
    // the event carries the number without the creature's id.
    if (!findCreature(id, "ProtocolGame::parsePlayerHelpers"))
        return;
    g_lua.callGlobalField("g_game", "onPlayerHelpersUpdate", helpers);
}

void ProtocolGame::parseCreatureMark(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t mark = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "ProtocolGame::parseCreatureMark"))
        creature->addTimedSquare(mark);
}

void ProtocolGame::parseCreaturesMark(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // The extra byte ahead of the mark exists from 1076 on. The short-circuit below keeps older
    // messages from losing their mark byte to it.
    const bool withPermanent = g_game.getClientVersion() >= 1076;
    const bool permanent = withPermanent && msg->getU8() != 0;
    const uint8_t mark = msg->getU8();
    const CreaturePtr creature = findCreature(id, "ProtocolGame::parseCreaturesMark");
    if (!creature)
        return;
    if (!withPermanent || permanent) {
        creature->addTimedSquare(mark);
        return;
    }
    // The order of the tests matters. 255 hides the square and must not reach the last branch; 0
    // has its own dark blue and must not reach from8bit. Marks 1 to 215 are turned into a colour
    // by from8bit, and 216 to 254 show Color::alpha.
    if (mark == 255)
        creature->hideStaticSquare();
    else if (mark == 0)
        creature->showStaticSquare(DarkBlueSquare);
    else if (mark <= 215)
        creature->showStaticSquare(Color::from8bit(mark));
    else
        creature->showStaticSquare(Color::alpha);
}

// Here the lookup comes before the rest of the message, since the kind decides what follows. The
// branches therefore must read their bytes whether or not the creature was found.
void ProtocolGame::parseCreatureData(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t kind = msg->getU8();
    const CreaturePtr creature = findCreature(id, "ProtocolGame::parseCreatureData");
    if (kind == CreatureDataBlock) {
        // The creature block is read through getCreature, whose result is not used here; the
        // pointer found above plays no part.
        getCreature(msg, 0);
    } else if (kind >= CreatureDataFirstVocation && kind <= CreatureDataLastVocation) {
        // Read outside the null test, so an unknown creature still has its byte consumed.
        const uint8_t vocation = msg->getU8();
        if (creature)
            creature->setVocation(vocation);
    } else if (kind == CreatureDataIcons) {
        // Takes the id and not the pointer, so this call is made for an unknown creature too.
        addCreatureIcon(msg, id);
    }
}

void ProtocolGame::parseTrappers(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    if (count > MaxTrappers)
        g_logger.traceError("ProtocolGame::parseTrappers: too many trappers");
    // All ids are read, also beyond MaxTrappers, to keep the next message in step. The result of
    // the lookup is dropped; its one effect is the debug trace for an unknown id.
    for (int i = 0; i < count; ++i) {
        findCreature(msg->getU32(), "ProtocolGame::parseTrappers");
    }
}
