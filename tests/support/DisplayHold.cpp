#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

// The address sanitizer's leak check runs at exit: gcc and clang each say so in their own way.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLMAR_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMAR_LEAK_CHECKS 1
#endif
#endif
#ifdef QUILLMAR_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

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

    // Still open here only in a process that ends without the tear-down: the child of a death test,
    // which shares the connection with the test program that forked it. Closing it there would talk
    // to the server on the program's socket, so the connection is left to the exit, and the leak
    // checker that runs at that exit is told that it is held on purpose.
    ~DisplayHold() override
    {
#ifdef QUILLMAR_LEAK_CHECKS
        if (m_display)
            __lsan_ignore_object(m_display);
#endif
    }

private:
    Display* m_display = nullptr;
};

const testing::Environment* const g_displayHold = testing::AddGlobalTestEnvironment(new DisplayHold);

} // namespace
