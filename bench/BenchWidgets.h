#pragma once

#include "engine/script/LuaInterface.h"
#include "engine/ui/UiLuaBindings.h"
#include "engine/ui/UIWidget.h"

// What the benchmarks over one game widget share: the widget raises script events, which need its
// class and the widget classes under it, registered once in each script state (one is made when
// there is none; a benchmark run between two of this one's may have started another).
namespace benchwidgets {

template<typename Widget> void registerClass()
{
    static unsigned registeredState = 0;
    if (!g_lua.hasState())
        g_lua.init();
    if (registeredState == g_lua.getStateSerial())
        return;
    uibindings::registerWidgetClasses();
    g_lua.registerClass<Widget, UIWidget>();
    registeredState = g_lua.getStateSerial();
}

} // namespace benchwidgets
