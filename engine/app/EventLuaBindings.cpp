/*
 * Lets scripts steer and query events through the handles that g_dispatcher's scheduleEvent and
 * cycleEvent push, with the shared methods bound on the base class and the timing and cycle
 * queries on the derived one.
 */
#include "engine/app/CoreLuaBindings.h"

#include "engine/core/Event.h"
#include "engine/core/ScheduledEvent.h"
#include "engine/script/LuaBinder.h"

namespace corebindings {

void registerEventClasses()
{
    g_lua.registerClass<Event>();
    g_lua.bindClassMemberFunction<Event>("cancel", &Event::cancel);
    g_lua.bindClassMemberFunction<Event>("execute", &Event::execute);
    g_lua.bindClassMemberFunction<Event>("isCanceled", &Event::isCanceled);
    g_lua.bindClassMemberFunction<Event>("isExecuted", &Event::isExecuted);

    // Naming Event as the base is why cancel, execute and the two state queries are not bound
    // again here; keep this after Event's own registration.
    g_lua.registerClass<ScheduledEvent, Event>();
    g_lua.bindClassMemberFunction<ScheduledEvent>("nextCycle", &ScheduledEvent::nextCycle);
    g_lua.bindClassMemberFunction<ScheduledEvent>("ticks", &ScheduledEvent::ticks);
    g_lua.bindClassMemberFunction<ScheduledEvent>("remainingTicks", &ScheduledEvent::remainingTicks);
    g_lua.bindClassMemberFunction<ScheduledEvent>("delay", &ScheduledEvent::delay);
    g_lua.bindClassMemberFunction<ScheduledEvent>("cyclesExecuted", &ScheduledEvent::cyclesExecuted);
    g_lua.bindClassMemberFunction<ScheduledEvent>("maxCycles", &ScheduledEvent::maxCycles);
}

} // namespace corebindings
