#pragma once

#include "engine/core/LuaObject.h"
#include "game/base/Position.h"
#include "game/world/declarations.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One open container window (a backpack, a depot chest, a corpse being looted): its item, title and
// slots per page, and the items of the page shown, page index 0 first. Items sit at the container's
// slot positions (65535, id | 64, page index), kept in step as items come and go, and every change
// is told to the scripts through the container's events. The game session creates and owns the
// open containers by id and feeds them the server's messages; held by shared pointers; logic
// thread only.
class Container : public LuaObject
{
public:
    static constexpr std::string_view SlotNotFound = "slot not found";

    Container(uint8_t id, uint8_t capacity, const std::string& name, const ItemPtr& containerItem, bool hasParent,
              bool unlocked, bool hasPages, uint16_t size, uint16_t firstIndex);

    int getId() const { return m_id; }
    int getCapacity() const { return m_capacity; }
    const ItemPtr& getContainerItem() const { return m_containerItem; }
    std::string getName() const { return m_name; }
    bool hasParent() const { return m_hasParent; }
    bool isClosed() const { return m_closed; }
    bool isUnlocked() const { return m_unlocked; }
    bool hasPages() const { return m_hasPages; }
    int getSize() const { return m_size; }
    int getFirstIndex() const { return m_firstIndex; }
    std::vector<ItemPtr> getItems() const { return m_items; }
    int getItemsCount() const { return static_cast<int>(m_items.size()); }
    // The item at a page index (not an absolute slot), null outside the page.
    ItemPtr getItem(int index) const;
    // (65535, id | 64, slot as 8 bits).
    Position getSlotPosition(int slot) const;

    // The session's filling of a container it opens: the item goes after the page's last one,
    // without events or a change of size; updateItemsPositions() follows the last one.
    void appendItem(const ItemPtr& item) { m_items.push_back(item); }
    // The server's add, remove and update of the absolute slot `slot`; see the source for the
    // order of their events and the size they leave.
    void onAddItem(const ItemPtr& item, int slot);
    void onRemoveItem(int slot, const ItemPtr& lastItem);
    void onUpdateItem(int slot, const ItemPtr& item);
    // Gives every item of the page the slot position of its index.
    void updateItemsPositions();

    // Raises "onOpen" with the container that had this id before (nil for none).
    void onOpen(const ContainerPtr& previousContainer);
    // Marks the window closed and raises "onClose".
    void onClose();

private:
    // The size moves without wrapping round, whatever the server says.
    void growSize(int by);

    uint8_t m_id;
    uint8_t m_capacity;
    ItemPtr m_containerItem;
    std::string m_name;
    bool m_hasParent;
    bool m_closed = false;
    bool m_unlocked;
    bool m_hasPages;
    uint16_t m_size;
    uint16_t m_firstIndex;
    std::vector<ItemPtr> m_items;
};
