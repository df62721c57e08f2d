#include "game/world/Container.h"

#include "engine/core/Logger.h"
#include "engine/script/LuaEvents.h"
#include "game/assets/AssetLuaValues.h"
#include "game/world/Item.h"

#include <algorithm>

namespace {

constexpr int32_t SlotX = 65535;
constexpr uint8_t SlotBit = 64;

} // namespace

Container::Container(uint8_t id, uint8_t capacity, const std::string& name, const ItemPtr& containerItem,
                     bool hasParent, bool unlocked, bool hasPages, uint16_t size, uint16_t firstIndex)
    : m_id(id), m_capacity(capacity), m_containerItem(containerItem), m_name(name), m_hasParent(hasParent),
      m_unlocked(unlocked), m_hasPages(hasPages), m_size(size), m_firstIndex(firstIndex)
{
}

ItemPtr Container::getItem(int index) const
{
    if (index < 0 || index >= getItemsCount())
        return nullptr;
    return m_items[size_t(index)];
}

Position Container::getSlotPosition(int slot) const
{
    return Position(SlotX, uint8_t(m_id | SlotBit), uint8_t(slot));
}

void Container::growSize(int by)
{
    m_size = uint16_t(std::clamp(int(m_size) + by, 0, 65535));
}

void Container::onAddItem(const ItemPtr& item, int slot)
{
    const int index = slot - m_firstIndex;
    // A slot on a later page only counts.
    if (m_hasPages && index >= m_capacity) {
        growSize(1);
        callLuaField("onSizeChange", int(m_size));
        return;
    }
    // The item goes before an item of the page or right after the last one, and never past the page.
    if (index < 0 || index > getItemsCount() || index >= m_capacity) {
        g_logger.traceError(SlotNotFound);
        return;
    }

    // A full page gives up its last item to make room; the container still holds it.
    if (getItemsCount() == m_capacity) {
        onRemoveItem(m_firstIndex + m_capacity - 1, nullptr);
        growSize(1);
    }
    m_items.insert(m_items.begin() + index, item);
    growSize(1);
    updateItemsPositions();
    callLuaField("onSizeChange", int(m_size));
    callLuaField("onAddItem", index, item);
}

void Container::onRemoveItem(int slot, const ItemPtr& lastItem)
{
    const int index = slot - m_firstIndex;
    if (m_hasPages && index >= getItemsCount()) {
        growSize(-1);
        callLuaField("onSizeChange", int(m_size));
        return;
    }
    if (index < 0 || index >= getItemsCount()) {
        g_logger.traceError(SlotNotFound);
        return;
    }

    const ItemPtr removed = m_items[size_t(index)];
    m_items.erase(m_items.begin() + index);
    // The item that slides in from the next page was already counted.
    if (lastItem) {
        onAddItem(lastItem, m_firstIndex + m_capacity - 1);
        growSize(-2);
    } else {
        growSize(-1);
    }
    updateItemsPositions();
    callLuaField("onSizeChange", int(m_size));
    callLuaField("onRemoveItem", index, removed);
}

void Container::onUpdateItem(int slot, const ItemPtr& item)
{
    const int index = slot - m_firstIndex;
    if (index < 0 || index >= getItemsCount()) {
        g_logger.traceError(SlotNotFound);
        return;
    }
    const ItemPtr replaced = m_items[size_t(index)];
    m_items[size_t(index)] = item;
    item->setPosition(getSlotPosition(index));
    callLuaField("onUpdateItem", index, item, replaced);
}

void Container::updateItemsPositions()
{
    // Item::setPosition resets and recomputes the patterns when the position changes.
    for (size_t index = 0; index < m_items.size(); ++index)
        m_items[index]->setPosition(getSlotPosition(int(index)));
}

void Container::onOpen(const ContainerPtr& previousContainer)
{
    callLuaField("onOpen", previousContainer);
}

void Container::onClose()
{
    m_closed = true;
    callLuaField("onClose");
}
