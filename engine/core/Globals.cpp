#include "engine/core/Globals.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/core/ThreadId.h"
#include "engine/core/WorkerPool.h"
#include "engine/core/X11Window.h"

#include <chrono>
#include <thread>

// The framework's program-wide objects. C++ orders dynamic initialisation only within one
// source file, so the order-sensitive ones are all defined here, in the order they must be
// built; they are destroyed in reverse order at exit. No other global's constructor may use
// them.

// Constant-initialised: valid before any dynamic initialisation runs.
std::atomic<int16_t> g_eventThreadId{-1};
std::atomic<int16_t> g_luaThreadId{-1};
constinit Clock g_clock;

// 1. The worker pool, with its thread count; its threads start in Application::init.
WorkerPool g_asyncDispatcher(WorkerPool::threadCountFor(static_cast<int>(std::thread::hardware_concurrency())));

// 2. The settings manager g_configs joins here.

// 3. The dispatchers: enabled, without buffers until Application::init.
EventDispatcher g_dispatcher;
EventDispatcher g_textDispatcher;
EventDispatcher g_mainDispatcher;

// 4. The static initialisation runs on the main thread.
int16_t g_mainThreadId = static_cast<int16_t>(stdext::getThreadId());

// 5. The logger: level Debug, no file, empty history.
Logger g_logger;

// 6.-8. The module manager g_modules, the resource manager g_resources and the platform record
// g_platform join here.

// 9. The window, with Xlib's thread support set up by its constructor before any other Xlib call.
X11Window window;
PlatformWindow& g_window = window;

// 10. The program start time, taken before anything reads stdext::millis or micros (g_app's
// frame counters do).
int64_t g_programStartNanos =
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();

// 11.-15. The named colours, g_crypt, g_app, the garbage-collection timers and g_mouse join
// here, in that order.
