// The world changes between map descriptions: things replaced, removed and moved on their tiles,
// magic effects, missiles and animated texts, the world light, the map shader and automap flags.
#include "game/session/ProtocolGame.h"

#include "game/assets/AssetLuaValues.h"
#include "game/base/Position.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/map/MapView.h"
#include "game/session/Game.h"
#include "game/world/AnimatedText.h"
#include "game/world/Creature.h"
#include "game/world/Effect.h"
#include "game/world/Missile.h"

#include "engine/core/Logger.h"
#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <fmt/core.h>

#include <memory>
#include <string>

namespace {

using Feature = Qmr::GameFeature;

// Applies the server's small world updates to g_map, or raises them to the scripts where the map
// is not involved. Tile changes first find the thing through getMappedThing, then remove it and
// add its replacement, or the same creature, at the target position. Effects and missiles have
// their ids checked against the loaded thing types before addEffect or addMissile builds an
// object. Fields are read before a bad id or a missing thing is rejected, because the bytes must
// be consumed either way.
bool isValidEffectId(uint32_t id)
{
    // Id 0 is refused, and the list size is an exclusive bound: with a list of 10, ids 1 to 9
    // pass.
    return id != 0 && id < g_things.getThingTypes(ThingCategory::Effect).size();
}

bool isValidMissileId(uint32_t id)
{
    return id != 0 && id < g_things.getThingTypes(ThingCategory::Missile).size();
}

void addEffect(uint16_t id, const Position& position)
{
    const auto effect = std::make_shared<Effect>();
    effect->setId(id);
    g_map.addThing(effect, position, -1);
}

// A missile flying from `from` to `to`, filed under the floor of `at`.
void addMissile(uint16_t id, const Position& from, const Position& to, const Position& at)
{
    // The id and path are set before the map receives the missile. The floor comes from `at`,
    // which lets a missile flying towards an effect's position be filed under that position
    // instead of its own start.
    const auto missile = std::make_shared<Missile>();
    missile->setId(id);
    missile->setPath(from, to);
    g_map.addThing(missile, at, -1);
}

// The entry types of the effect list of protocol 1203 and later; the dropped ones carry fields
// this client has no use for.
enum class EffectEntry : uint8_t
{
    // The values are the wire bytes themselves, cast directly in parseMagicEffect, so they must
    // not be renumbered. The names of the dropped entries give the widths to skip, in order.
    End = 0,
    DroppedU8 = 1,
    DroppedU8Too = 2,
    Effect = 3,
    MissileFrom = 4,
    MissileTo = 5,
    DroppedU8U16 = 6,
    DroppedU8U8U16 = 7,
};

} // namespace

void ProtocolGame::parseTileTransformThing(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    // The new thing is read even if the old one was not found, so its bytes are always consumed.
    const ThingPtr newThing = getThing(msg);
    if (!thing) {
        g_logger.traceError("ProtocolGame::parseTileTransformThing: no thing");
        return;
    }
    // The place is noted before the removal, while the old thing is still on its tile, so that the
    // replacement can take the same position and stack slot.
    const Position position = thing->getPosition();
    const int stackPos = thing->getStackPos();
    if (!g_map.removeThing(thing)) {
        g_logger.traceError("ProtocolGame::parseTileTransformThing: unable to remove thing");
        // Leaving here keeps the new thing off the map, so a failed removal does not put it beside
        // the old one.
        return;
    }
    g_map.addThing(newThing, position, static_cast<int16_t>(stackPos));
}

void ProtocolGame::parseTileRemoveThing(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    if (!thing) {
        g_logger.traceError("ProtocolGame::parseTileRemoveThing: no thing");
        return;
    }
    if (!g_map.removeThing(thing))
        g_logger.traceError("ProtocolGame::parseTileRemoveThing: unable to remove thing");
}

void ProtocolGame::parseCreatureMove(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    // Read before the creature check, so a failed lookup still consumes the destination.
    const Position newPosition = getPosition(msg);
    if (!thing || !thing->isCreature()) {
        g_logger.traceError("ProtocolGame::parseCreatureMove: no creature found to move");
        return;
    }
    if (!g_map.removeThing(thing)) {
        g_logger.traceError("ProtocolGame::parseCreatureMove: unable to remove creature");
        return;
    }
    // The cast does no runtime check; it relies on the isCreature test above. The local pointer
    // also keeps the creature alive between its removal and its return to the map.
    const auto creature = std::static_pointer_cast<Creature>(thing);
    // Called before addThing, so the permission is already set when the creature appears at its
    // new position.
    creature->allowAppearWalk();
    g_map.addThing(creature, newPosition, -1);
}

void ProtocolGame::parseWorldLight(const InputMessagePtr& msg)
{
    // Copied before setLight replaces it, since the comparison and the event below need the
    // previous value.
    const Light oldLight = g_map.getLight();
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    // The map recomputes the light of every view.
    g_map.setLight(light);
    // The map is given the light each time, but scripts are told only when it differs from the old
    // one.
    if (light != oldLight)
        g_lua.callGlobalField("g_game", "onWorldLightChange", light, oldLight);
}

