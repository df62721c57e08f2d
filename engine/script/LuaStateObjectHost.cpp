/*
 * Carries out LuaObject's field and metatable requests on g_lua's stack, through one stateless
 * host object shared by all callers.
 */
#include "engine/script/LuaStateObjectHost.h"

#include "engine/core/LuaObject.h"
#include "engine/script/LuaInterface.h"

namespace {

class LuaStateObjectHost final : public LuaObjectHost
{
public:
    unsigned stateSerial() const override { return g_lua.getStateSerial(); }

    // Takes the value from the top of the stack. A tableRef of -1 makes a new table, so the caller
    // must keep the returned reference for later calls.
    int storeField(int tableRef, std::string_view key) override
    {
        if (tableRef == -1) {
            g_lua.newTable();
            tableRef = g_lua.ref();
        }
        g_lua.getRef(tableRef);
        g_lua.insert(-2);
        g_lua.setField(key);
        g_lua.pop();
        return tableRef;
    }

    // Unlike storeField, this has no case for -1: the table must already exist.
    void pushField(int tableRef, std::string_view key) override
    {
        g_lua.getRef(tableRef);
        g_lua.getField(key);
        g_lua.remove(-2);
    }

    void pushNil() override { g_lua.pushNil(); }
    void releaseReference(int ref) override { g_lua.unref(ref); }

    int metatableReference(const std::string& globalName) override
    {
        g_lua.getGlobal(globalName);
        return g_lua.ref();
    }
};

} // namespace

LuaObjectHost& luaStateObjectHost()
{
    static LuaStateObjectHost host;
    return host;
}
