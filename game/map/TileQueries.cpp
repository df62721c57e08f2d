// The questions a tile answers for the player's actions, walking, the view of the floors above and
// the selection.
#include "game/map/Tile.h"

#include "game/base/GameConfig.h"
#include "game/assets/ThingType.h"
#include "game/map/Map.h"
#include "game/world/Creature.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"
#include "game/world/Thing.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

// Not ground, ground border, on-bottom, on-top or a creature.
bool isCommon(Thing& thing)
{
    if (thing.isCreature())
        return false;
    // One type look-up for the four flags.
    const ThingType* type = thing.getThingType();
    // A thing without a type passes as common here, while typeIs answers no for it, so a caller
    // mixing the two sees a common thing with each flag off.
    return !type || !(type->isGround() || type->isGroundBorder() || type->isOnBottom() || type->isOnTop());
}

// Takes the flag as a pointer to a ThingType getter, so one null check serves whichever flag a
// caller asks about; no type means false.
bool typeIs(Thing& thing, bool (ThingType::*flag)() const)
{
    const ThingType* type = thing.getThingType();
    return type && (type->*flag)();
}

// Whether a thing of the tile waits for its texture, so that an answer built on opacity is not final.
bool waitsForTexture(const Tile& tile)
{
    // The whole stack is asked, since one queued texture could still turn the tile opaque; the
    // cover tests then answer Unknown.
    for (const ThingPtr& thing : tile.getThings())
        if (const ThingType* type = thing->getThingType(); type && type->isTextureBuildQueued())
            return true;
    return false;
}

} // namespace

// Takes the first common thing in stack order, so with [ground, item A, item B] item A wins. With
// none, the last entry stands in, which can be a creature or an on-top thing.
ThingPtr Tile::getTopThing() const
{
    if (m_things.empty())
        return nullptr;
    for (const ThingPtr& thing : m_things)
        if (isCommon(*thing))
            return thing;
    return m_things.back();
}

// Unlike getTopThing this lets a creature win. When nothing qualifies the front entry answers,
// even one flagged ignore-look.
ThingPtr Tile::getTopLookThing() const
{
    if (m_things.empty())
        return nullptr;
    for (const ThingPtr& thing : m_things)
        if (!typeIs(*thing, &ThingType::isIgnoreLook) && !thing->isGround() && !thing->isGroundBorder() &&
            !thing->isOnBottom() && !thing->isOnTop())
            return thing;
    return m_things.front();
}

ThingPtr Tile::getTopMoveThing() const
{
    if (m_things.empty())
        return nullptr;
    for (size_t i = 0; i < m_things.size(); ++i) {
        if (!isCommon(*m_things[i]))
            continue;
        // An unmoveable common thing hands over to the entry before it: in [ground, unmoveable
        // item] index 1 is refused and the ground comes back. At index 0 the thing itself is
        // returned.
        if (i > 0 && typeIs(*m_things[i], &ThingType::isNotMoveable))
            return m_things[i - 1];
        return m_things[i];
    }
    for (const ThingPtr& thing : m_things)
        if (thing->isCreature())
            return thing;
    return m_things.front();
}

// Two passes: forced-use or common non-splash things from the front, then anything but splashes
// and creatures from the back.
ThingPtr Tile::getTopUseThing() const
{
    if (m_things.empty())
        return nullptr;
    for (const ThingPtr& thing : m_things)
        if (typeIs(*thing, &ThingType::isForceUse) || (isCommon(*thing) && !typeIs(*thing, &ThingType::isSplash)))
            return thing;
    // Stopping at index 1 keeps the unsigned counter from wrapping and leaves index 0 to the
    // fallback. The empty check above is what makes size() - 1 valid.
    for (size_t i = m_things.size() - 1; i >= 1; --i)
        if (!typeIs(*m_things[i], &ThingType::isSplash) && !m_things[i]->isCreature())
            return m_things[i];
    return m_things.front();
}

