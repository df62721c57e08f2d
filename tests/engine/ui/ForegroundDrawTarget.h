#pragma once
// A frame buffer that stands in for the window of the widget drawing tests: bound at the given size,
// the viewport set to it, the draw pools made with the FOREGROUND pool's buffer at the same size.
// Opened after the fixture's script state is up and closed before it goes.

#include "engine/core/Size.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Painter.h"

#include <memory>

namespace widgetdrawing {

inline std::unique_ptr<FrameBuffer> openForegroundTarget(const Size& size)
{
    auto target = std::make_unique<FrameBuffer>();
    target->resize(size);
    target->bind();
    g_graphics.setViewportSize(size);
    g_drawPool.init();
    g_drawPool.get(DrawPoolType::Foreground)->getFrameBuffer()->resize(size);
    return target;
}

inline void closeForegroundTarget(std::unique_ptr<FrameBuffer>& target)
{
    g_drawPool.terminate();
    target->release();
    target.reset();
    g_painter.reset();
}

} // namespace widgetdrawing
