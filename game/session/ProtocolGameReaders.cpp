/*
 * Turns the bytes of incoming server messages into positions, items, outfits and creatures. A
 * thing starts with a 16-bit marker: getThing passes the three creature markers to getCreature and
 * other non-zero values to getItem as the item id. The records carry no length of their own, so
 * the readers derive the layout from the client version, the enabled features and the attributes
 * of the thing type. They must consume exactly the bytes sent, including values nobody uses,
 * because one byte more or less shifts everything read afterwards. Creatures are registered and
 * looked up in g_map, which lets a later record refer to one by its id alone.
 */
#include "game/session/ProtocolGame.h"

#include "game/base/GameConst.h"
#include "game/assets/Light.h"
#include "game/assets/Outfit.h"
#include "game/base/Position.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/session/Game.h"
#include "game/world/AttachedEffect.h"
#include "game/world/AttachedEffectManager.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"
#include "game/world/Monster.h"
#include "game/world/Npc.h"
#include "game/world/Player.h"

#include "engine/core/Color.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/core/StringUtils.h"
#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <algorithm>

namespace {

using Feature = Qmr::GameFeature;

// The markers share the 16-bit range of the item ids, so getThing can never deliver an item with
// the id 0x61, 0x62 or 0x63.
constexpr uint16_t CreatureNew = 0x61;
constexpr uint16_t CreatureKnown = 0x62;
constexpr uint16_t CreatureTurn = 0x63;
// The item that never carries a duration but always the extra value.
constexpr int ItemWithoutDuration = 23398;
// The auxiliary id of the invisible outfit.
constexpr uint16_t InvisibleEffect = 13;
// Types 0 to 5 can be built. From 6 on getCreature creates no object but still reads the record to
// its end.
constexpr uint8_t FirstInvalidCreatureType = 6;

bool feature(Feature f)
{
    return g_game.getFeature(f);
}

// The kinds of the typed container information and the number of u32 values each carries.
int containerInfoValues(uint8_t kind, uint16_t clientVersion)
{
    // The kind byte itself is not counted. Kind 11 is followed by 12 bytes from version 1332 on
    // and by 8 before; an unlisted kind has nothing after it.
    switch (kind) {
    case 1:
    case 2:
    case 8:
        return 1;
    case 3:
        return 2;
    case 9:
        return clientVersion >= 1332 ? 2 : 1;
    case 11:
        return clientVersion >= 1332 ? 3 : 2;
    default:
        return 0;
    }
}

// Consumes the container extras without keeping them. The typed layout excludes the two flag
// layouts, hence the early return. Otherwise each enabled feature has a flag byte, with a u32
// behind it only if the flag is not zero: both features on with the flags 1 and 0 take 5 + 1 = 6
// bytes.
void readContainerInfo(InputMessage& msg)
{
    if (feature(Feature::ContainerInfoTyped)) {
        const int values = containerInfoValues(msg.getU8(), g_game.getClientVersion());
        for (int i = 0; i < values; ++i)
            msg.getU32();
        return;
    }
    if (feature(Feature::ContainerInfoFirst) && msg.getU8() != 0)
        msg.getU32();
    if (feature(Feature::ContainerInfoSecond) && msg.getU8() != 0)
        msg.getU32();
}

// Consumes the podium data without keeping it. With a look type and a mount that is 2 + 5 + 2 + 4
// + 2 = 15 bytes; with both zero and no PodiumLookTypeEx it is 6, since the last two bytes are
// always there.
void readPodiumDisplay(InputMessage& msg)
{
    const uint16_t lookType = msg.getU16();
    if (lookType != 0) {
        for (int i = 0; i < 5; ++i) // head, body, legs, feet, addons
            msg.getU8();
    } else if (feature(Feature::PodiumLookTypeEx)) {
        msg.getU16();
    }
    if (msg.getU16() != 0) { // mount
        for (int i = 0; i < 4; ++i)
            msg.getU8();
    }
    msg.getU8();
    msg.getU8();
}

// The type a creature id stands for on the servers that send no type byte.
uint8_t typeFromId(uint32_t id)
{
    // The upper bounds are exclusive: 0x40000000 is already a monster. Ids below 0x10000000 and
    // from 0x80000000 on both fall through to Npc.
    if (id >= 0x10000000 && id < 0x40000000)
        return static_cast<uint8_t>(Qmr::CreatureType::Player);
    if (id >= 0x40000000 && id < 0x80000000)
        return static_cast<uint8_t>(Qmr::CreatureType::Monster);
    return static_cast<uint8_t>(Qmr::CreatureType::Npc);
}

// A summon of the local player stays its own; any other master makes it another's.
uint8_t summonType(uint8_t type, uint32_t masterId, const LocalPlayerPtr& localPlayer)
{
    // Without a local player the own id counts as 0, so a summon whose master id is 0 then stays
    // SummonOwn.
    if (type != static_cast<uint8_t>(Qmr::CreatureType::SummonOwn))
        return type;
    const uint32_t ownId = localPlayer ? localPlayer->getId() : 0;
    return static_cast<uint8_t>(masterId == ownId ? Qmr::CreatureType::SummonOwn : Qmr::CreatureType::SummonOther);
}

CreaturePtr makeCreature(uint8_t type)
{
    // Both summon types have no class of their own and become a Monster through the default, as
    // would an unknown type; getCreature therefore sorts out invalid types before it calls this.
    switch (static_cast<Qmr::CreatureType>(type)) {
    case Qmr::CreatureType::Player:
        return std::make_shared<Player>();
    case Qmr::CreatureType::Npc:
        return std::make_shared<Npc>();
    default:
        return std::make_shared<Monster>();
    }
}

void applyMark(Creature& creature, uint8_t mark)
{
    // Zero and 216 to 254 are outside the colour range and still show a square, drawn with
    // Color::alpha; only 255 hides it.
    if (mark == 255)
        creature.hideStaticSquare();
    else if (mark >= 1 && mark <= 215)
        creature.showStaticSquare(Color::from8bit(mark));
    else
        creature.showStaticSquare(Color::alpha);
}

// Non-permanent effects always go; each id read is attached once, never beside a kept one, while
// the creature admits more.
template<typename Admits>
void applyAttachedEffects(Creature& creature, const std::vector<uint16_t>& ids, Admits&& admits)
{
    // The loop walks a copy, so detaching cannot disturb the iteration.
    const std::vector<AttachedEffectPtr> current = creature.getAttachedEffects();
    for (const AttachedEffectPtr& effect : current) {
        if (!effect->isPermanent())
            creature.detachEffect(effect);
    }
    for (const uint16_t id : ids) {
        const AttachedEffectPtr effect = g_attachedEffects.getById(id);
        if (!effect)
            continue;
        // Fetched anew for each id, so it also holds what this loop has attached: the ids 5, 5, 7
        // attach 5 and 7 once each.
        const auto& kept = creature.getAttachedEffects();
        if (std::any_of(kept.begin(), kept.end(), [id](const AttachedEffectPtr& e) { return e->getId() == id; }))
            continue;
        // Asked after the duplicate test, so an id that needs no room cannot trigger the warning
        // about a full creature. Once the creature is full the remaining ids are dropped together.
        if (!admits(creature))
            return;
        // This is what lets the next record for the creature detach the effect again.
        effect->setPermanent(false);
        creature.attachEffect(effect);
    }
}

} // namespace

