#pragma once

#include "engine/graphics/DrawPoolManager.h"

#include <functional>
#include <utility>

// The tests' way to watch g_drawPool: a trace told of each preDraw call with what it asked for,
// before the pool is prepared. The trace runs on each preparing thread, so it must be safe to call
// from several at once; install and remove it only while no preparation runs.
class DrawPoolManagerTestPeer
{
public:
    using Request = DrawPoolManager::PreDrawRequest;
    using Trace = std::function<void(const Request&)>;

    // An empty trace removes it.
    static void setPreDrawTrace(Trace trace) { g_drawPool.m_preDrawTrace = std::move(trace); }
};
