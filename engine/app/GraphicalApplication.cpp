#include "engine/app/GraphicalApplication.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Globals.h"
#include "engine/core/ThreadId.h"
#include "engine/core/Timer.h"
#include "engine/core/WorkerPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/ShaderManager.h"
#include "engine/graphics/TextureManager.h"
#include "engine/graphics/WindowImages.h"
#include "engine/resources/Mouse.h"
#include "engine/script/LuaEvents.h"
#include "engine/sound/SoundManager.h"

#include <chrono>
#include <thread>

GraphicalApplication g_app;

namespace {

// Started at static construction, while g_clock still reads 0: the first sweep comes once its
// interval has passed since start-up.
Timer texture_timer;
constexpr int64_t TextureSweepMillis = 1'800'000;

// The pass of either loop while there is nothing to show.
void idlePass()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

void GraphicalApplication::init(std::vector<std::string>& args, ApplicationContext* context)
{
    Application::init(args, context);
    // The window reads its icon and cursor images through the graphics layer's image loader.
    windowimages::installLoader();
    // Here the draw events are taken from the context; the window is initialised hidden with its
    // resize, input and close callbacks; the UI root "root" is created; OpenGL, the painter, the
    // empty texture, the two atlases and the five draw pools are set up; the root is resized to
    // the window; then sound is opened (below, the last set-up step; a failure there is logged and
    // start-up goes on); and both frame counters restart. Each joins with its subsystem.
    g_sounds.init();
}

void GraphicalApplication::deinit()
{
    // The window is hidden here first.
    Application::deinit();
}

void GraphicalApplication::terminate()
{
    // Particles, HTML documents and the UI root are released here first.
    Application::terminate();
    // Sound is closed here, then the names of the mouse cursors go before the window frees the
    // cursors themselves.
    g_sounds.terminate();
    g_mouse.clearCursors();
    // Then the draw pools, the shader registry and the painter.
    g_drawPool.terminate();
    g_shaders.clear();
    g_painter.reset();
    // The fonts are released here.
    g_textures.terminate();
    // The window is released here; graphics objects released from now on post no GL work.
    g_graphics.terminate();
}

void GraphicalApplication::mainPoll()
{
    g_clock.update();
    g_mainDispatcher.poll();
    // The window is polled here.
    g_textures.poll();
}

void GraphicalApplication::poll()
{
    // The thing-type sweep comes here first.
    if (texture_timer.ticksElapsed() >= TextureSweepMillis) {
        texture_timer.restart();
        g_textures.collectIdleTextures();
    }
    // The script collection comes here.
    Application::poll();
    g_sounds.poll();
    // One particle step comes here.
    g_textDispatcher.poll();
}

void GraphicalApplication::run()
{
    mainPoll();
    poll();
    // The window is shown here.
    mainPoll();
    poll();

    g_lua.callGlobalField("g_app", "onRun");

    const PoolResult<void> logic = g_asyncDispatcher.submit([this] {
        g_eventThreadId = static_cast<int16_t>(stdext::getThreadId());
        g_luaThreadId = static_cast<int16_t>(stdext::getThreadId());
        while (!m_stopping) {
            poll();
            // With a visible window the draw pools are prepared and the iteration paced here.
            idlePass();
        }
    });

    m_running = true;
    // A logic task that ended by an exception leaves nothing to poll g_dispatcher, so no close
    // could ever arrive: the render loop ends with it.
    while (!m_stopping && !logic.isReady()) {
        mainPoll();
        // With a visible window the pools are drawn, the buffers swapped and the frame paced here.
        idlePass();
    }

    // A failure of the logic task is reported by the handle and not raised again.
    logic.wait();
    g_luaThreadId = -1;
    m_running = false;
    m_stopping = false;
    g_eventThreadId = -1;
}
