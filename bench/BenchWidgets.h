#pragma once

#include "bench/BenchScripts.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UiLuaBindings.h"
#include "engine/ui/UIWidget.h"

// What the benchmarks over one game widget share: the widget raises script events, which need its
// class and the widget classes under it, registered once in each script state (bench/BenchScripts.h).
namespace benchwidgets {

template<typename Widget> void registerClass()
{
    static unsigned registeredState = 0;
    if (!benchscripts::firstInState(registeredState))
        return;
    uibindings::registerWidgetClasses();
    g_lua.registerClass<Widget, UIWidget>();
}

} // namespace benchwidgets
