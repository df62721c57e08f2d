#include "game/map/Map.h"

#include "engine/core/Color.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/InputEvent.h"
#include "engine/core/Logger.h"
#include "engine/core/PlatformWindow.h"
#include "engine/core/RecyclingAllocator.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Painter.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIWidget.h"
#include "game/base/GameConfig.h"
#include "game/base/ProtocolProfile.h"
#include "game/map/MapTables.h"
#include "game/map/MapView.h"
#include "game/map/Minimap.h"
#include "game/map/Tile.h"
#include "game/map/TileItem.h"
#include "game/world/Creature.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"
#include "game/world/Missile.h"
#include "game/world/Thing.h"

#include <algorithm>
#include <utility>

Map g_map;

const TilePtr Map::s_nullTile;

Map::Map() :
    m_knownCreatures(std::make_unique<KnownCreatureMap>()), m_attachedObjectWidgetMap(std::make_unique<AttachedWidgetMap>())
{}

Map::~Map() = default;

bool Map::holdsPosition(const Position& position) const
{
    return uint32_t(position.x) < 65535 && uint32_t(position.y) < 65535 && position.z < m_floors.size();
}

TileBlock* Map::findBlock(const Position& position) const
{
    if (!holdsPosition(position))
        return nullptr;
    const auto& blocks = m_floors[position.z].tileBlocks;
    const auto block = blocks.find(TileBlock::blockKey(position));
    return block == blocks.end() ? nullptr : block->second.get();
}

TileBlock* Map::findChangedBlock(const Position& position)
{
    if (!holdsPosition(position))
        return nullptr;
    const uint32_t key = TileBlock::blockKey(position);
    if (m_changedBlock && m_changedBlockKey == key && m_changedBlockFloor == position.z)
        return m_changedBlock;
    const auto& blocks = m_floors[position.z].tileBlocks;
    const auto block = blocks.find(key);
    if (block == blocks.end())
        return nullptr;
    m_changedBlock = block->second.get();
    m_changedBlockKey = key;
    m_changedBlockFloor = position.z;
    return m_changedBlock;
}

namespace {

const MissileList NoMissiles;

// Four times each count, for the wide tile clean-up; a count that would not fit in 8 bits stays at
// 255 instead of wrapping round to a narrower range.
AwareRange widened(const AwareRange& range)
{
    const auto times4 = [](uint8_t count) { return uint8_t(std::min(int(count) * 4, 255)); };
    return AwareRange{times4(range.left), times4(range.top), times4(range.right), times4(range.bottom)};
}

void applyColor(const ThingPtr& thing, const Color& color)
{
    const auto item = std::static_pointer_cast<Item>(thing);
    if (item->getColor() != color)
        item->setColor(color);
}

} // namespace

void Map::init()
{
    if (!m_listening) {
        g_window.addInputListener([this](const InputEvent& event) { onInputEvent(event); });
        m_listening = true;
    }
    forgetChangedBlock();
    m_floors.resize(size_t(g_gameConfig.getMapMaxZ()) + 1);
    resetAwareRange();
}

void Map::clean()
{
    cleanDynamicThings();
    forgetChangedBlock();
    for (MapFloor& floor : m_floors)
        floor.tileBlocks.clear();
}

TileBlock& Map::obtainBlock(const Position& position)
{
    if (TileBlock* found = findChangedBlock(position))
        return *found;
    std::unique_ptr<TileBlock>& block = m_floors[position.z].tileBlocks[TileBlock::blockKey(position)];
    if (!block)
        block = std::make_unique<TileBlock>();
    return *block;
}

const TilePtr& Map::createTile(const Position& position)
{
    if (!holdsPosition(position))
        return s_nullTile;
    TilePtr& slot = obtainBlock(position).slot(position);
    slot = std::allocate_shared<Tile>(RecyclingAllocator<Tile>(), position);
    return slot;
}

const TilePtr& Map::getOrCreateTile(const Position& position)
{
    TilePtr& slot = obtainBlock(position).slot(position);
    if (!slot)
        slot = std::allocate_shared<Tile>(RecyclingAllocator<Tile>(), position);
    return slot;
}

