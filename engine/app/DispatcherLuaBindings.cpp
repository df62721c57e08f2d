#include "engine/app/CoreLuaBindings.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/core/ScheduledEvent.h"
#include "engine/script/LuaBinder.h"

#include <memory>
#include <string>

namespace {

constexpr std::string_view expiredEventFunction =
    "the function of the event scheduled at {} was collected (hold a reference to it); the event is cancelled";

// scheduleEvent and cycleEvent from a script: the function is held weakly, as every script
// callback is. Once the script lets it be collected, its event says once where it was scheduled and
// cancels itself, instead of failing at every due time.
int scheduleFromScript(LuaInterface* lua, bool cycle)
{
    if (!lua->isFunction(1)) {
        // Anything but a function goes the ordinary way and meets its ordinary errors.
        auto callback = lua->castValue<std::function<void()>>(1);
        const int delay = lua->castValue<int>(2);
        lua->pop(lua->stackSize());
        push_luavalue(cycle ? g_dispatcher.cycleEvent(std::move(callback), delay)
                            : g_dispatcher.scheduleEvent(std::move(callback), delay));
        return 1;
    }
    const int delay = lua->castValue<int>(2);
    lua->pushValue(1);
    const int64_t functionId = lua->weakRef();
    const std::string where = lua->getSource(1);
    lua->pop(lua->stackSize());

    auto self = std::make_shared<std::weak_ptr<ScheduledEvent>>();
    auto callback = [functionId, where, self] {
        if (!g_lua.hasState())
            return;
        g_lua.getWeakRef(functionId);
        if (!g_lua.isFunction()) {
            g_lua.pop();
            g_logger.error(fmt::runtime(expiredEventFunction), where);
            if (const ScheduledEventPtr event = self->lock())
                event->cancel();
            return;
        }
        try {
            g_lua.pop(g_lua.safeCall(0));
        } catch (const LuaException& e) {
            g_logger.error("lua function callback failed: {}", e.what());
        }
    };
    const ScheduledEventPtr event =
        cycle ? g_dispatcher.cycleEvent(std::move(callback), delay) : g_dispatcher.scheduleEvent(std::move(callback), delay);
    *self = event;
    push_luavalue(event);
    return 1;
}

} // namespace

namespace corebindings {

void registerDispatcher()
{
    g_lua.registerSingletonClass("g_dispatcher");
    g_lua.bindSingletonFunction("g_dispatcher", "addEvent", &EventDispatcher::addSharedEvent, &g_dispatcher);
    g_lua.registerClassMemberFunction("g_dispatcher", "scheduleEvent",
                                      [](LuaInterface* lua) { return scheduleFromScript(lua, false); });
    g_lua.registerClassMemberFunction("g_dispatcher", "cycleEvent",
                                      [](LuaInterface* lua) { return scheduleFromScript(lua, true); });
    g_lua.bindSingletonFunction("g_dispatcher", "deferEvent", &EventDispatcher::deferEvent, &g_dispatcher);
}

} // namespace corebindings