// Takes five bytes. Separate statements fix the order of the reads; as arguments of a single call
// they could be evaluated in another order.
Position ProtocolGame::getPosition(const InputMessagePtr& msg)
{
    Position position;
    position.x = msg->getU16();
    position.y = msg->getU16();
    position.z = msg->getU8();
    return position;
}

bool ProtocolGame::isCreatureMarker(uint16_t marker)
{
    return marker == CreatureNew || marker == CreatureKnown || marker == CreatureTurn;
}

ThingPtr ProtocolGame::getThing(const InputMessagePtr& msg)
{
    const uint16_t marker = msg->getU16();
    // Zero must not reach getItem, which takes an id of 0 as the request to read the id itself and
    // would swallow the next two bytes.
    if (marker == 0)
        throw stdext::exception("ProtocolGame::getThing: invalid thing id");
    if (isCreatureMarker(marker))
        return getCreature(msg, marker);
    return getItem(msg, marker);
}

// Resolves a reference to something already on the map. An x of 0xFFFF announces a creature id;
// any other x is a real coordinate, and since it is already consumed, the rest of the position is
// read here and not by getPosition. The result is null, with a logged error, when nothing is
// found.
ThingPtr ProtocolGame::getMappedThing(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    if (x == 0xFFFF) {
        const uint32_t id = msg->getU32();
        if (CreaturePtr creature = g_map.getCreatureById(id))
            return creature;
        g_logger.traceError("ProtocolGame::getMappedThing: no creature with id {}", id);
        return nullptr;
    }
    Position position;
    position.x = x;
    position.y = msg->getU16();
    position.z = msg->getU8();
    const uint8_t stackPos = msg->getU8();
    if (const TilePtr& tile = g_map.getTile(position)) {
        if (ThingPtr thing = tile->getThing(stackPos))
            return thing;
    }
    g_logger.traceError("no thing at pos:{}, stackpos:{}", position.toString(), stackPos);
    return nullptr;
}

