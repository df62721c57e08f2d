#pragma once
// The OpenGL context and draw pools that the graphics benchmarks of one run share, made by whichever
// of them runs first, on the X display of scripts/test (xvfb-run). Main thread only.

#include "engine/core/EventDispatcher.h"
#include "engine/core/Size.h"
#include "engine/core/X11Window.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FontManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Painter.h"

#include <cstdlib>

namespace benchgraphics {

// The dispatchers, the window and its context; false without a display.
inline bool openContext()
{
    if (!std::getenv("DISPLAY"))
        return false;
    if (g_mainDispatcher.bufferCount() == 0)
        g_mainDispatcher.init();
    if (g_dispatcher.bufferCount() == 0)
        g_dispatcher.init();
    if (!g_painter) {
        window.init();
        g_graphics.init();
    }
    return true;
}

// The context, a viewport of the given size and the draw pools, with the FOREGROUND pool's buffer at
// that size; false without a display.
inline bool openDrawPools(const Size& viewport)
{
    if (!openContext())
        return false;
    g_graphics.setViewportSize(viewport);
    if (!g_drawPool.get(DrawPoolType::Foreground)) {
        g_drawPool.init();
        // The pools go before the statics their frame buffers and atlases reach at exit.
        std::atexit([] {
            g_fonts.clearFonts();
            g_drawPool.terminate();
        });
    }
    g_drawPool.get(DrawPoolType::Foreground)->getFrameBuffer()->resize(viewport);
    return true;
}

} // namespace benchgraphics
