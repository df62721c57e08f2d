#pragma once

#include "engine/core/PlatformWindow.h"
#include "engine/core/Point.h"
#include "engine/core/Size.h"

#include <string>
#include <string_view>
#include <vector>

// The shared state machine under a window with no platform behind it: the platform operations do
// nothing but record what a test reads back, and the key procedures are reachable as the concrete
// window's poll would call them.
class BareWindow : public PlatformWindow
{
public:
    // An entry of shownCursors for restoreMouseCursor.
    static constexpr int DefaultCursor = -1;

    using PlatformWindow::pressKey;
    using PlatformWindow::processKeyText;
    using PlatformWindow::processKeyUp;
    using PlatformWindow::processMouseMove;
    using PlatformWindow::processMousePress;
    using PlatformWindow::processMouseRelease;
    using PlatformWindow::processMouseWheel;
    using PlatformWindow::releaseAllKeys;
    using PlatformWindow::repeatHeldKeys;

    void init() override {}
    void terminate() override {}
    void move(const Point&) override {}
    void resize(const Size&) override {}
    void show() override {}
    void hide() override {}
    void maximize() override {}
    void poll() override {}
    void swapBuffers() override {}
    void showMouse() override {}
    void hideMouse() override {}
    void setMouseCursor(int cursorId) override { shownCursors.push_back(cursorId); }
    void restoreMouseCursor() override { shownCursors.push_back(DefaultCursor); }
    void setTitle(std::string_view) override {}
    void setMinimumSize(const Size&) override {}
    void setFullscreen(bool) override {}
    void setVerticalSync(bool) override {}
    void setIcon(const std::string&) override {}
    void setClipboardText(std::string_view) override {}
    Size getDisplaySize() override { return {}; }
    Size getDrawableSize() override { return {}; }
    std::string getClipboardText() override { return {}; }
    std::string getPlatformType() override { return "bare"; }
    void onDisplayDensityChanged(float density) override { densityChanges.push_back(density); }
    // Ids start at 7, so a test cannot mistake an id for an index.
    int internalLoadMouseCursor(const WindowImage&, const Point& hotSpot) override
    {
        cursorHotSpots.push_back(hotSpot);
        return static_cast<int>(cursorHotSpots.size()) + 6;
    }

    std::vector<Point> cursorHotSpots;
    std::vector<int> shownCursors;
    std::vector<float> densityChanges;
};
