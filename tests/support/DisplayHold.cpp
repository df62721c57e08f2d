#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace {

// Holds one connection to the X server from the first test of the program to the last. An X server
// started without -noreset resets when its last client leaves and drops any connection that arrives
// during the reset, so a window test opening the display right after the previous test closed it
// would fail with "Unable to open X11 display". Without a display there is nothing to hold, and the
// tests that need one report it themselves.
class DisplayHold : public testing::Environment
{
public:
    void SetUp() override
    {
        if (std::getenv("DISPLAY"))
            m_display = XOpenDisplay(nullptr);
    }

    void TearDown() override
    {
        if (m_display)
            XCloseDisplay(m_display);
        m_display = nullptr;
    }

private:
    Display* m_display = nullptr;
};

const testing::Environment* const g_displayHold = testing::AddGlobalTestEnvironment(new DisplayHold);

} // namespace
