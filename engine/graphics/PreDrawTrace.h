#pragma once

#include "engine/core/Color.h"
#include "engine/core/Rect.h"
#include "engine/graphics/declarations.h"

#include <functional>

// A listener told of each g_drawPool.preDraw call before the pool is prepared, with what the call
// asked for: for tracing which pools a frame prepares and how. It runs on each preparing thread, so
// it must be safe to call from several threads at once; install and remove it only while no
// preparation runs.
class PreDrawTrace
{
public:
    struct Request
    {
        DrawPoolType type;
        bool hasDraw;
        bool hasAfterDraw;
        Rect dest;
        Rect src;
        Color clearColor;
        bool alwaysDraw;
    };
    using Listener = std::function<void(const Request&)>;

    // An empty listener removes it.
    static void setListener(Listener listener);
    static const Listener& listener();
};