void Map::cleanTile(const Position& position)
{
    if (!holdsPosition(position))
        return;
    if (TileBlock* block = findChangedBlock(position)) {
        if (const TilePtr tile = block->slot(position)) {
            // Removing the things may run scripts that change the map, so the slot is looked up
            // again before the emptied tile is dropped.
            tile->clean();
            const bool unused = tile->isEmpty() && tile->getWalkingCreatures().empty() && !tile->hasEffects() &&
                                !tile->hasAttachedEffects();
            if (unused) {
                if (TileBlock* current = findChangedBlock(position); current && current->slot(position) == tile)
                    current->slot(position).reset();
            }
            notificateTileUpdate(position, nullptr, Qmr::Operation::Clean);
        } else {
            // An empty slot of a block the map holds: the square is known to have no tile.
            g_minimap.updateTile(position, nullptr);
        }
    }
    removePlainStaticTextsAt(position);
}

std::vector<TilePtr> Map::getTiles(int8_t floor)
{
    std::vector<TilePtr> tiles;
    if (floor >= 0 && size_t(floor) >= m_floors.size())
        return tiles;
    const size_t first = floor < 0 ? 0 : size_t(floor);
    const size_t last = floor < 0 ? m_floors.size() : first + 1;
    for (size_t z = first; z < last; ++z) {
        for (const auto& [key, block] : m_floors[z].tileBlocks) {
            for (const TilePtr& tile : block->getTiles()) {
                if (tile)
                    tiles.push_back(tile);
            }
        }
    }
    return tiles;
}

void Map::setCentralPosition(const Position& position)
{
    if (position == m_centralPosition)
        return;
    m_centralPosition = position;
    removeUnawareThings();
    g_dispatcher.addEvent([this] { reconcileLocalPlayer(); });
    for (const MapViewPtr& view : m_mapViews)
        view->requestVisibleTilesUpdate();
}

void Map::reconcileLocalPlayer()
{
    const LocalPlayerPtr player = m_localPlayer;
    if (!player)
        return;
    // The expected position is the last predicted one, else the player's own.
    if (player->getPosition() == m_centralPosition)
        return;
    const Position position = player->getServerPosition();
    if (const TilePtr& tile = getTile(position)) {
        const std::vector<ThingPtr>& things = tile->getThings();
        if (std::find(things.begin(), things.end(), player) != things.end())
            return;
    }

    if (!player->isRemoved())
        player->onDisappear();
    // setPosition runs the position-change handler with the new and the old position.
    player->setPosition(m_centralPosition);
    player->onAppear();
    g_logger.debug("forced player position update");
}

uint8_t Map::getFirstAwareFloor() const
{
    const uint8_t centre = m_centralPosition.z;
    if (centre <= g_gameConfig.getMapSeaFloor())
        return 0;
    return uint8_t(centre - g_gameConfig.getMapAwareUndergroundFloorRange());
}

uint8_t Map::getLastAwareFloor() const
{
    const uint8_t centre = m_centralPosition.z;
    if (centre <= g_gameConfig.getMapSeaFloor())
        return g_gameConfig.getMapSeaFloor();
    return std::min(uint8_t(centre + g_gameConfig.getMapAwareUndergroundFloorRange()), g_gameConfig.getMapMaxZ());
}

bool Map::isAwareOfPosition(const Position& position, const AwareRange& range) const
{
    if (range == m_awareRange && (position.z < getFirstAwareFloor() || position.z > getLastAwareFloor()))
        return false;

    // Carried floor by floor to the central floor: one step up moves one tile south-east, one
    // step down one tile north-west.
    int64_t x = position.x;
    int64_t y = position.y;
    for (int z = position.z; z != m_centralPosition.z;) {
        const int step = z > m_centralPosition.z ? 1 : -1;
        x += step;
        y += step;
        if (x < 0 || x > 65535 || y < 0 || y > 65535)
            return false;
        z -= step;
    }
    return m_centralPosition.x - range.left <= x && x <= m_centralPosition.x + range.right &&
           m_centralPosition.y - range.top <= y && y <= m_centralPosition.y + range.bottom;
}

