#pragma once

#include "engine/core/declarations.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a script object needs of the script engine: its state's serial and the few stack steps of
// the field table and the class metatable. The script engine installs it while its state is
// open (LuaObject::setHost); with none installed an object has no field table.
class LuaObjectHost
{
public:
    virtual ~LuaObjectHost() = default;
    // Serial of the open state; states opened one after another never share one.
    virtual unsigned stateSerial() const = 0;
    // Pops the value on top of the stack into field `key` of the table `tableRef`, making the
    // table first when `tableRef` is -1; answers the table's reference.
    virtual int storeField(int tableRef, std::string_view key) = 0;
    // Pushes field `key` of the table `tableRef`.
    virtual void pushField(int tableRef, std::string_view key) = 0;
    virtual void pushNil() = 0;
    virtual void releaseReference(int ref) = 0;
    // A registry reference to the global of that name (a class metatable, "<class>_mt").
    virtual int metatableReference(const std::string& globalName) = 0;
};

// Base of every native object that scripts can see. Always owned by shared pointers (create it
// with std::make_shared); script handles hold one share each. Keeps the per-object table of
// values that scripts store on the object and a cache of which script events have handlers.
// Touched by the thread that runs scripts; a native owner elsewhere may drop its share.
class LuaObject : public std::enable_shared_from_this<LuaObject>
{
public:
    LuaObject() = default;
    LuaObject(const LuaObject&) = delete;
    LuaObject& operator=(const LuaObject&) = delete;
    virtual ~LuaObject();

    // Stores the value on top of the script stack under `key` in the field table and pops it.
    void luaSetField(std::string_view key);
    // Pushes the stored field `key`, or nil when there is none.
    void luaGetField(std::string_view key);
    // Releases the field table; the next stored value starts a new, empty one.
    void dropFieldsTable();
    // -1 when there is none in the current script state (a table of a closed state is gone).
    int getFieldsTableRef() const;
    // False while no key starting with "on" (an event name) can be in the field table: none was
    // stored through luaSetField and the table itself was never handed to a script, which may
    // write it raw or give it a metatable.
    bool fieldsMayHoldHandler() const { return m_fieldsHoldHandlerName; }
    // Called when a script is given the field table itself.
    void noteFieldsTableShared() { m_fieldsHoldHandlerName = true; }

    // The readable name of the dynamic class; scripts see classes under this name.
    std::string getClassName() const;

    // Registry reference of the metatable ("<class>_mt") of this object's dynamic class.
    int luaGetMetatable();

    LuaObjectPtr asLuaObject() { return shared_from_this(); }

    // Installed by the script engine while its state is open; null otherwise. Main thread only.
    static void setHost(LuaObjectHost* host);

    // Script events (defined in engine/script/LuaEvents.h, which callers include). The raw form
    // answers -1 when there is no handler, 0 when the thread guard refused the call, else the count
    // of results left on the stack for the caller. The void form uses the handler cache and pops
    // every result; the typed form converts the top result (R's default when there is none).
    template<typename... T> int luaCallLuaField(std::string_view field, const T&... args);
    template<typename... T> void callLuaField(std::string_view field, const T&... args);
    template<typename R, typename... T> R callLuaField(std::string_view field, const T&... args);

    // Handler cache: for each event name raised on this object, whether a handler was found.
    // Scripts assigning a field whose name starts with "on" set its entry to true. Names are
    // numbered once for the whole program (handlerNameNumber); the forms taking the number skip
    // that look-up.
    static uint32_t handlerNameNumber(std::string_view eventName);
    void setHandlerPresent(std::string_view eventName, bool present);
    void setHandlerPresent(uint32_t nameNumber, bool present);
    // 1 when cached present, 0 when cached absent, -1 when the name has no entry yet.
    int getHandlerState(std::string_view eventName) const;
    int getHandlerState(uint32_t nameNumber) const;

private:
    struct HandlerEntry
    {
        uint32_t name = 0;
        bool present = false;
    };
    // The entries of the first few names live in the object, so that a new object raising its
    // first events allocates nothing; an object raising many keeps the rest beside it.
    static constexpr size_t InlineHandlerEntries = 6;

    // The entry's place (inline ones first), or -1.
    int findHandlerEntry(uint32_t nameNumber) const;
    HandlerEntry& handlerEntryAt(int index);

    int m_fieldsTableRef = -1;
    // The script state the field table belongs to.
    unsigned m_fieldsTableStateSerial = 0;
    uint32_t m_inlineHandlerCount = 0;
    bool m_fieldsHoldHandlerName = false;
    std::array<HandlerEntry, InlineHandlerEntries> m_inlineHandlers{};
    std::vector<HandlerEntry> m_moreHandlers;
};