// Tries creatures, then forced-use things, then the first thing outside the ground, border, bottom
// and top kinds; each stage runs only when the one before found nothing.
ThingPtr Tile::getTopMultiUseThing() const
{
    if (m_things.empty())
        return nullptr;
    if (CreaturePtr creature = getTopCreature(false))
        return creature;
    for (const ThingPtr& thing : m_things)
        if (typeIs(*thing, &ThingType::isForceUse))
            return thing;
    for (size_t i = 0; i < m_things.size(); ++i) {
        Thing& thing = *m_things[i];
        if (thing.isGround() || thing.isGroundBorder() || thing.isOnBottom() || thing.isOnTop())
            continue;
        if (i > 0 && thing.isSplash())
            return m_things[i - 1];
        return m_things[i];
    }
    // Reached when each thing has one of the four kinds, so what this pass can still find is an
    // on-bottom thing.
    for (const ThingPtr& thing : m_things)
        if (!thing->isGround() && !thing->isGroundBorder() && !thing->isOnTop())
            return thing;
    return m_things.front();
}

// Prefers another creature over the local player, the player over the last of m_walkingCreatures,
// and that over one that has just left for a neighbouring tile. Callers that want this tile alone
// pass false.
CreaturePtr Tile::getTopCreature(bool checkAround) const
{
    if (!hasCreatures())
        return nullptr;
    CreaturePtr localPlayer;
    for (const ThingPtr& thing : m_things) {
        if (!thing->isCreature())
            continue;
        if (!thing->isLocalPlayer())
            return std::static_pointer_cast<Creature>(thing);
        // Remembered rather than returned, as another creature may still follow in the stack.
        if (!localPlayer)
            localPlayer = std::static_pointer_cast<Creature>(thing);
    }
    if (localPlayer)
        return localPlayer;
    if (!m_walkingCreatures.empty())
        return m_walkingCreatures.back();
    if (!checkAround)
        return nullptr;

    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (dx == 0 && dy == 0)
                continue;
            const TilePtr& tile = g_map.getTile(Position(m_position.x + dx, m_position.y + dy, m_position.z));
            if (!tile)
                continue;
            // The creature must have come from this very tile and be under three quarters of its
            // step: progress 0.74 still counts as here, 0.75 does not.
            for (const CreaturePtr& creature : tile->getCreatures())
                if (creature->isWalking() && creature->getLastStepFromPosition() == m_position &&
                    creature->getStepProgress() < 0.75f)
                    return creature;
        }
    }
    return nullptr;
}

// Reads just the index range kept for creatures, in stack order. The range is held to the stack
// size and non-creatures inside it are skipped, so it may be wider than the creatures it holds.
std::vector<CreaturePtr> Tile::getCreatures() const
{
    std::vector<CreaturePtr> creatures;
    if (!hasCreatures() || m_firstCreatureIndex < 0)
        return creatures;
    for (int i = m_firstCreatureIndex; i <= m_lastCreatureIndex && i < int(m_things.size()); ++i)
        if (m_things[size_t(i)]->isCreature())
            creatures.push_back(std::static_pointer_cast<Creature>(m_things[size_t(i)]));
    return creatures;
}

// Walks the range of getCreatures backwards and adds behind what the caller's vector already
// holds. With a last index of 5 and four things the walk starts at 3.
void Tile::appendSpectators(std::vector<CreaturePtr>& spectators) const
{
    if (!hasCreatures() || m_lastCreatureIndex < 0)
        return;
    const int last = std::min<int>(m_lastCreatureIndex, int(m_things.size()) - 1);
    for (int i = last; i >= m_firstCreatureIndex && i >= 0; --i)
        if (m_things[size_t(i)]->isCreature())
            spectators.push_back(std::static_pointer_cast<Creature>(m_things[size_t(i)]));
}

