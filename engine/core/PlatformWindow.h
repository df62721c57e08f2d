#pragma once

#include "engine/core/Const.h"
#include "engine/core/InputEvent.h"
#include "engine/core/Point.h"
#include "engine/core/Size.h"
#include "engine/core/Timer.h"
#include "engine/core/declarations.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Pixels of an image file as the window uses them for cursors and the icon: rows top first,
// `channels` bytes per pixel.
struct WindowImage
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;
};

// The platform's key codes and the keys they stand for (PlatformKeyMap.h).
struct PlatformKeyMap;

// The host window as the rest of the program sees it: geometry and state flags, the state of
// every key and mouse button, the modifiers and pointer position, per-key auto-repeat, and the
// close, resize and input callbacks. One concrete window exists per process (g_window); keys,
// motion and geometry are handled on the main thread, mouse buttons on the logic thread, and
// scripts read the getters from the logic thread.
class PlatformWindow
{
public:
    using OnCloseCallback = std::function<void()>;
    using OnResizeCallback = std::function<void(const Size&)>;
    using OnInputEventCallback = std::function<void(const InputEvent&)>;
    // Reads an image file; nothing when it cannot. The graphics layer installs it at start-up,
    // since the window sits below the image loader.
    using ImageLoader = std::function<std::optional<WindowImage>(const std::string& file)>;

    static constexpr uint8_t DefaultKeyDelay = 30;
    // A resize request beyond the maximum size (requested width and height, then the size taken).
    static constexpr std::string_view SizeClamped =
        "Window size {}x{} is beyond what the graphics device can draw; resized to {}x{}";
    // Window sides travel as 16-bit numbers to the display server.
    static constexpr int LargestSide = 32767;

    PlatformWindow();
    PlatformWindow(const PlatformWindow&) = delete;
    PlatformWindow& operator=(const PlatformWindow&) = delete;
    virtual ~PlatformWindow();

    virtual void init() = 0;
    virtual void terminate() = 0;
    virtual void move(const Point& position) = 0;
    virtual void resize(const Size& size) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void maximize() = 0;
    virtual void poll() = 0;
    virtual void swapBuffers() = 0;
    virtual void showMouse() = 0;
    virtual void hideMouse() = 0;
    virtual void displayFatalError(std::string_view message) {}
    virtual int loadMouseCursor(const std::string& file, const Point& hotSpot);
    virtual void setMouseCursor(int cursorId) = 0;
    virtual void restoreMouseCursor() = 0;
    virtual void setTitle(std::string_view title) = 0;
    virtual void setMinimumSize(const Size& minimumSize) = 0;
    // The largest size the graphics device can draw (0 or less in a dimension: no bound), set by
    // the graphics layer once it knows its device; resize requests are cut to it (any thread).
    void setMaximumSize(const Size& maximumSize);
    Size getMaximumSize() const;
    virtual void setFullscreen(bool fullscreen) = 0;
    virtual void setVerticalSync(bool enable) = 0;
    virtual void setIcon(const std::string& file) = 0;
    virtual void setClipboardText(std::string_view text) = 0;
    virtual void setTitleBarColor(const Color& color) {}
    virtual Size getDisplaySize() = 0;
    // The size of the surface drawn into as the display server has it now, which a resize not yet
    // handled leaves apart from getSize(); main thread.
    virtual Size getDrawableSize() = 0;
    virtual std::string getClipboardText() = 0;
    virtual std::string getPlatformType() = 0;
    // Makes a platform cursor from a checked 32 x 32 RGBA image and returns its id.
    virtual int internalLoadMouseCursor(const WindowImage& image, const Point& hotSpot) = 0;
    virtual void onDisplayDensityChanged(float density) {}

    static void setImageLoader(ImageLoader loader);