void Map::removeUnawareThings()
{
    // The known creatures outside the range leave their tiles; they stay known.
    std::vector<CreaturePtr> unaware;
    for (const auto& [id, creature] : *m_knownCreatures) {
        if (!isAwareOfPosition(creature->getPosition()))
            unaware.push_back(creature);
    }
    for (const CreaturePtr& creature : unaware)
        removeThing(creature);

    removeUnawarePlainStaticTexts();

    const ProtocolProfile profile = ProtocolProfile::current();
    if (profile.has(Qmr::GameFeature::KeepTilesOutsideAwareRange))
        return;
    // The wide range differs from the map's own, so the floor test does not apply to it.
    const AwareRange range =
        profile.has(Qmr::GameFeature::WideTileCleanup) ? widened(m_awareRange) : m_awareRange;

    // The tiles to drop leave their slots and the unused blocks go before any tile is emptied:
    // emptying runs scripts, which may change the map.
    std::vector<TilePtr> dropped;
    for (MapFloor& floor : m_floors) {
        for (auto block = floor.tileBlocks.begin(); block != floor.tileBlocks.end();) {
            bool used = false;
            for (TilePtr& tile : block->second->getTiles()) {
                if (!tile)
                    continue;
                if (isAwareOfPosition(tile->getPosition(), range))
                    used = true;
                else
                    dropped.push_back(std::move(tile));
            }
            if (used) {
                ++block;
            } else {
                forgetChangedBlock();
                floor.tileBlocks.erase(block++);
            }
        }
    }
    for (const TilePtr& tile : dropped) {
        if (!tile->isEmpty())
            tile->clean();
        notificateTileUpdate(tile->getPosition(), nullptr, Qmr::Operation::Clean);
    }
}

void Map::setAwareRange(const AwareRange& range)
{
    m_awareRange = range;
    removeUnawareThings();
}

void Map::resetAwareRange()
{
    const Size& viewport = g_gameConfig.getMapViewport();
    m_awareRange = AwareRange{uint8_t(viewport.width()), uint8_t(viewport.height()), uint8_t(viewport.width() + 1),
                              uint8_t(viewport.height() + 1)};
    removeUnawareThings();
}

void Map::setLight(const Light& light)
{
    m_light = light;
    for (const MapViewPtr& view : m_mapViews)
        view->updateLight();
}

void Map::addMapView(const MapViewPtr& view)
{
    m_mapViews.push_back(view);
}

void Map::setGameMap(const UIWidgetPtr& widget, const MapViewPtr& view)
{
    const std::lock_guard lock(m_gameMapMutex);
    m_gameMapWidget = widget;
    m_gameMapView = view;
}

UIWidgetPtr Map::getGameMapWidget() const
{
    const std::lock_guard lock(m_gameMapMutex);
    return m_gameMapWidget;
}

MapViewPtr Map::getGameMapView() const
{
    const std::lock_guard lock(m_gameMapMutex);
    return m_gameMapView;
}

ContainerPtr Map::getContainer(int id) const
{
    const auto it = m_containers.find(id);
    return it != m_containers.end() ? it->second : nullptr;
}

ContainerPtr Map::setContainer(int id, const ContainerPtr& container)
{
    ContainerPtr& entry = m_containers[id];
    return std::exchange(entry, container);
}

ContainerPtr Map::removeContainer(int id)
{
    const auto it = m_containers.find(id);
    if (it == m_containers.end())
        return nullptr;
    ContainerPtr removed = std::move(it->second);
    m_containers.erase(it);
    return removed;
}

void Map::removeMapView(const MapViewPtr& view)
{
    const auto entry = std::find(m_mapViews.begin(), m_mapViews.end(), view);
    if (entry != m_mapViews.end())
        m_mapViews.erase(entry);
}