bool Tile::isWalkable(bool ignoreCreatures) const
{
    // Ground and the NotWalkable flag decide first; ignoreCreatures cannot override them.
    if (hasFlag(TileFlag::NotWalkable) || !hasGround())
        return false;
    if (ignoreCreatures || !hasCreatures())
        return true;
    // A passable creature, or one the player cannot see, lets others through.
    for (const ThingPtr& thing : m_things) {
        if (!thing->isCreature())
            continue;
        auto& creature = static_cast<Creature&>(*thing);
        if (!creature.isPassable() && creature.canBeSeen())
            return false;
    }
    return true;
}

// Range counts the longer axis: 3 across and 5 down is 5, out of reach for a distance of 4 and in
// reach for 5. Zero or less sets no limit. Floors are not compared here but go to isSightClear
// within the two positions. False with no local player.
bool Tile::canShoot(int distance) const
{
    const LocalPlayerPtr player = g_map.getLocalPlayer();
    if (!player)
        return false;
    const Position from = player->getPosition();
    const int64_t dx = std::abs(int64_t(m_position.x) - from.x);
    const int64_t dy = std::abs(int64_t(m_position.y) - from.y);
    if (distance > 0 && std::max(dx, dy) > distance)
        return false;
    return g_map.isSightClear(from, m_position);
}

bool Tile::isFullyOpaque() const
{
    if (isFullGround())
        return true;
    // One thing whose opacity is exactly 1 is enough. While a texture is queued a false here can
    // still change, hence the waitsForTexture calls made before this one.
    for (const ThingPtr& thing : m_things)
        if (const ThingType* type = thing->getThingType(); type && type->getOpaque() == 1)
            return true;
    return false;
}

// Judged after each thing in stack order. An ignore-look thing blocks whatever follows, but not a
// yes already given: [plain ground, ignore-look item] is clickable, [ignore-look ground, on-bottom
// item] is not.
bool Tile::isClickable() const
{
    bool ground = false;
    bool onBottom = false;
    bool ignoreLook = false;
    for (const ThingPtr& thing : m_things) {
        if (thing->isGround())
            ground = true;
        else if (thing->isOnBottom())
            onBottom = true;
        if (typeIs(*thing, &ThingType::isIgnoreLook))
            ignoreLook = true;
        if ((ground || onBottom) && !ignoreLook)
            return true;
    }
    return false;
}

bool Tile::hasTopGround() const
{
    if (const ItemPtr ground = getGround()) {
        const ThingType* type = ground->getThingType();
        // A sum of 4 is met by 2 by 2, and equally by 1 by 3.
        if (type && type->getWidth() + type->getHeight() == 4)
            return true;
    }
    return hasFlag(TileFlag::LargeGroundBorder);
}

// Walks from the front until something decides: a common thing ends it with false, while creatures
// and on-top things are passed over. An on-bottom thing counts in free view, or else when it
// blocks projectiles.
bool Tile::limitsFloorsView(bool isFreeView) const
{
    for (const ThingPtr& thing : m_things) {
        if (isCommon(*thing))
            return false;
        if (typeIs(*thing, &ThingType::isDontHide))
            continue;
        if (thing->isGround())
            return true;
        if (thing->isOnBottom() && (isFreeView || typeIs(*thing, &ThingType::blockProjectile)))
            return true;
    }
    return false;
}

// Gives a first floor its pair of bits: one says the answer is known, the other is the answer. If
// the maximum floor were 15, first floor 7 would take bits 7 and 22. Bit 32 and up is refused, as
// such a shift is undefined on a 32-bit value.
bool Tile::cacheBits(int firstFloor, uint32_t& computed, uint32_t& answer)
{
    // A setup whose floors do not fit two bits each into the word answers without the cache.
    const int answerBit = firstFloor + g_gameConfig.getMapMaxZ();
    if (firstFloor < 0 || answerBit > 31)
        return false;
    computed = 1u << firstFloor;
    answer = 1u << answerBit;
    return true;
}

