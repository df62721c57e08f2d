#pragma once

#include "engine/script/LuaInterface.h"

// What the benchmarks that register script classes share: a class is registered once in each
// script state, since registering it again adds its tables a second time, and a benchmark run
// between two of one benchmark's may have started another state that knows none of them.
namespace benchscripts {

// True once in each script state (one is made when there is none) for the caller's own
// `seenState`, a static that starts at 0.
inline bool firstInState(unsigned& seenState)
{
    if (!g_lua.hasState())
        g_lua.init();
    if (seenState == g_lua.getStateSerial())
        return false;
    seenState = g_lua.getStateSerial();
    return true;
}

} // namespace benchscripts