uint8_t Map::getMinimapColor(const Position& position)
{
    if (const TilePtr& tile = getTile(position)) {
        if (const uint8_t color = tile->getMinimapColorByte(); color != 0)
            return color;
    }
    // Without a tile the minimap's cell answers; a cell it has no block for is unknown (255).
    return g_minimap.getTile(position).color;
}

void Map::onInputEvent(const InputEvent& event)
{
    // Each view keeps the Shift state of the events and, when it changes, moves its highlight: with
    // Shift held to its top tile under the mouse (unfiltered), without it to the map's tile there
    // (filtered).
    const bool shift = (event.keyboardModifiers & int(Fw::KeyboardModifier::Shift)) != 0;
    for (const MapViewPtr& view : m_mapViews)
        view->onShiftChange(shift);
}

void Map::addThing(const ThingPtr& thing, const Position& position, int16_t stackPos)
{
    if (!thing || (thing->isItem() && thing->getId() == 0))
        return;
    if (thing->isMissile()) {
        // The floor comes from the server; a floor the map has no record for is refused.
        if (position.z >= m_floors.size())
            return;
        const auto missile = std::static_pointer_cast<Missile>(thing);
        MissileList& missiles = m_floors[position.z].missiles;
        if (missiles.size() >= MaxMissilesPerFloor) {
            if (!m_missileBoundWarned) {
                g_logger.warning(fmt::runtime(TooManyMissiles), MaxMissilesPerFloor, position.z);
                m_missileBoundWarned = true;
            }
            const MissilePtr oldest = missiles.front();
            missiles.remove(oldest.get());
            oldest->cancelRemoval();
        }
        missiles.add(missile);
        missile->setPosition(position, 0);
        missile->onAppear();
        return;
    }
    if (!holdsPosition(position))
        return;
    const TilePtr tile = getOrCreateTile(position);
    if (!m_floatingEffect && thing->isEffect() && !tile->getGround())
        return;
    tile->addThing(thing, stackPos);
    notificateTileUpdate(position, thing, Qmr::Operation::Add);
}

void Map::addItems(const Position& position, std::vector<TileItem>& items)
{
    bool together = !m_tileThingLuaCallback && holdsPosition(position);
    for (const TileItem& entry : items)
        together = together && entry.item && entry.item->getId() != 0;
    size_t taken = 0;
    if (together) {
        const TilePtr tile = getOrCreateTile(position);
        taken = tile->appendItems(items);
        // notificateTileUpdate for each item taken, also one the cap dropped again, its tests made
        // once.
        if (taken != 0 && position.isMapPosition()) {
            for (size_t i = 0; i < taken; ++i)
                for (const MapViewPtr& view : m_mapViews)
                    view->onTileUpdate(position, items[i].item, Qmr::Operation::Add);
            // The minimap's square depends only on the final stack: one update stands for all.
            if (m_minimapBatching && position == m_minimapBatchPosition)
                m_minimapBatchPending = true;
            else
                g_minimap.updateTile(position, tile);
        }
    }
    // The rest one by one; scripts may run between the steps and reach the owner of the list.
    const std::vector<TileItem> pending = std::move(items);
    items.clear();
    for (size_t i = taken; i < pending.size(); ++i)
        addThing(pending[i].item, position, pending[i].stackPos);
}

bool Map::removeThing(const ThingPtr& thing)
{
    if (!thing)
        return false;
    if (thing->isMissile()) {
        const uint8_t floor = thing->getPosition().z;
        if (floor >= m_floors.size())
            return false;
        return m_floors[floor].missiles.remove(static_cast<const Missile*>(thing.get()));
    }
    // The local player stands on the tile of its server position, not on its predicted square.
    const Position position =
        thing->isLocalPlayer() ? static_cast<LocalPlayer&>(*thing).getServerPosition() : thing->getPosition();
    const TilePtr tile = getTile(position);
    if (!tile || !tile->removeThing(thing))
        return false;
    notificateTileUpdate(position, thing, Qmr::Operation::Remove);
    return true;
}

