#include "game/map/Tile.h"

#include "engine/script/LuaEvents.h"
#include "game/base/GameConfig.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/ThingType.h"
#include "game/map/Map.h"
#include "game/map/TileItem.h"
#include "game/world/Effect.h"
#include "game/world/Item.h"
#include "game/world/Thing.h"

#include <algorithm>

namespace {

bool tileThingEventsEnabled()
{
    return g_map.isTileThingLuaCallbackEnabled();
}

// The draw elevation once a thing of `type` lies on it, within "max-elevation".
uint8_t raisedElevation(uint8_t elevation, const ThingType* type)
{
    if (!type || !type->hasElevation())
        return elevation;
    return static_cast<uint8_t>(std::min<int>(g_gameConfig.getTileMaxElevation(), elevation + type->getElevation()));
}

} // namespace

Tile::Tile(const Position& position) : m_position(position) {}

Tile::~Tile() = default;

void Tile::addThing(const ThingPtr& thing, int stackPos)
{
    if (!thing)
        return;
    // Effects are listed apart from the stack, with their thinning and start delays.
    if (thing->isEffect()) {
        addEffect(std::static_pointer_cast<Effect>(thing));
        return;
    }

    // The true count, so that a "max-things" of 255 still caps a stack of 256.
    const size_t count = m_things.size();
    size_t index = count;
    if (stackPos == 255 || stackPos < 0) {
        const int priority = thing->getStackPriority();
        const bool afterEquals =
            stackPos == -2 || priority < 4 || (priority == 4 && ProtocolProfile::current().clientVersion > 853);
        for (size_t i = 0; i < count; ++i) {
            const int other = m_things[i]->getStackPriority();
            if (afterEquals ? other > priority : other >= priority) {
                index = i;
                break;
            }
        }
    } else {
        index = std::min<size_t>(size_t(stackPos), count);
    }

    markHighlightedThing(Color::white);
    m_things.insert(m_things.begin() + std::ptrdiff_t(index), thing);

    const auto at = static_cast<int16_t>(index);
    if (m_firstCreatureIndex != -1 && m_firstCreatureIndex >= at)
        ++m_firstCreatureIndex;
    if (m_lastCreatureIndex != -1 && m_lastCreatureIndex >= at)
        ++m_lastCreatureIndex;
    if (thing->isCreature()) {
        if (m_firstCreatureIndex == -1 || m_firstCreatureIndex > at)
            m_firstCreatureIndex = at;
        if (m_lastCreatureIndex < at)
            m_lastCreatureIndex = at;
    }

    setThingFlag(thing);

    // The stack holds at most max-things + 1 things.
    const size_t maxThings = g_gameConfig.getTileMaxThings();
    if (maxThings < count) {
        const ThingPtr dropped = m_things[maxThings];
        removeThing(dropped);
    }
    updateStackPositions();

    // A thing placed at the very index the cap drops has left again with its events; it does not
    // appear on the tile afterwards.
    const int placed = getThingStackPos(thing);
    if (placed < 0)
        return;

    thing->setPosition(m_position, static_cast<uint8_t>(placed));
    thing->onAppear();

    m_drawElevation = raisedElevation(m_drawElevation, thing->getThingType());

    checkForDetachableThing(TileSelectType::Filtered);

    if (tileThingEventsEnabled())
        callLuaField("onAddThing", thing);
}