// An id of 0 means that the caller has not read it yet. The blocks below stand in the order of the
// fields in the message, so they cannot be rearranged.
ItemPtr ProtocolGame::getItem(const InputMessagePtr& msg, int id)
{
    if (id == 0)
        id = msg->getU16();
    const ItemPtr item = Item::create(id);
    // Without a valid type it is unknown which fields follow, so the message cannot be read any
    // further and null would not be enough.
    if (!item || item->getId() == 0)
        throw stdext::exception(fmt::format("ProtocolGame::getItem: unable to create item with invalid id {}", id));

    const uint16_t clientVersion = g_game.getClientVersion();
    ThingType* type = item->getThingType();

    if (clientVersion <= 1280 && feature(Feature::CreatureTypeAndMark))
        msg->getU8(); // mark
    // One field serves all four kinds of item, and its width depends on the feature alone. Other
    // items have no such field.
    if (type->isStackable() || type->isFluidContainer() || type->isChargeable() || item->isSplash())
        item->setCount(feature(Feature::ItemCountU16) ? msg->getU16() : msg->getU8());
    if (feature(Feature::ItemPhaseByte) && type->getAnimationPhases() > 1)
        msg->getU8();
    if (type->isContainer())
        readContainerInfo(*msg);
    if (feature(Feature::PodiumDisplay) && type->isPodium())
        readPodiumDisplay(*msg);
    if (feature(Feature::ItemTierByte) && type->getClassification() != 0)
        item->setTier(msg->getU8());
    // The duration comes before the charges although its switch was added later.
    if (feature(Feature::ItemDuration) && (type->hasClockExpire() || type->hasExpire() || type->hasExpireStop()) &&
        id != ItemWithoutDuration) {
        // The byte behind the value is not kept but has to be consumed, as with the charges below.
        item->setDurationTime(msg->getU32());
        msg->getU8();
    }
    if (feature(Feature::ItemCharges) && type->hasWearOut()) {
        item->setCharges(msg->getU32());
        msg->getU8();
    }
    // The item that was left out of the duration above comes in here by its id, whatever its
    // attributes say.
    if (feature(Feature::ItemExtraU16) && (type->hasAttr(ThingAttr::ItemExtraValue) || id == ItemWithoutDuration))
        msg->getU16();
    // The shader and the text do not depend on the type: with the feature on, each item has the
    // string.
    if (feature(Feature::ItemShader))
        item->setShader(msg->getString());
    if (feature(Feature::ItemText))
        item->setTooltip(msg->getString());
    return item;
}

