#include "game/session/ProtocolGame.h"

#include "game/base/GameConst.h"
#include "game/assets/Outfit.h"
#include "game/assets/ThingTypeManager.h"
#include "game/session/Game.h"
#include "game/world/AttachedEffect.h"
#include "game/world/Creature.h"
#include "game/world/LocalPlayer.h"

#include "engine/core/Logger.h"
#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Feature = Qmr::GameFeature;

bool feature(Feature f)
{
    return g_game.getFeature(f);
}

// An entry's kind byte; kind 1 carries a u32 that nothing uses.
uint8_t readKind(InputMessage& msg)
{
    const uint8_t kind = msg.getU8();
    if (kind == 1)
        msg.getU32();
    return kind;
}

// The wings, auras, effects and shaders lists: a u8 count of (u16 id, name).
std::vector<std::tuple<int, std::string>> readExtraList(InputMessage& msg)
{
    const uint8_t count = msg.getU8();
    std::vector<std::tuple<int, std::string>> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg.getU16();
        list.emplace_back(id, msg.getString());
    }
    return list;
}

CreaturePtr previewCreature(const Outfit& outfit)
{
    auto creature = std::make_shared<Creature>();
    creature->setDirection(Qmr::Direction::South);
    creature->setOutfit(outfit, true);
    return creature;
}

} // namespace

void ProtocolGame::parseOpenOutfitWindow(const InputMessagePtr& msg)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    const bool newLayout = clientVersion > 1280;
    const Outfit current = ProtocolGame::getOutfit(msg, true);
    if (newLayout) {
        // The mount colours the outfit reader takes only for a mount.
        if (current.getMount() == 0) {
            for (int i = 0; i < 4; ++i)
                msg->getU8();
        }
        msg->getU16();
    }

    // Look type, name, addons, kind.
    std::vector<std::tuple<int, std::string, int, int>> outfits;
    if (feature(Feature::OutfitWindowList)) {
        const uint16_t count = newLayout ? msg->getU16() : msg->getU8();
        for (int i = 0; i < count; ++i) {
            const uint16_t lookType = msg->getU16();
            std::string name = msg->getString();
            const uint8_t addons = msg->getU8();
            const uint8_t kind = newLayout ? readKind(*msg) : 0;
            outfits.emplace_back(lookType, std::move(name), addons, kind);
        }
    } else {
        const bool wide = feature(Feature::OutfitLookTypeU16);
        const int first = wide ? msg->getU16() : msg->getU8();
        int last = wide ? msg->getU16() : msg->getU8();
        // An outfit past the creature catalogue cannot be drawn: the range ends at the last look
        // type there, so that what a message costs follows what the window can show.
        const int lastLookType = int(g_things.getThingTypes(ThingCategory::Creature).size()) - 1;
        if (first <= last && last > lastLookType) {
            g_logger.warning(fmt::runtime(OutfitRangeCut), first, last, lastLookType);
            last = lastLookType;
        }
        outfits.reserve(size_t(std::max(last - first + 1, 0)));
        // Counted in int so that a range ending at 65535 ends.
        for (int lookType = first; lookType <= last; ++lookType)
            outfits.emplace_back(lookType, std::string(), 0, 0);
    }

    // Mount id, name, kind.
    std::vector<std::tuple<int, std::string, int>> mounts;
    if (feature(Feature::OutfitMount)) {
        const uint16_t count = newLayout ? msg->getU16() : msg->getU8();
        for (int i = 0; i < count; ++i) {
            const uint16_t id = msg->getU16();
            std::string name = msg->getString();
            const uint8_t kind = newLayout ? readKind(*msg) : 0;
            mounts.emplace_back(id, std::move(name), kind);
        }
    }

    std::vector<std::tuple<int, std::string>> familiars;
    if (feature(Feature::Familiars)) {
        const uint16_t count = msg->getU16();
        for (int i = 0; i < count; ++i) {
            const uint16_t id = msg->getU16();
            std::string name = msg->getString();
            readKind(*msg);
            familiars.emplace_back(id, std::move(name));
        }
    }

    if (newLayout) {
        for (int i = 0; i < 3; ++i)
            msg->getU8();
    }

    std::vector<std::tuple<int, std::string>> wings;
    std::vector<std::tuple<int, std::string>> auras;
    std::vector<std::tuple<int, std::string>> effects;
    std::vector<std::tuple<int, std::string>> shaders;
    if (feature(Feature::OutfitExtras)) {
        wings = readExtraList(*msg);
        auras = readExtraList(*msg);
        effects = readExtraList(*msg);
        shaders = readExtraList(*msg);
    }

    const CreaturePtr creature = previewCreature(current);
    // The preview wears copies: what the window does to them never reaches the player's own.
    if (const LocalPlayerPtr player = g_game.getLocalPlayer()) {
        for (const AttachedEffectPtr& effect : player->getAttachedEffects())
            creature->attachEffect(effect->clone());
    }
    CreaturePtr mount;
    if (feature(Feature::OutfitMount)) {
        Outfit mountOutfit;
        mountOutfit.setCategory(ThingCategory::Creature);
        mountOutfit.setType(current.getMount());
        mount = previewCreature(mountOutfit);
    }

    g_lua.callGlobalField("g_game", "onOpenOutfitWindow", creature, outfits, mount, mounts, familiars, wings, auras,
                          effects, shaders);
}