// Answers from the cache word when its computed bit is set, otherwise runs the test and records
// the result. Cached or not, a test result of Unknown reaches the caller as false.
template<typename Test>
bool Tile::cachedCover(CoverCache which, int firstFloor, Test test)
{
    const bool completely = which == CoverCache::Completely;
    std::atomic<uint32_t>& cache = completely ? m_completelyCoveredCache : m_coveredCache;
    uint32_t computed = 0;
    uint32_t answer = 0;
    const bool cached = cacheBits(firstFloor, computed, answer);
    if (cached) {
        const uint32_t word = cache.load(std::memory_order_relaxed);
        if (word & computed)
            return (word & answer) != 0;
        // Marked before the test runs, with the answer bit left clear, so an Open result needs no
        // further write.
        cache.fetch_or(computed, std::memory_order_relaxed);
    }

    const Cover cover = test();
    if (!cached || cover == Cover::Open)
        return cover == Cover::Covered;
    if (cover == Cover::Unknown) {
        // The covered answer is asked again next time; the completely covered one keeps its mark
        // until a reset.
        if (completely)
            m_completelyCoveredCache.fetch_and(~answer, std::memory_order_relaxed);
        // Done for both kinds of question: neither may leave a covered answer standing that rests
        // on a texture still being built.
        m_coveredCache.fetch_and(~(computed | answer), std::memory_order_relaxed);
        return false;
    }
    cache.fetch_or(answer, std::memory_order_relaxed);
    // A completely covered tile is covered.
    if (completely)
        m_coveredCache.fetch_or(computed | answer, std::memory_order_relaxed);
    return true;
}

// Climbs floor by floor on a copy of the position; one fully opaque tile on the way settles it. On
// floor 0 or on firstFloor itself there is no floor to climb to.
bool Tile::isCovered(int8_t firstFloor)
{
    if (m_position.z == 0 || m_position.z == firstFloor)
        return false;

    return cachedCover(CoverCache::Covered, firstFloor, [&] {
        Position position = m_position;
        while (position.coveredUp(1) && position.z >= firstFloor) {
            if (const TilePtr& above = g_map.getTile(position)) {
                // Checked before opacity, so the search stops at the first floor still waiting,
                // even when a higher one would cover.
                if (waitsForTexture(*above))
                    return Cover::Unknown;
                if (above->isFullyOpaque())
                    return Cover::Covered;
            }
            const TilePtr& corner = g_map.getTile(Position(position.x + 1, position.y + 1, position.z));
            if (corner && corner->hasTopGround())
                return Cover::Covered;
        }
        return Cover::Open;
    });
}

// Creatures, walkers and light sources on the tile make this false outright. That check stands
// before the cache, so nothing is stored that would go stale when they leave.
bool Tile::isCompletelyCovered(uint8_t firstFloor, bool resetCache)
{
    if (m_position.z == 0 || m_position.z == firstFloor)
        return false;
    // Both words go, because a completely covered answer is also written to the covered word. This
    // comes before the creature check, so an occupied tile is reset too.
    if (resetCache) {
        m_completelyCoveredCache.store(0, std::memory_order_relaxed);
        m_coveredCache.store(0, std::memory_order_relaxed);
    }
    if (hasCreatures() || hasFlag(TileFlag::LightSource) || !m_walkingCreatures.empty())
        return false;

    return cachedCover(CoverCache::Completely, firstFloor, [&] {
        const TilePtr& self = g_map.getTile(m_position);
        // A plain tile needs one opaque tile above it. With an oversized thing or a walking
        // creature, all four tiles of the block must be opaque.
        const bool plain =
            !self || (!self->hasFlag(TileFlag::OversizedThing) && self->getWalkingCreatures().empty());

        Position position = m_position;
        while (position.coveredUp(1) && position.z >= firstFloor) {
            const TilePtr& above = g_map.getTile(position);
            const TilePtr& corner = g_map.getTile(Position(position.x + 1, position.y + 1, position.z));
            if (above && corner && above->hasTopGround() && corner->hasTopGround())
                return Cover::Covered;

            // The tile straight over comes first because a plain tile stops after it.
            const Position around[] = {position, Position(position.x, position.y - 1, position.z),
                                       Position(position.x - 1, position.y, position.z),
                                       Position(position.x - 1, position.y - 1, position.z)};
            int passed = 0;
            for (const Position& at : around) {
                const TilePtr& tile = g_map.getTile(at);
                // A gap ends the count, so passed is an unbroken run: opaque, opaque, missing
                // gives 2, and the loop tries the next floor.
                if (!tile)
                    break;
                if (waitsForTexture(*tile))
                    return Cover::Unknown;
                if (!tile->isFullyOpaque())
                    break;
                ++passed;
                if (passed == 1 && plain)
                    break;
            }
            if (passed == 4 || (passed == 1 && plain))
                return Cover::Covered;
        }
        return Cover::Open;
    });
}