bool Map::removeThingByPos(const Position& position, int16_t stackPos)
{
    const TilePtr& tile = getTile(position);
    if (!tile || stackPos < 0 || stackPos >= tile->getThingCount())
        return false;
    return removeThing(tile->getThing(stackPos));
}

ThingPtr Map::getThing(const Position& position, int16_t stackPos)
{
    const TilePtr& tile = getTile(position);
    return tile ? tile->getThing(stackPos) : nullptr;
}

void Map::notificateTileUpdate(const Position& position, const ThingPtr& thing, Qmr::Operation operation)
{
    if (!position.isMapPosition())
        return;
    if (!thing && operation != Qmr::Operation::Clean)
        return;
    // Each view hears of the change: a clean drops the view's highlight of this tile and asks for a
    // visible-tile rebuild; removing an opaque thing resets the view's cover cache.
    for (const MapViewPtr& view : m_mapViews)
        view->onTileUpdate(position, thing, operation);

    // An item changes what the minimap shows of the square; a creature does not.
    if (thing && thing->isItem()) {
        if (m_minimapBatching && position == m_minimapBatchPosition)
            m_minimapBatchPending = true;
        else
            g_minimap.updateTile(position, getTile(position));
    }
}

void Map::beginMinimapBatch(const Position& position)
{
    m_minimapBatchPosition = position;
    m_minimapBatching = true;
    m_minimapBatchPending = false;
}

void Map::endMinimapBatch()
{
    m_minimapBatching = false;
    if (m_minimapBatchPending) {
        m_minimapBatchPending = false;
        g_minimap.updateTile(m_minimapBatchPosition, getTile(m_minimapBatchPosition));
    }
}

void Map::notificateCameraMove(const Point& offset)
{
    g_drawPool.repaint(DrawPoolType::ForegroundMap);
    g_drawPool.repaint(DrawPoolType::CreatureInformation);
    // Every view updates its source rectangle and a view following a walking creature its
    // viewport.
    for (const MapViewPtr& view : m_mapViews)
        view->onCameraMove(offset);
}

void Map::addCreature(const CreaturePtr& creature)
{
    if (!creature)
        return;
    if (m_knownCreatures->size() >= MaxKnownCreatures && !m_knownCreatures->contains(creature->getId()))
        forgetCreaturesOutOfSight(creature);
    (*m_knownCreatures)[creature->getId()] = creature;
}

void Map::forgetCreaturesOutOfSight(const CreaturePtr& newcomer)
{
    if (!m_creatureBoundWarned) {
        g_logger.warning(fmt::runtime(TooManyCreatures), MaxKnownCreatures);
        m_creatureBoundWarned = true;
    }
    const LocalPlayerPtr player = m_localPlayer;
    const auto kept = [&](const CreaturePtr& creature) { return creature == player || creature == newcomer; };
    const auto onAwareTile = [this](const CreaturePtr& creature) {
        const Position& position = creature->getPosition();
        const TilePtr& tile = getTile(position);
        return isAwareOfPosition(position) && tile && tile->getThingStackPos(creature) >= 0;
    };

    // One pass makes room for many newcomers, so a flood costs constant work per creature.
    const size_t target = MaxKnownCreatures - KnownCreaturesSlack;
    std::vector<std::pair<uint32_t, CreaturePtr>> unseen;
    for (const auto& [id, creature] : *m_knownCreatures) {
        if (!kept(creature) && !onAwareTile(creature))
            unseen.emplace_back(id, creature);
    }
    for (const auto& [id, creature] : unseen) {
        m_knownCreatures->erase(id);
        creature->setWidgetInformation(nullptr);
        removeThing(creature);
    }
    if (m_knownCreatures->size() <= target)
        return;
    // Every creature left stands in sight: the excess is forgotten, staying on its tile.
    std::vector<uint32_t> excess;
    for (const auto& [id, creature] : *m_knownCreatures) {
        if (m_knownCreatures->size() - excess.size() <= target)
            break;
        if (!kept(creature))
            excess.push_back(id);
    }
    for (const uint32_t id : excess)
        m_knownCreatures->erase(id);
}

