#include "engine/core/LuaObject.h"

#include "engine/core/Cast.h"

#include <absl/container/flat_hash_map.h>

#include <mutex>
#include <optional>
#include <typeinfo>

namespace {

LuaObjectHost* g_luaObjectHost = nullptr;

} // namespace

void LuaObject::setHost(LuaObjectHost* host)
{
    g_luaObjectHost = host;
}

LuaObject::~LuaObject()
{
    dropFieldsTable();
}

int LuaObject::getFieldsTableRef() const
{
    if (m_fieldsTableRef == -1 || !g_luaObjectHost || m_fieldsTableStateSerial != g_luaObjectHost->stateSerial())
        return -1;
    return m_fieldsTableRef;
}

void LuaObject::luaSetField(std::string_view key)
{
    if (!g_luaObjectHost)
        return;
    if (key.starts_with("on"))
        m_fieldsHoldHandlerName = true;
    m_fieldsTableRef = g_luaObjectHost->storeField(getFieldsTableRef(), key);
    m_fieldsTableStateSerial = g_luaObjectHost->stateSerial();
}

void LuaObject::luaGetField(std::string_view key)
{
    if (!g_luaObjectHost)
        return;
    const int tableRef = getFieldsTableRef();
    if (tableRef == -1)
        g_luaObjectHost->pushNil();
    else
        g_luaObjectHost->pushField(tableRef, key);
}

void LuaObject::dropFieldsTable()
{
    if (m_fieldsTableRef == -1)
        return;
    if (getFieldsTableRef() >= 0)
        g_luaObjectHost->releaseReference(m_fieldsTableRef);
    m_fieldsTableRef = -1;
}

std::string LuaObject::getClassName() const
{
    const char* name = typeid(*this).name();
    if (*name == '*')
        ++name;
    return stdext::demangle_name(name);
}

int LuaObject::luaGetMetatable()
{
    if (!g_luaObjectHost)
        return -1;
    // The references belong to one state; a new state (tests make one each) starts a new cache.
    // Keyed by the address of the type's information object, which hashes without reading the
    // type's name; a type with two such objects would only take two entries of the same answer.
    static absl::flat_hash_map<const std::type_info*, int> metatableMap;
    static unsigned cachedStateSerial = 0;
    if (cachedStateSerial != g_luaObjectHost->stateSerial()) {
        metatableMap.clear();
        cachedStateSerial = g_luaObjectHost->stateSerial();
    }

    const std::type_info* type = &typeid(*this);
    const auto it = metatableMap.find(type);
    if (it != metatableMap.end())
        return it->second;

    const int metatableRef = g_luaObjectHost->metatableReference(getClassName() + "_mt");
    metatableMap.emplace(type, metatableRef);
    return metatableRef;
}

namespace {

// Event names by number. A raise refused on a foreign thread still records its name, so the table
// is shared between threads.
struct NameHash
{
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

struct HandlerNames
{
    std::mutex mutex;
    absl::flat_hash_map<std::string, uint32_t, NameHash, std::equal_to<>> numbers;
};

HandlerNames& handlerNames()
{
    static HandlerNames names;
    return names;
}

// The name's number, or no value when it was never numbered.
std::optional<uint32_t> knownHandlerNameNumber(std::string_view eventName)
{
    HandlerNames& names = handlerNames();
    const std::lock_guard lock(names.mutex);
    const auto it = names.numbers.find(eventName);
    if (it == names.numbers.end())
        return std::nullopt;
    return it->second;
}

} // namespace

uint32_t LuaObject::handlerNameNumber(std::string_view eventName)
{
    // Events are raised with literal names: a thread's recent names by their address answer
    // without the lock (the text is compared too, as another string may come to that address).
    struct Recent
    {
        std::string name;
        uint32_t number = 0;
        bool set = false;
    };
    constexpr size_t RecentSlots = 64;
    thread_local std::array<Recent, RecentSlots> recent;
    Recent& slot = recent[(reinterpret_cast<uintptr_t>(eventName.data()) >> 3) % RecentSlots];
    if (slot.set && slot.name == eventName)
        return slot.number;

    HandlerNames& names = handlerNames();
    const std::lock_guard lock(names.mutex);
    const auto [it, added] = names.numbers.try_emplace(eventName, static_cast<uint32_t>(names.numbers.size()));
    slot.name = eventName;
    slot.number = it->second;
    slot.set = true;
    return it->second;
}

int LuaObject::findHandlerEntry(uint32_t nameNumber) const
{
    for (uint32_t i = 0; i < m_inlineHandlerCount; ++i)
        if (m_inlineHandlers[i].name == nameNumber)
            return static_cast<int>(i);
    for (size_t i = 0; i < m_moreHandlers.size(); ++i)
        if (m_moreHandlers[i].name == nameNumber)
            return static_cast<int>(InlineHandlerEntries + i);
    return -1;
}

LuaObject::HandlerEntry& LuaObject::handlerEntryAt(int index)
{
    const auto at = static_cast<size_t>(index);
    return at < InlineHandlerEntries ? m_inlineHandlers[at] : m_moreHandlers[at - InlineHandlerEntries];
}

void LuaObject::setHandlerPresent(std::string_view eventName, bool present)
{
    setHandlerPresent(handlerNameNumber(eventName), present);
}

void LuaObject::setHandlerPresent(uint32_t nameNumber, bool present)
{
    if (const int index = findHandlerEntry(nameNumber); index >= 0)
        handlerEntryAt(index).present = present;
    else if (m_inlineHandlerCount < InlineHandlerEntries)
        m_inlineHandlers[m_inlineHandlerCount++] = {nameNumber, present};
    else
        m_moreHandlers.push_back({nameNumber, present});
}

int LuaObject::getHandlerState(std::string_view eventName) const
{
    const std::optional<uint32_t> number = knownHandlerNameNumber(eventName);
    return number ? getHandlerState(*number) : -1;
}

int LuaObject::getHandlerState(uint32_t nameNumber) const
{
    const int index = findHandlerEntry(nameNumber);
    if (index < 0)
        return -1;
    const auto at = static_cast<size_t>(index);
    const HandlerEntry& entry = at < InlineHandlerEntries ? m_inlineHandlers[at] : m_moreHandlers[at - InlineHandlerEntries];
    return entry.present ? 1 : 0;
}