size_t Tile::appendItems(const std::vector<TileItem>& items)
{
    // Unselected, no highlight is marked, and with nothing marked the white mark addThing gives the
    // highlighted thing before each step changes nothing: only the last choice of it counts.
    if (m_selectType != TileSelectType::None)
        return 0;
    const size_t count = m_things.size();
    const size_t maxThings = g_gameConfig.getTileMaxThings();
    // A stack already above the cap (a lowered setting) loses a thing below its top at each step.
    if (count > maxThings + 1)
        return 0;
    for (const ThingPtr& thing : m_things)
        if (thing->getMarkedColor() != Color::white)
            return 0;
    size_t taken = 0;
    for (; taken < items.size(); ++taken) {
        const TileItem& entry = items[taken];
        if (!entry.item || entry.item->getMarkedColor() != Color::white || entry.stackPos < 0 ||
            entry.stackPos == 255 || size_t(entry.stackPos) < count + taken)
            break;
    }
    const size_t room = maxThings + 1 - count;
    // A full stack gives its top up to the first item; only an item leaves without consequences.
    if (taken > room && room == 0 && !m_things.back()->isItem())
        return 0;

    const size_t appended = std::min(taken, room);
    m_things.reserve(count + appended);
    for (size_t i = 0; i < appended; ++i) {
        Item& item = *items[i].item;
        const size_t index = m_things.size();
        m_things.push_back(items[i].item);
        // Item by item, flags then position: a hanging item takes its pattern from the hooks of the
        // things before it only.
        setItemFlag(item.getThingType());
        item.setStackPos(static_cast<int8_t>(index));
        item.setPosition(m_position, static_cast<uint8_t>(index));
        item.onAppear();
        m_drawElevation = raisedElevation(m_drawElevation, item.getThingType());
    }

    if (appended < taken) {
        // Past the cap each item goes on top of the full stack and the cap drops the thing below it,
        // the top one so far: the things under the top stay, and each item in turn holds the top
        // until the next one arrives. What addThing and removeThing would do at each step is done
        // here at once. The summary of each step's stack is that of the things under the top (made
        // once) with the new item folded in, so that the item takes its patterns from the stack it
        // ends on, as removeThing's rebuild leaves it, not from the one the cap dropped a thing of.
        const size_t top = m_things.size() - 1;
        uint8_t under = 0;
        for (size_t i = 0; i < top; ++i)
            under = raisedElevation(under, m_things[i]->getThingType());
        summarise(top);
        const uint32_t underFlags = m_flags;
        const uint8_t underElevations = m_elevationCount;
        for (size_t i = appended; i < taken; ++i) {
            const ItemPtr& item = items[i].item;
            const ThingPtr dropped = std::move(m_things[top]);
            m_things[top] = item;
            dropped->setStackPos(-1);
            m_flags = underFlags;
            m_elevationCount = underElevations;
            setItemFlag(item->getThingType());
            // The drop sums the elevations of the stack it leaves, the new item's among them, and
            // the new item then adds its own.
            if (const ThingType* type = dropped->getThingType(); type && type->hasElevation())
                m_drawElevation = raisedElevation(under, item->getThingType());
            dropped->onDisappear();
            item->setStackPos(static_cast<int8_t>(top));
            item->setPosition(m_position, static_cast<uint8_t>(top));
            item->onAppear();
            m_drawElevation = raisedElevation(m_drawElevation, item->getThingType());
        }
    }
    updateStackPositions();
    checkForDetachableThing(TileSelectType::Filtered);
    return taken;
}

bool Tile::removeThing(const ThingPtr& thing)
{
    if (!thing)
        return false;
    // The caller may hand in an element of the stack itself.
    const ThingPtr removed = thing;

    // Effects live in their own list; a tile that never had one looks in the stack, where it is not.
    if (m_effects && removed->isEffect())
        return removeEffect(std::static_pointer_cast<Effect>(removed));
    const auto it = std::find(m_things.begin(), m_things.end(), removed);
    if (it == m_things.end())
        return false;

    markHighlightedThing(Color::white);
    m_things.erase(it);
    m_highlightIndex = -1;
    removed->setStackPos(-1);
    if (removed->getMarkedColor() != Color::white)
        removed->setMarkedColor(Color::white);

    rebuildSummary();
    updateStackPositions();
    checkForDetachableThing(TileSelectType::Filtered);

    if (const ThingType* type = removed->getThingType(); type && type->hasElevation()) {
        m_drawElevation = 0;
        for (const ThingPtr& other : m_things)
            m_drawElevation = raisedElevation(m_drawElevation, other->getThingType());
    }

    removed->onDisappear();
    if (tileThingEventsEnabled())
        callLuaField("onRemoveThing", removed);
    return true;
}

void Tile::removeWalkingCreature(const CreaturePtr& creature)
{
    const auto it = std::find(m_walkingCreatures.begin(), m_walkingCreatures.end(), creature);
    if (it == m_walkingCreatures.end())
        return;
    m_walkingCreatures.erase(it);
    rebuildSummary();
}