void ProtocolGame::parseMagicEffect(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    // Up to protocol 1202 the message holds a single effect; later ones hold a list of typed
    // entries closed by an End byte.
    if (g_game.getProtocolVersion() <= 1202) {
        // Held in 32 bits so that the increment below can't wrap: 65535 becomes 65536 and fails
        // the range check instead of turning into 0.
        uint32_t id = g_game.getFeature(Feature::EffectIdU16) ? msg->getU16() : msg->getU8();
        // For these clients the wire id is one lower than the client's own, so a received 0 means
        // effect 1.
        if (g_game.getClientVersion() <= 750)
            id += 1;
        if (!isValidEffectId(id)) {
            g_logger.traceError("invalid effect id {}", id);
            return;
        }
        addEffect(static_cast<uint16_t>(id), position);
        return;
    }

    const bool wideIds = g_game.getFeature(Feature::EffectListIdsU16);
    // One feature sets the id width for effects and missiles alike throughout the list.
    const auto readId = [&msg, wideIds]() -> uint16_t { return wideIds ? msg->getU16() : msg->getU8(); };
    for (;;) {
        const auto type = static_cast<EffectEntry>(msg->getU8());
        switch (type) {
            case EffectEntry::End:
                return;
            case EffectEntry::DroppedU8:
            case EffectEntry::DroppedU8Too:
                msg->getU8();
                break;
            case EffectEntry::Effect: {
                const uint16_t id = readId();
                if (!isValidEffectId(id)) {
                    g_logger.traceError("invalid effect id {}", id);
                    // Leaves only the switch, so one bad id costs a single entry and the rest of
                    // the list is still read.
                    break;
                }
                addEffect(id, position);
                break;
            }
            case EffectEntry::MissileFrom:
            case EffectEntry::MissileTo: {
                const uint16_t id = readId();
                // The offsets are signed bytes: 255 becomes -1, so from x 100 the other end lies
                // at x 99. Both are read before the id check, to leave the message at the next
                // entry.
                const auto dx = static_cast<int8_t>(msg->getU8());
                const auto dy = static_cast<int8_t>(msg->getU8());
                if (!isValidMissileId(id)) {
                    g_logger.traceError("invalid missile id {}", id);
                    break;
                }
                const Position other(position.x + dx, position.y + dy, position.z);
                // The entry type sets only the direction. MissileFrom starts at the message's
                // position and MissileTo ends there; both are filed under that position.
                if (type == EffectEntry::MissileFrom)
                    addMissile(id, position, other, position);
                else
                    addMissile(id, other, position, position);
                break;
            }
            case EffectEntry::DroppedU8U16:
                msg->getU8();
                msg->getU16();
                break;
            case EffectEntry::DroppedU8U8U16:
                msg->getU8();
                msg->getU8();
                msg->getU16();
                break;
            default:
                break;
        }
    }
}

void ProtocolGame::parseRemoveMagicEffect(const InputMessagePtr& msg)
{
    getPosition(msg);
    const uint16_t id = g_game.getFeature(Feature::EffectListIdsU16) ? msg->getU16() : msg->getU8();
    if (!isValidEffectId(id))
        g_logger.log(Fw::LogLevel::Warning,
                     fmt::format("[ProtocolGame::parseRemoveMagicEffect] - Invalid effectId type {}", id));
}

void ProtocolGame::parseAnimatedText(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const uint8_t color = msg->getU8();
    const std::string text = msg->getString();
    const auto animatedText = std::make_shared<AnimatedText>();
    animatedText->setText(text);
    // Only 1 to 215 are converted as 8-bit colours; 0 and 216 to 255 get Color::alpha.
    animatedText->setColor(color >= 1 && color <= 215 ? Color::from8bit(color) : Color::alpha);
    g_map.addAnimatedText(animatedText, position);
}

void ProtocolGame::parseDistanceMissile(const InputMessagePtr& msg)
{
    const Position from = getPosition(msg);
    const Position to = getPosition(msg);
    // This width has its own feature, separate from the one for ids in the effect list.
    const uint16_t id = g_game.getFeature(Feature::MissileIdU16) ? msg->getU16() : msg->getU8();
    if (!isValidMissileId(id)) {
        g_logger.traceError("invalid missile id {}", id);
        return;
    }
    addMissile(id, from, to, from);
}

void ProtocolGame::parseMapShader(const InputMessagePtr& msg)
{
    const std::string name = msg->getString();
    const auto& views = g_map.getMapViews();
    // The shader goes to the first view alone; with no views the name is read and dropped.
    if (!views.empty())
        views.front()->setShader(name, 0.0f, 0.0f);
}

void ProtocolGame::parseAutomapFlag(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const uint8_t icon = msg->getU8();
    const std::string description = msg->getString();
    bool remove = false;
    // Without the feature there is no flag byte, and the message counts as an addition.
    if (g_game.getFeature(Feature::AutomapFlagRemove))
        remove = msg->getU8() != 0;
    g_lua.callGlobalField("g_game", remove ? "onRemoveAutomapFlag" : "onAddAutomapFlag", position, icon,
                          description);
}
