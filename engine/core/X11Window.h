#pragma once

#include "engine/core/PlatformWindow.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct _XDisplay;
struct _XIM;
struct _XIC;
struct __GLXcontextRec;
union _XEvent;

// The window of the X Window System with an OpenGL context through GLX: opens the display and
// the window, turns X events into the platform window's key, text, pointer, focus and geometry
// handling, owns and reads the CLIPBOARD selection and makes cursors. The global `window`
// behind g_window. init, poll, terminate and the posted operations use the display on the main
// thread; the clipboard, the display size and cursor creation run on their caller's thread.
class X11Window final : public PlatformWindow
{
public:
    X11Window();

    void init() override;
    void terminate() override;
    void move(const Point& position) override;
    void resize(const Size& size) override;
    void show() override;
    void hide() override;
    void maximize() override;
    void poll() override;
    void swapBuffers() override;
    void showMouse() override;
    void hideMouse() override;
    void setMouseCursor(int cursorId) override;
    void restoreMouseCursor() override;
    void setTitle(std::string_view title) override;
    void setMinimumSize(const Size& minimumSize) override;
    void setFullscreen(bool fullscreen) override;
    void setVerticalSync(bool enable) override;
    void setIcon(const std::string& file) override;
    void setClipboardText(std::string_view text) override;
    Size getDisplaySize() override;
    Size getDrawableSize() override;
    std::string getClipboardText() override;
    std::string getPlatformType() override { return "X11-GLX"; }

    int internalLoadMouseCursor(const WindowImage& image, const Point& hotSpot) override;

    // How long a clipboard read waits for each answer of the selection owner (100 ms); tests that
    // run beside a loaded machine give a slow second client more time.
    void setClipboardWait(int millis) { m_clipboardWaitMillis = millis; }

    // The X window id, for clients that talk to the window (tests, the input method).
    unsigned long windowId() const { return m_window; }

private:
    void handleKeyEvent(_XEvent& event);
    void handleButtonEvent(const _XEvent& event);
    void handleConfigure(const _XEvent& event);
    void handleSelectionRequest(const _XEvent& event);
    void post(std::function<void()> operation);
    void sendNetWmState(long action, unsigned long first, unsigned long second);
    unsigned long atom(const char* name, bool onlyIfExists = false);
    void chooseVisual();
    void openClipboardReader();
    void setIconPixels(const WindowImage& image);

    _XDisplay* m_display = nullptr;
    void* m_visual = nullptr; // XVisualInfo, released with XFree
    unsigned long m_window = 0;
    unsigned long m_rootWindow = 0;
    unsigned long m_colormap = 0;
    std::vector<unsigned long> m_cursors;
    unsigned long m_cursor = 0;
    unsigned long m_hiddenCursor = 0;
    _XIM* m_xim = nullptr;
    _XIC* m_xic = nullptr;
    int m_screen = 0;
    unsigned long m_wmDelete = 0;
    __GLXcontextRec* m_glxContext = nullptr;
    bool m_usesFramebufferConfigs = false;
    bool m_resizeDue = false;
    // Another client destroyed the window: nothing is drawn into or asked of it any more.
    bool m_windowDestroyed = false;

    // The stored clipboard text (single-byte encoding) is set by scripts on the logic thread and
    // served by poll on the main thread.
    std::mutex m_clipboardMutex;
    std::string m_clipboardText;
    // Reading the clipboard uses a connection and window of its own, so that waiting for the
    // owner's answer never competes with poll for the main connection's events.
    std::mutex m_clipboardReadMutex;
    int m_clipboardWaitMillis = 100;
    _XDisplay* m_clipboardDisplay = nullptr;
    unsigned long m_clipboardWindow = 0;
};

extern X11Window window;