    Size getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    Point getPosition() const { return m_position; }
    int getX() const { return m_position.x; }
    int getY() const { return m_position.y; }
    Size getUnmaximizedSize() const { return m_unmaximizedSize; }
    Point getUnmaximizedPos() const { return m_unmaximizedPos; }
    Point getMousePosition() const;
    int getKeyboardModifiers() const { return m_keyboardModifiers.load(std::memory_order_relaxed); }
    bool isKeyPressed(Fw::Key key) const;
    bool isMouseButtonPressed(Fw::MouseButton button) const;
    bool isVisible() const { return m_visible.load(std::memory_order_relaxed); }
    bool isMaximized() const { return m_maximized; }
    bool isFullscreen() const { return m_fullscreen; }
    bool hasFocus() const { return m_focused; }
    bool isVerticalSyncEnabled() const { return m_verticalSync.load(std::memory_order_relaxed); }
    float getDisplayDensity() const { return m_displayDensity.load(std::memory_order_relaxed); }
    int getDisplayWidth() { return getDisplaySize().width(); }
    int getDisplayHeight() { return getDisplaySize().height(); }

    // The name window managers group the window by (the instance and class names of X11's
    // WM_CLASS); read by init, so it is set before it.
    void setWindowClass(std::string_view instanceName, std::string_view className)
    {
        m_instanceName = instanceName;
        m_className = className;
    }

    void setKeyDelay(Fw::Key key, uint8_t delay);
    void changeDisplayDensity(float density);

    void setCloseHandler(OnCloseCallback onClose) { m_onClose = std::move(onClose); }
    void setResizeHandler(OnResizeCallback onResize) { m_onResize = std::move(onResize); }
    void setInputHandler(OnInputEventCallback onInputEvent) { m_onInputEvent = std::move(onInputEvent); }
    // Listeners that see every input event the application handles, after the UI, in the order
    // they were added, on the thread that handles input (the logic thread while the loops run).
    // They are added on the main thread at start-up, before the loops.
    void addInputListener(OnInputEventCallback listener) { m_inputListeners.push_back(std::move(listener)); }
    const std::vector<OnInputEventCallback>& getInputListeners() const { return m_inputListeners; }

protected:
    // Key procedures of the main thread, called by the concrete window's poll.
    void pressKey(Fw::Key key);
    void processKeyUp(Fw::Key key);
    void releaseAllKeys();
    void repeatHeldKeys();
    void processKeyText(std::string_view text);
    // Pointer motion in window coordinates, before the display density is applied.
    void processMouseMove(int windowX, int windowY);

    // Mouse-button procedures of the thread that polls g_dispatcher. They fill a record of
    // their own, seeded with the current modifiers and pointer position, so they never write
    // the record the main thread is building.
    void processMousePress(Fw::MouseButton button);
    void processMouseRelease(Fw::MouseButton button);
    void processMouseWheel(Fw::MouseWheelDirection direction);

    Fw::Key translateKey(int platformCode) const;
    static std::optional<WindowImage> loadImage(const std::string& file);
    void fireResize();
    void fireClose();

    struct KeyRecord
    {
        int64_t firstPressTicks = 0;
        int64_t lastPressTicks = 0;
        bool held = false;
        uint8_t delay = DefaultKeyDelay;
    };

    // Filled by the concrete window at construction.
    std::unique_ptr<PlatformKeyMap> m_keyMap;
    std::array<KeyRecord, Fw::KeyCount> m_keys{};
    Timer m_repeatTimer;

    Size m_size{600, 480};
    Size m_minimumSize{600, 480};
    std::atomic<int> m_maximumWidth{0};
    std::atomic<int> m_maximumHeight{0};
    Point m_position;
    Size m_unmaximizedSize{-1, -1};
    Point m_unmaximizedPos;

    InputEvent m_inputEvent;
    InputEvent m_mouseButtonEvent;

    std::atomic<bool> m_visible{false};
    bool m_focused = false;
    bool m_fullscreen = false;
    bool m_maximized = false;
    std::atomic<bool> m_verticalSync{false};
    std::string m_instanceName;
    std::string m_className;

private:
    void setModifier(Fw::KeyboardModifier modifier, bool on);
    void storeMousePosition(const Point& position);
    void fireInput(InputEvent& event);

    std::atomic<int32_t> m_keyboardModifiers{0};
    // The pointer position packed as two 32-bit halves, so the logic thread reads x and y of one
    // motion together.
    std::atomic<uint64_t> m_mousePosition{0};
    std::atomic<uint32_t> m_mouseButtons{0};
    std::atomic<float> m_displayDensity{1.0f};

    OnCloseCallback m_onClose;
    OnResizeCallback m_onResize;
    OnInputEventCallback m_onInputEvent;
    std::vector<OnInputEventCallback> m_inputListeners;
};

extern PlatformWindow& g_window;
