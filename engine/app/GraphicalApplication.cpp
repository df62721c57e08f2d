#include "engine/app/GraphicalApplication.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Globals.h"
#include "engine/core/ThreadId.h"
#include "engine/core/WorkerPool.h"
#include "engine/script/LuaEvents.h"

#include <chrono>
#include <thread>

GraphicalApplication g_app;

namespace {

// The pass of either loop while there is nothing to show.
void idlePass()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

void GraphicalApplication::init(std::vector<std::string>& args, ApplicationContext* context)
{
    Application::init(args, context);
    // Here the draw events are taken from the context; the window is initialised hidden with its
    // resize, input and close callbacks; the UI root "root" is created; OpenGL, the painter, the
    // empty texture, the two atlases and the five draw pools are set up; the root is resized to
    // the window; sound is opened; and both frame counters restart. Each joins with its subsystem.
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
    // Then sound, the mouse cursors, the draw pools, the painter, the fonts, the textures and the
    // window are released.
}

void GraphicalApplication::mainPoll()
{
    g_clock.update();
    g_mainDispatcher.poll();
    // The window is polled here, then the animated textures advance.
}

void GraphicalApplication::poll()
{
    // The periodic garbage collection runs here first.
    Application::poll();
    // The sound update and one particle step come here.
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
