#include "engine/core/EventDispatcher.h"
#include "engine/core/WorkerPool.h"

#include <gtest/gtest.h>

namespace {

// Ends the test program as the application ends: after the last test, with every global still
// alive, the dispatchers shut down. That cancels the scheduled events still pending and releases
// what their closures hold; an object that keeps its own pending event (a creature's walk ending
// one server beat after the test) would otherwise outlive the program's last destructor, and the
// leak check at exit would report it.
class DispatcherShutdown : public testing::Environment
{
public:
    void TearDown() override
    {
        // As the application does: a pool job may still post to the dispatchers.
        g_asyncDispatcher.waitForIdle();
        g_textDispatcher.shutdown();
        g_dispatcher.shutdown();
        g_mainDispatcher.shutdown();
    }
};

const testing::Environment* const g_dispatcherShutdown = testing::AddGlobalTestEnvironment(new DispatcherShutdown);

} // namespace