// The first non-zero id decides the category: a look type gives a creature, else a second id gives
// an item, and if both are zero the outfit becomes the invisible effect.
Outfit ProtocolGame::getOutfit(const InputMessagePtr& msg, bool parseMount)
{
    Outfit outfit;
    uint16_t lookType = feature(Feature::OutfitLookTypeU16) ? msg->getU16() : msg->getU8();
    if (lookType != 0) {
        outfit.setCategory(ThingCategory::Creature);
        const uint8_t head = msg->getU8();
        const uint8_t body = msg->getU8();
        const uint8_t legs = msg->getU8();
        const uint8_t feet = msg->getU8();
        const uint8_t addons = feature(Feature::OutfitAddonsByte) ? msg->getU8() : 0;
        // Checked only after the colours are read, so a bad look type still consumes its bytes.
        // The size is the first invalid id: with 1000 types, 999 passes and 1000 becomes 0.
        if (lookType >= g_things.getThingTypes(ThingCategory::Creature).size()) {
            g_logger.traceError("invalid outfit looktype {}", lookType);
            lookType = 0;
        }
        outfit.setType(lookType);
        outfit.setHead(head);
        outfit.setBody(body);
        outfit.setLegs(legs);
        outfit.setFeet(feet);
        outfit.setAddons(addons);
    } else {
        uint16_t lookTypeEx = msg->getU16();
        if (lookTypeEx != 0) {
            outfit.setCategory(ThingCategory::Item);
            if (lookTypeEx >= g_things.getThingTypes(ThingCategory::Item).size()) {
                g_logger.traceError("invalid outfit looktypeex {}", lookTypeEx);
                lookTypeEx = 0;
            }
            outfit.setAuxType(lookTypeEx);
        } else {
            outfit.setCategory(ThingCategory::Effect);
            outfit.setAuxType(InvisibleEffect);
        }
    }

    // The caller has to know whether the record goes on with a mount; nothing in the bytes tells.
    if (!parseMount)
        return outfit;
    if (feature(Feature::OutfitMount)) {
        const uint16_t mount = msg->getU16();
        // The four bytes follow only a real mount: from 1281 on, mount 0 takes two bytes and mount
        // 5 takes six.
        if (g_game.getClientVersion() >= 1281 && mount != 0) {
            for (int i = 0; i < 4; ++i)
                msg->getU8();
        }
        outfit.setMount(mount);
    }
    if (feature(Feature::OutfitExtras)) {
        outfit.setWings(msg->getU16());
        outfit.setAura(msg->getU16());
        outfit.setEffect(msg->getU16());
        outfit.setShader(msg->getString());
    }
    return outfit;
}

// Tells whether one more effect fits. The warning flag belongs to the protocol object and not to
// the creature, so only the first creature found full is logged.
bool ProtocolGame::admitsAttachedEffect(Creature& creature)
{
    const size_t held = creature.getAttachedEffects().size();
    if (held < MaxAttachedEffectsPerCreature)
        return true;
    if (!m_attachedEffectBoundWarned) {
        g_logger.warning(fmt::runtime(TooManyAttachedEffects), creature.getId(), held);
        m_attachedEffectBoundWarned = true;
    }
    return false;
}

// The limit counts bytes, not characters. The whole string is read before it is cut, so a long
// name does not disturb the fields after it.
std::string ProtocolGame::readCreatureName(const InputMessagePtr& msg)
{
    std::string name = msg->getString();
    if (name.size() <= MaxCreatureNameLength)
        return name;
    const size_t length = stdext::utf8Prefix(name, MaxCreatureNameLength).size();
    if (!m_creatureNameBoundWarned) {
        g_logger.warning(fmt::runtime(CreatureNameTooLong), name.size(), length);
        m_creatureNameBoundWarned = true;
    }
    // The caller keeps a copy of its own (formatCreatureName), so the spare capacity goes with
    // this string.
    name.resize(length);
    return name;
}