CreaturePtr Map::getCreatureById(uint32_t id) const
{
    const auto entry = m_knownCreatures->find(id);
    return entry == m_knownCreatures->end() ? nullptr : entry->second;
}

void Map::removeCreatureById(uint32_t id)
{
    if (id == 0)
        return;
    m_knownCreatures->erase(id);
}

const MissileList& Map::getFloorMissiles(uint8_t floor) const
{
    return floor < m_floors.size() ? m_floors[floor].missiles : NoMissiles;
}

void Map::cleanDynamicThings()
{
    // Views that follow a creature keep looking at its last position.
    for (const MapViewPtr& view : m_mapViews)
        view->onMapCleanDynamicThings();

    // Every known creature drops its information widget and leaves its tile.
    std::vector<CreaturePtr> creatures;
    creatures.reserve(m_knownCreatures->size());
    for (const auto& [id, creature] : *m_knownCreatures)
        creatures.push_back(creature);
    for (const CreaturePtr& creature : creatures) {
        creature->setWidgetInformation(nullptr);
        removeThing(creature);
    }
    m_knownCreatures->clear();
    m_creatureBoundWarned = false;
    m_missileBoundWarned = false;

    std::vector<UIWidgetPtr> widgets;
    widgets.reserve(m_attachedObjectWidgetMap->size());
    for (const auto& [widget, owner] : *m_attachedObjectWidgetMap)
        widgets.push_back(widget);
    // Each widget's detach step removes its entry.
    for (const UIWidgetPtr& widget : widgets)
        widget->destroy();

    // The map is empty before the tiles and missiles are released.
    std::vector<MapFloor> floors(m_floors.size());
    forgetChangedBlock();
    m_floors.swap(floors);
    floors.clear();

    cleanTexts();
    m_plainStaticTextsHandedOver = false;

    g_lua.collectGarbage();
}

Map::ItemsByPosition Map::findItemsById(uint16_t clientId, uint32_t limit)
{
    ItemsByPosition found;
    uint32_t count = 0;
    for (const MapFloor& floor : m_floors) {
        for (const auto& [key, block] : floor.tileBlocks) {
            for (const TilePtr& tile : block->getTiles()) {
                if (!tile || tile->isEmpty())
                    continue;
                for (const ItemPtr& item : tile->getItems()) {
                    if (item->getId() != clientId)
                        continue;
                    found.emplace(tile->getPosition(), item);
                    if (++count >= limit)
                        return found;
                }
            }
        }
    }
    return found;
}

void Map::colorizeThing(const ThingPtr& thing, const Color& color)
{
    if (!thing)
        return;
    if (thing->isItem()) {
        applyColor(thing, color);
        return;
    }
    if (!thing->isCreature())
        return;
    const TilePtr& tile = getTile(thing->getPosition());
    if (!tile)
        return;
    if (const ThingPtr top = tile->getTopThing(); top && top->isItem())
        applyColor(top, color);
}

void Map::removeThingColor(const ThingPtr& thing)
{
    colorizeThing(thing, Color::alpha);
}

void Map::removeAttachedWidgetFromObject(const UIWidgetPtr& widget)
{
    const auto entry = m_attachedObjectWidgetMap->find(widget);
    if (entry == m_attachedObjectWidgetMap->end())
        return;
    // The caller may have passed the table's own key; both stay alive until the destroy is over.
    const UIWidgetPtr keep = entry->first;
    const AttachableObjectPtr owner = entry->second;
    // Erased before the destroy: the widget's own detach step comes back here and must find nothing.
    m_attachedObjectWidgetMap->erase(entry);
    if (!keep->isDestroyed())
        keep->destroy();
}

void Map::beginGhostMode(float opacity)
{
    // The painter belongs to the main thread.
    g_mainDispatcher.addEvent([opacity] {
        if (g_painter)
            g_painter->setOpacity(opacity);
    });
}

void Map::endGhostMode()
{
    beginGhostMode(1.0f);
}
