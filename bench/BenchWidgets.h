#pragma once

#include "engine/script/LuaInterface.h"
#include "engine/ui/UiLuaBindings.h"
#include "engine/ui/UIWidget.h"

// What the benchmarks over one game widget share: the widget raises script events, which need its
// class and the widget classes under it, registered once per run in a script state made when there
// is none.
namespace benchwidgets {

template<typename Widget> void registerClass()
{
    static bool registered = false;
    if (registered)
        return;
    if (!g_lua.hasState())
        g_lua.init();
    uibindings::registerWidgetClasses();
    g_lua.registerClass<Widget, UIWidget>();
    registered = true;
}

} // namespace benchwidgets