// A new creature brings its ids, type and name and then the same state block as a known one; a
// turn is a short record of its own. An unresolved creature gives null, but only after its record
// is consumed, so callers must check the result and can read on.
CreaturePtr ProtocolGame::getCreature(const InputMessagePtr& msg, int marker)
{
    if (marker == 0)
        marker = msg->getU16();
    if (marker != CreatureNew && marker != CreatureKnown && marker != CreatureTurn)
        throw stdext::exception("ProtocolGame::getCreature: invalid creature opcode");

    const uint16_t clientVersion = g_game.getClientVersion();
    CreaturePtr creature;

    if (marker == CreatureTurn) {
        const uint32_t id = msg->getU32();
        const auto direction = static_cast<Qmr::Direction>(msg->getU8());
        const bool hasUnpassable = clientVersion >= 953;
        const uint8_t unpassable = hasUnpassable ? msg->getU8() : 0;
        creature = g_map.getCreatureById(id);
        if (!creature) {
            g_logger.traceError("ProtocolGame::getCreature: invalid creature");
            return nullptr;
        }
        if (creature->isWalking())
            creature->setWalkTurnDirection(direction);
        else
            creature->setDirection(direction);
        // Before 953 the value is just the default 0, which would make the creature passable, so
        // its state is left alone.
        if (hasUnpassable)
            creature->setPassable(unpassable == 0);
        return creature;
    }

    if (marker == CreatureNew) {
        const uint32_t removeId = msg->getU32();
        const uint32_t id = msg->getU32();
        uint8_t type = 0;
        uint32_t masterId = 0;
        if (clientVersion >= 910) {
            type = msg->getU8();
            // Below 1281 no master id is sent and it stays 0.
            if (clientVersion >= 1281 && type == static_cast<uint8_t>(Qmr::CreatureType::SummonOwn))
                masterId = msg->getU32();
            type = summonType(type, masterId, m_localPlayer);
        } else {
            type = typeFromId(id);
        }
        const std::string name = g_game.formatCreatureName(readCreatureName(msg));

        // Equal ids mean that the creature is introduced again: its object is reused and keeps its
        // permanent effects. Otherwise the creature named by the first id is dropped from the map.
        if (id == removeId)
            creature = g_map.getCreatureById(id);
        else
            g_map.removeCreatureById(removeId);

        if (!creature) {
            // The local player must stay a single object. Before it has an id it is recognised by
            // its name, and setId below then gives it the id for later matches.
            if (m_localPlayer && id == m_localPlayer->getId()) {
                creature = m_localPlayer;
            } else if (m_localPlayer && type == static_cast<uint8_t>(Qmr::CreatureType::Player) &&
                       m_localPlayer->getId() == 0 && name == m_localPlayer->getName()) {
                creature = m_localPlayer;
            } else if (type >= FirstInvalidCreatureType) {
                g_logger.traceError("ProtocolGame::getCreature: creature type is invalid");
            } else {
                creature = makeCreature(type);
                // The script runs before the id and name are set and before the creature is on the
                // map.
                creature->callLuaField("onCreate");
            }
        }
        if (creature) {
            creature->setId(id);
            creature->setName(name);
            creature->setMasterId(masterId);
            // Has to precede the state block, because addCreatureIcon looks the creature up in the
            // map by its id.
            g_map.addCreature(creature);
        }
    } else {
        const uint32_t id = msg->getU32();
        creature = g_map.getCreatureById(id);
        if (!creature)
            g_logger.traceError("ProtocolGame::getCreature: server said that a creature is known, but it's not");
    }

    // From here on the creature may be null. Most values wait in locals until the record is
    // consumed; those applied at once need their own check.
    const uint8_t healthPercent = msg->getU8();
    const auto direction = static_cast<Qmr::Direction>(msg->getU8());
    const Outfit outfit = getOutfit(msg, true);
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    const uint16_t speed = msg->getU16();
    if (clientVersion >= 1281)
        addCreatureIcon(msg, creature ? creature->getId() : 0);
    const uint8_t skull = msg->getU8();
    const uint8_t shield = msg->getU8();
    // The condition covers both tests, so a known creature has no emblem byte and keeps the emblem
    // it has.
    const uint8_t emblem = feature(Feature::CreatureEmblemByte) && marker == CreatureNew ? msg->getU8() : 0;
    uint8_t creatureType = 0;
    uint32_t masterId = 0;
    if (feature(Feature::CreatureTypeAndMark)) {
        creatureType = msg->getU8();
        if (clientVersion >= 1281 && creatureType == static_cast<uint8_t>(Qmr::CreatureType::SummonOwn)) {
            masterId = msg->getU32();
            creatureType = summonType(creatureType, masterId, m_localPlayer);
        }
    }
    // A record with a type other than 0 has no vocation byte and goes straight on to the icon.
    if (clientVersion >= 1281 && (!feature(Feature::CreatureTypeAndMark) || creatureType == 0)) {
        const uint8_t vocation = msg->getU8();
        if (creature)
            creature->setVocation(vocation);
    }
    const uint8_t icon = feature(Feature::CreatureIconByte) ? msg->getU8() : 0;
    if (feature(Feature::CreatureTypeAndMark)) {
        const uint8_t mark = msg->getU8();
        if (creature)
            applyMark(*creature, mark);
        if (clientVersion <= 1280)
            msg->getU16();
    }
    if (clientVersion >= 1281)
        msg->getU8();
    // The byte means unpassable, so 0 gives true. Before 854 nothing is read and the creature
    // counts as not passable.
    const bool passable = clientVersion >= 854 && msg->getU8() == 0;
    const std::string shader = feature(Feature::CreatureShader) ? msg->getString() : std::string();
    std::vector<uint16_t> effects;
    if (feature(Feature::CreatureAttachedEffects)) {
        // All ids are read, at most 255; the bound per creature applies only when they are
        // attached.
        const uint8_t count = msg->getU8();
        effects.reserve(count);
        for (int i = 0; i < count; ++i)
            effects.push_back(msg->getU16());
    }

    if (!creature)
        return nullptr;

    creature->setHealthPercent(healthPercent);
    if (creature->isWalking())
        creature->setWalkTurnDirection(direction);
    else
        creature->setDirection(direction);
    creature->setOutfit(outfit, true);
    creature->setSpeed(speed);
    creature->setSkull(skull);
    creature->setShield(shield);
    creature->setPassable(passable);
    creature->setLight(light);
    creature->setMasterId(masterId);
    creature->setShader(shader);
    applyAttachedEffects(*creature, effects, [this](Creature& c) { return admitsAttachedEffect(c); });
    // Zero can also mean that the field was not sent, so for the emblem, type and icon it leaves
    // the present value untouched.
    if (emblem != 0)
        creature->setEmblem(emblem);
    if (creatureType != 0)
        creature->setType(creatureType);
    if (icon != 0)
        creature->setIcon(icon);
    if (creature == m_localPlayer && !m_localPlayer->isKnown())
        m_localPlayer->setKnown(true);
    return creature;
}

// Reads a count and four bytes per icon, so three icons take 13 bytes. The lookup comes after the
// reads, so an unknown creature costs only its icons and not the position in the message.
void ProtocolGame::addCreatureIcon(const InputMessagePtr& msg, uint32_t creatureId)
{
    const uint8_t count = msg->getU8();
    std::vector<Creature::IconRenderData::Icon> icons;
    icons.reserve(count);
    for (int i = 0; i < count; ++i) {
        const uint8_t icon = msg->getU8();
        const uint8_t category = msg->getU8();
        const uint16_t value = msg->getU16();
        icons.emplace_back(icon, category, value);
    }
    const CreaturePtr creature = g_map.getCreatureById(creatureId);
    if (!creature) {
        g_logger.traceDebug("ProtocolGame::addCreatureIcon: could not get creature with id {}", creatureId);
        return;
    }
    Creature::IconRenderData& data = creature->iconRenderData();
    // The groups go together with the icons they were held beside, so none of the former list
    // remains.
    data.atlasGroups.clear();
    // Copied and not moved, because the loop below still needs the list. An empty list clears the
    // icons without calling the script.
    data.icons = icons;
    for (const auto& [icon, category, value] : icons)
        creature->callLuaField("onIconsChange", icon, category, value);
}