void Tile::markHighlightedThing(const Color& color)
{
    // Covers -1 for no highlight and an index left over from a taller stack.
    if (m_highlightIndex < 0 || m_highlightIndex >= getThingCount())
        return;
    Thing& thing = *m_things[size_t(m_highlightIndex)];
    if (thing.getMarkedColor() != color)
        thing.setMarkedColor(color);
}

void Tile::select(TileSelectType type)
{
    // Set before the search, which paints its find only while a selection is on.
    m_selectType = type;
    if (type == TileSelectType::Unfiltered && !m_things.empty())
        checkForDetachableThing(type);
    markHighlightedThing(Color::yellow);
}

void Tile::unselect()
{
    m_selectType = TileSelectType::None;
    // The index is kept, so a later select can mark the same thing.
    markHighlightedThing(Color::white);
}

// Picks the thing to highlight in the order creature, common, on-bottom, on-top. Unfiltered drops
// the look and use conditions but keeps the canDraw test for these items; its last resort is the
// end of the stack.
void Tile::checkForDetachableThing(TileSelectType type)
{
    m_highlightIndex = -1;
    const bool unfiltered = type == TileSelectType::Unfiltered;
    auto highlight = [this](int index) {
        m_highlightIndex = static_cast<int8_t>(index);
        if (m_selectType != TileSelectType::None)
            markHighlightedThing(Color::yellow);
    };
    // Relies on getStackPos matching the thing's index in m_things.
    auto found = [&](const ThingPtr& thing) { highlight(thing->getStackPos()); };

    if (const CreaturePtr creature = getTopCreature(false)) {
        found(creature);
        return;
    }

    if (hasFlag(TileFlag::CommonItem)) {
        for (const ThingPtr& thing : m_things) {
            if (!isCommon(*thing) || !thing->canDraw(Color::white))
                continue;
            const ThingType* type = thing->getThingType();
            // An ignore-look item is still picked when it can be used or gives light.
            if (unfiltered || !type->isIgnoreLook() || type->isUsable() || thing->hasLight()) {
                found(thing);
                return;
            }
        }
    }

    if (hasFlag(TileFlag::BottomItem)) {
        for (auto it = m_things.rbegin(); it != m_things.rend(); ++it) {
            const ThingPtr& thing = *it;
            if (!thing->isOnBottom() || !thing->canDraw(Color::white))
                continue;
            const ThingType* type = thing->getThingType();
            if (unfiltered || (!type->isIgnoreLook() && !type->isFluidContainer())) {
                found(thing);
                return;
            }
        }
    }

    if (hasFlag(TileFlag::TopItem)) {
        // Stops at the first thing that is not on-top, so it relies on these lying together at the
        // end.
        for (auto it = m_things.rbegin(); it != m_things.rend() && (*it)->isOnTop(); ++it) {
            const ThingPtr& thing = *it;
            if (!thing->canDraw(Color::white))
                continue;
            const ThingType* type = thing->getThingType();
            if (unfiltered || (!type->isIgnoreLook() && type->hasLensHelp())) {
                found(thing);
                return;
            }
        }
        if (unfiltered)
            highlight(getThingCount() - 1);
        return;
    }

    // With a count of 0 the index becomes -1 again, which markHighlightedThing ignores.
    if (unfiltered)
        highlight(getThingCount() - 1);
}