void Tile::clean()
{
    scheduleOverlayUnlisting();
    if (hasAttachedWidgets())
        clearAttachedWidgets(true);

    m_highlightIndex = -1;
    if (tileThingEventsEnabled()) {
        // Each script hears of its removal with the stack as it is then, so they leave one by one.
        while (!m_things.empty()) {
            const ThingPtr first = m_things.front();
            removeThing(first);
        }
    } else {
        // No script sees the stack in between: the things leave at once, front first as above, and the
        // summary is made once for the empty stack.
        std::vector<ThingPtr> removed;
        removed.swap(m_things);
        bool elevated = false;
        for (const ThingPtr& thing : removed) {
            thing->setStackPos(-1);
            if (thing->getMarkedColor() != Color::white)
                thing->setMarkedColor(Color::white);
            if (const ThingType* type = thing->getThingType(); type && type->hasElevation())
                elevated = true;
        }
        m_elevationCount = 0;
        if (elevated)
            m_drawElevation = 0;
        // An empty stack without walking creatures highlights nothing, as set above.
        if (!m_walkingCreatures.empty())
            checkForDetachableThing(TileSelectType::Filtered);
        for (const ThingPtr& thing : removed)
            thing->onDisappear();
    }

    m_flags = 0;
    m_firstCreatureIndex = -1;
    m_lastCreatureIndex = -1;
}

ThingPtr Tile::getThing(int stackPos) const
{
    if (stackPos < 0 || stackPos >= getThingCount())
        return nullptr;
    return m_things[size_t(stackPos)];
}

int Tile::getThingStackPos(const ThingPtr& thing) const
{
    const auto it = std::find(m_things.begin(), m_things.end(), thing);
    return it == m_things.end() ? -1 : static_cast<int>(it - m_things.begin());
}

std::vector<ItemPtr> Tile::getItems() const
{
    std::vector<ItemPtr> items;
    for (const ThingPtr& thing : m_things)
        if (thing->isItem())
            items.push_back(std::static_pointer_cast<Item>(thing));
    return items;
}

ItemPtr Tile::getGround() const
{
    if (!hasGround())
        return nullptr;
    return std::static_pointer_cast<Item>(m_things.front());
}

bool Tile::hasGround() const
{
    return !m_things.empty() && m_things.front()->isGround();
}

void Tile::setItemFlag(const ThingType* type)
{
    // setThingFlag's rules for an item, whose light is its type's.
    if (!type) {
        m_flags |= static_cast<uint32_t>(TileFlag::OversizedThing) | static_cast<uint32_t>(TileFlag::CommonItem) |
                   (m_elevationCount != 0 ? static_cast<uint32_t>(TileFlag::Elevated) : 0u);
        return;
    }
    const auto bit = [](bool on, TileFlag flag) { return on ? static_cast<uint32_t>(flag) : 0u; };
    const bool ground = type->isGround();
    const bool border = type->isGroundBorder();
    const bool onBottom = type->isOnBottom();
    const bool onTop = type->isOnTop();
    const bool elevation = type->hasElevation();
    const bool displacement = type->hasDisplacement();
    const int width = type->getWidth();
    const int height = type->getHeight();
    uint32_t flags = bit(type->hasLight(), TileFlag::LightSource) | bit(displacement, TileFlag::DisplacedThing) |
                     bit(width * height != 1 || elevation || displacement, TileFlag::OversizedThing) |
                     bit(height > 1, TileFlag::TallThing) | bit(width > 1, TileFlag::WideThing) |
                     bit(height > 2, TileFlag::VeryTallThing) | bit(width > 2, TileFlag::VeryWideThing) |
                     bit(onBottom && type->isHookEast(), TileFlag::HookEast) |
                     bit(onBottom && type->isHookSouth(), TileFlag::HookSouth) |
                     bit(!ground && !border && !onTop && !onBottom, TileFlag::CommonItem) |
                     bit(onTop, TileFlag::TopItem) | bit(onBottom, TileFlag::BottomItem) |
                     bit(border && width * height == 1, TileFlag::GroundBorder) |
                     bit(border && width + height == 4, TileFlag::LargeGroundBorder) |
                     bit(m_elevationCount != 0, TileFlag::Elevated) | bit(type->isIgnoreLook(), TileFlag::IgnoreLook) |
                     bit(width > 1 && height > 1, TileFlag::LargeItem) |
                     bit(type->isNotWalkable(), TileFlag::NotWalkable) |
                     bit(type->isNotPathable(), TileFlag::NotPathable) |
                     bit(type->blockProjectile(), TileFlag::BlocksMissiles) |
                     bit(type->isFullGround(), TileFlag::FullGround);
    if (type->isLyingCorpse() && !ProtocolProfile::publishedFeature(Qmr::GameFeature::LyingCorpseNoTileFlag))
        flags |= static_cast<uint32_t>(TileFlag::LyingCorpse);
    m_flags |= flags;
    if (elevation)
        ++m_elevationCount;
}

void Tile::setThingFlag(const ThingPtr& thing)
{
    if (thing->isItem()) {
        setItemFlag(thing->getThingType());
        return;
    }
    const ThingType* type = thing->getThingType();
    auto set = [this](TileFlag flag) { m_flags |= static_cast<uint32_t>(flag); };

    if (thing->hasLight())
        set(TileFlag::LightSource);
    if (type && type->hasDisplacement())
        set(TileFlag::DisplacedThing);
    if (thing->isEffect())
        return;

    // The type's own flags, read from the type in hand rather than looked up again for each.
    const bool creature = thing->isCreature();
    const bool ground = !creature && type && type->isGround();
    const bool border = !creature && type && type->isGroundBorder();
    const bool onBottom = !creature && type && type->isOnBottom();
    const bool onTop = !creature && type && type->isOnTop();
    const int width = type ? type->getWidth() : 0;
    const int height = type ? type->getHeight() : 0;

    if (!type || width * height != 1 || type->hasElevation() || type->hasDisplacement())
        set(TileFlag::OversizedThing);
    if (height > 1)
        set(TileFlag::TallThing);
    if (width > 1)
        set(TileFlag::WideThing);
    if (height > 2)
        set(TileFlag::VeryTallThing);
    if (width > 2)
        set(TileFlag::VeryWideThing);
    if (onBottom && type->isHookEast())
        set(TileFlag::HookEast);
    if (onBottom && type->isHookSouth())
        set(TileFlag::HookSouth);
    if (creature)
        set(TileFlag::Creature);
    if (!ground && !border && !onTop && !creature && !onBottom)
        set(TileFlag::CommonItem);
    if (onTop)
        set(TileFlag::TopItem);
    if (onBottom)
        set(TileFlag::BottomItem);
    if (border && width * height == 1)
        set(TileFlag::GroundBorder);
    if (border && width + height == 4)
        set(TileFlag::LargeGroundBorder);
    if (m_elevationCount != 0)
        set(TileFlag::Elevated);
    if (type && type->isIgnoreLook())
        set(TileFlag::IgnoreLook);
    if (type && type->isLyingCorpse() && !ProtocolProfile::publishedFeature(Qmr::GameFeature::LyingCorpseNoTileFlag))
        set(TileFlag::LyingCorpse);

    if (!thing->isItem() || !type)
        return;
    if (width > 1 && height > 1)
        set(TileFlag::LargeItem);
    if (type->isNotWalkable())
        set(TileFlag::NotWalkable);
    if (type->isNotPathable())
        set(TileFlag::NotPathable);
    if (type->blockProjectile())
        set(TileFlag::BlocksMissiles);
    if (type->isFullGround())
        set(TileFlag::FullGround);
    if (type->hasElevation())
        ++m_elevationCount;
}

int Tile::getGroundSpeed() const
{
    if (!hasGround())
        return 100;
    const ThingType* type = m_things.front()->getThingType();
    return type ? type->getGroundSpeed() : 0;
}

uint8_t Tile::getMinimapColorByte() const
{
    for (auto it = m_things.rbegin(); it != m_things.rend(); ++it) {
        Thing& thing = **it;
        if (thing.isCreature())
            continue;
        const ThingType* type = thing.getThingType();
        if (type && (type->isGround() || type->isGroundBorder() || type->isOnBottom() || type->isOnTop()) &&
            type->getMinimapColor() != 0)
            return type->getMinimapColor();
    }
    return 255;
}

void Tile::rebuildSummary()
{
    summarise(m_things.size());
}

void Tile::summarise(size_t count)
{
    m_flags = 0;
    m_elevationCount = 0;
    m_firstCreatureIndex = -1;
    m_lastCreatureIndex = -1;
    for (size_t i = 0; i < count; ++i) {
        if (!m_things[i]->isCreature())
            continue;
        if (m_firstCreatureIndex == -1)
            m_firstCreatureIndex = static_cast<int16_t>(i);
        m_lastCreatureIndex = static_cast<int16_t>(i);
    }
    for (size_t i = 0; i < count; ++i)
        setThingFlag(m_things[i]);
}

void Tile::updateStackPositions()
{
    for (size_t i = 0; i < m_things.size(); ++i)
        m_things[i]->setStackPos(static_cast<int8_t>(i));
}
