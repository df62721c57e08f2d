/*
 * Opens an X11 window with a GLX context and turns X events into the engine's input, resize and
 * close calls. init has to run first; until then, and again after terminate, posted operations do
 * nothing. Most changes to the window go through post and run from the main dispatcher, while
 * clipboard access, size queries and cursor creation use the display on the calling thread. poll
 * drains the event queue through the handlers, then reports at most one resize and repeats held
 * keys. The clipboard text offered to other clients is guarded by m_clipboardMutex; reading
 * another client's text uses a second connection guarded by m_clipboardReadMutex.
 */
#include "engine/core/X11Window.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/core/PlatformKeyMap.h"
#include "engine/core/StringUtils.h"
#include "engine/core/X11GraphicsDrivers.h"
#include "engine/core/X11KeyMap.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fmt/core.h>
#include <utf8.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// StructureNotifyMask brings the configure, map, unmap and destroy events that poll relies on.
// Selection requests and client messages have no mask bit and arrive regardless.
constexpr long EventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                           ExposureMask | VisibilityChangeMask | StructureNotifyMask | FocusChangeMask;

XVisualInfo* visualOf(void* visual) { return static_cast<XVisualInfo*>(visual); }

// Replaces Xlib's default handler, which would end the process. Xlib ignores the return value, and
// the failed request is simply dropped. No request may be sent to the server from in here.
int onXError(Display* display, XErrorEvent* event)
{
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof(text));
    g_logger.error("X11 Error: {} (error code: {})", text, static_cast<int>(event->error_code));
    return 0;
}

int onXIOError(Display*)
{
    // The process ends here: the line is written at once, whichever thread lost the connection.
    g_logger.writeNow(Fw::LogLevel::Error, "X11 connection lost, exiting");
    // Xlib would end the process itself if this handler returned. _exit skips destructors and
    // atexit handlers, which could otherwise call Xlib on the dead connection.
    _exit(1);
}

// Callers go straight on to use the pointer they have just tested, so this must not return to
// them; [[noreturn]] tells the compiler the same.
[[noreturn]] void fatal(const std::string& text)
{
    g_logger.fatal(text);
    std::abort(); // not reached: a fatal line ends the program
}

// Latin-1 byte values equal the Unicode code points U+0000 to U+00FF, so a byte needs one UTF-8
// byte below 0x80 and two from there on. No input can fail.
std::string latin1ToUtf8(std::string_view text)
{
    std::string out;
    // Twice the input is the worst case, reached when every byte is 0x80 or above, so the string
    // does not grow again.
    out.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            // The top two bits go into the lead byte and the low six into the continuation byte:
            // 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | byte >> 6));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

// Waits up to `millis` for an event of `type` on `window` of a connection used by one thread.
bool waitForWindowEvent(Display* display, Window window, int type, XEvent& event, int millis)
{
    // A fixed deadline on a steady clock keeps unrelated events from extending the wait: each
    // wake-up waits only for what is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    for (;;) {
        // Takes a matching event out of the queue and leaves the others in place. It runs before
        // the time check, so even a wait of 0 ms finds an event that is already there.
        if (XCheckTypedWindowEvent(display, window, type, &event))
            return true;
        // The cast drops fractions, so with 0.7 ms left this is 0 and the wait ends.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        // Sleeps on the connection's socket until the server sends something or the time is up;
        // the loop then looks again, whatever the reason for waking.
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        ::poll(&descriptor, 1, static_cast<int>(left));
        // Moves what has arrived from the socket into Xlib's queue. Data left on the socket would
        // make the next poll return at once.
        XEventsQueued(display, QueuedAfterReading);
    }
}

} // namespace

X11Window::X11Window()
{
    // The display is used by the main thread and, through the clipboard, the display size and
    // cursor creation, by the logic thread: Xlib's own locking must be set up before any other
    // Xlib call of the process, and static initialisation is the earliest point there is.
    XInitThreads();
    m_keyMap->keys = makeX11KeyMap();
}

// With onlyIfExists, a name that nobody has interned on this server gives None; without it the
// atom is created.
unsigned long X11Window::atom(const char* name, bool onlyIfExists)
{
    return XInternAtom(m_display, name, onlyIfExists ? True : False);
}

// Each step builds on the one before: display, GLX check, visual, context, window, input method. A
// failure that leaves nothing to draw on ends the program through fatal, while a missing input
// method only costs a warning.
void X11Window::init()
{
    // Both handlers are process-wide, so they also cover the clipboard's own connection. Setting
    // them before the display opens leaves no gap.
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);

    m_display = XOpenDisplay(nullptr);
    if (!m_display) {
        const char* value = std::getenv("DISPLAY");
        fatal(fmt::format("Unable to open X11 display. DISPLAY={}", value ? value : "not set"));
    }
    m_screen = DefaultScreen(m_display);
    XSync(m_display, False);

    int errorBase = 0;
    int eventBase = 0;
    if (!glXQueryExtension(m_display, &errorBase, &eventBase))
        fatal("GLX not supported");
    int major = 0;
    int minor = 0;
    if (glXQueryVersion(m_display, &major, &minor))
        g_logger.info("GLX version {}.{} detected", major, minor);
    else
        g_logger.warning("Failed to query GLX version, but GLX extension is available - continuing anyway");

    const int screenCount = ScreenCount(m_display);
    if (m_screen < 0 || m_screen >= screenCount)
        fatal(fmt::format("Invalid screen number: {} (display has {} screens)", m_screen, screenCount));
    g_logger.info("Using screen {} of {} available screens", m_screen, screenCount);

    chooseVisual();
    XVisualInfo* visual = visualOf(m_visual);

    g_logger.info("Creating GLX context with visual ID: 0x{:x}", visual->visualid);
    // The last argument asks for direct rendering. An indirect context, which sends GL through the
    // X server, is the second choice and only fatal if it fails too.
    m_glxContext = glXCreateContext(m_display, visual, nullptr, True);
    if (!m_glxContext) {
        g_logger.warning("Direct GLX context creation failed, trying indirect");
        m_glxContext = glXCreateContext(m_display, visual, nullptr, False);
    }
    if (!m_glxContext)
        fatal(fmt::format("Unable to create GLX context with visual ID: 0x{:x}. Make sure the visual is GLX-compatible.",
                          visual->visualid));
    keepGraphicsDriversLoadedForLeakCheck();
    if (glXIsDirect(m_display, m_glxContext))
        g_logger.info("GL direct rendering enabled");
    else
        g_logger.warning("GL direct rendering is not possible (using indirect rendering)");

    XSetWindowAttributes attributes{};
    attributes.event_mask = EventMask;
    // A window whose visual or depth differs from the root's cannot inherit its colormap or
    // border; the server would answer BadMatch. The border pixel passed below is the zero from the
    // initialisation of attributes.
    m_colormap = XCreateColormap(m_display, m_rootWindow, visual->visual, AllocNone);
    attributes.colormap = m_colormap;
    // The restore geometry is taken only from a normal window, so a start in maximized or
    // fullscreen state does not overwrite it.
    if (!m_maximized && !m_fullscreen) {
        m_unmaximizedPos = m_position;
        m_unmaximizedSize = m_size;
    }
    // The server refuses a width or height of zero with BadValue, so m_size must be set to
    // something positive before init.
    m_window = XCreateWindow(m_display, m_rootWindow, m_position.x, m_position.y, static_cast<unsigned>(m_size.width()),
                             static_cast<unsigned>(m_size.height()), 0, visual->depth, InputOutput, visual->visual,
                             CWBorderPixel | CWEventMask | CWColormap, &attributes);
    m_visible = true;
    if (!m_window)
        fatal("Unable to create X11 window!");

    // Tells the window manager that this window relies on it to be given the keyboard focus.
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(m_display, m_window, &hints);
    if (!m_instanceName.empty() || !m_className.empty()) {
        // Xlib takes the names as writable strings; it only reads them.
        std::string instanceName = m_instanceName;
        std::string className = m_className;
        // The hint points into the two local strings, which must live until XSetClassHint has
        // copied them into the window property.
        XClassHint classHint{instanceName.data(), className.data()};
        XSetClassHint(m_display, m_window, &classHint);
    }
    XMoveWindow(m_display, m_window, m_position.x, m_position.y);
    // Interned even when nobody has yet: with only an existing atom, a server where no window
    // manager ran before us would leave the window without a close protocol.
    m_wmDelete = atom("WM_DELETE_WINDOW");
    Atom protocols[] = {m_wmDelete};
    // With this protocol the close button sends a client message, which poll turns into fireClose.
    // Without it a window manager would typically cut the connection, and the I/O error handler
    // would end the process.
    XSetWMProtocols(m_display, m_window, protocols, 1);

    bool inputReady = false;
    if (XSupportsLocale()) {
        // Has to precede XOpenIM, which uses the locale modifiers to pick the input method.
        XSetLocaleModifiers("");
        m_xim = XOpenIM(m_display, nullptr, nullptr, nullptr);
        if (m_xim) {
            // This style leaves composition and status display to the input method, so no
            // callbacks or drawing are needed here. If m_xic stays null, handleKeyEvent falls back
            // to XLookupString.
            m_xic = XCreateIC(m_xim, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, m_window,
                              nullptr);
            if (m_xic)
                inputReady = true;
            else
                g_logger.error("Unable to create the input context");
        } else {
            g_logger.error("XOpenIM failed");
        }
    } else {
        g_logger.error("X11 doesn't support the current locale");
    }
    if (!inputReady)
        g_logger.warning("Input of special keys may be messed up, because window input initialization failed");

    // A GLX context is current per thread, so drawing has to happen on the thread that runs this.
    if (!glXMakeCurrent(m_display, m_window, m_glxContext))
        fatal("Unable to set GLX context on X11 window");
}

// Sets m_visual and m_rootWindow, or ends the program. It tries framebuffer configurations from
// strict to loose; if the server offers none, it tries glXChooseVisual, then one fixed visual ID,
// then a 24-bit TrueColor visual.
void X11Window::chooseVisual()
{
    const int rgba8[] = {GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                         GLX_ALPHA_SIZE,   8,    None};
    // The configuration wanted is asked for first: a server that has it needs no walk over every
    // configuration it offers (hundreds on a software renderer) to come to the same choice.
    XSync(m_display, False);
    int count = 0;
    // GLX sorts the matches best first, which is why the first entry is taken without comparing
    // the rest.
    if (GLXFBConfig* wanted = glXChooseFBConfig(m_display, m_screen, rgba8, &count); wanted && count > 0) {
        g_logger.info("Found {} matching framebuffer configs with 8-bit RGBA", count);
        m_usesFramebufferConfigs = true;
        XVisualInfo* visual = glXGetVisualFromFBConfig(m_display, wanted[0]);
        // Frees only the array. The visual is a separate allocation and stays valid.
        XFree(wanted);
        if (!visual)
            fatal("Couldn't get visual from framebuffer config");
        m_visual = visual;
        m_rootWindow = RootWindow(m_display, visual->screen);
        return;
    } else if (wanted) {
        XFree(wanted);
    }
    count = 0;
    // This list only answers whether the server offers any configuration; the choice itself is
    // made further down.
    GLXFBConfig* configs = glXGetFBConfigs(m_display, m_screen, &count);
    XSync(m_display, False);
    if (!configs || count == 0) {
        if (configs)
            XFree(configs);
        g_logger.info("glXGetFBConfigs returned {} configs, trying glXChooseFBConfig with NULL...", count);
        // A null attribute list asks for configurations by GLX's defaults. Should that also come
        // back empty, a list holding just the terminator is tried.
        configs = glXChooseFBConfig(m_display, m_screen, nullptr, &count);
        XSync(m_display, False);
        if (!configs || count == 0) {
            const int empty[] = {None};
            configs = glXChooseFBConfig(m_display, m_screen, empty, &count);
            XSync(m_display, False);
        }
    }
    // Must be worked out before the list is freed. From here on only the flag and the count, which
    // goes into the log, are used.
    m_usesFramebufferConfigs = configs && count > 0;
    if (configs)
        XFree(configs);

    XVisualInfo* visual = nullptr;
    if (m_usesFramebufferConfigs) {
        g_logger.info("GLX framebuffer configs available ({} total)", count);
        const int rgba4[] = {GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 4, GLX_GREEN_SIZE, 4,
                             GLX_BLUE_SIZE, 4, GLX_ALPHA_SIZE, 4, None};
        const int minimal[] = {GLX_DOUBLEBUFFER, True, None};
        const int empty[] = {None};
        struct Attempt
        {
            const int* attributes;
            const char* found;
        };
        // Ordered from strictest to loosest, and the first that matches wins. The empty list has
        // to stay last, since it accepts configurations that the others would turn down.
        const Attempt attempts[] = {
            {rgba8, "Found {} matching framebuffer configs with 8-bit RGBA"},
            {rgba4, "Found {} matching framebuffer configs with 4-bit RGBA"},
            {minimal, "Found {} matching framebuffer configs with double buffering only"},
            {empty, "Using first available framebuffer config ({} total) - may not match requirements"},
        };
        GLXFBConfig* chosen = nullptr;
        int chosenCount = 0;
        for (const Attempt& attempt : attempts) {
            chosen = glXChooseFBConfig(m_display, m_screen, attempt.attributes, &chosenCount);
            if (chosen && chosenCount > 0) {
                // The format string comes from the table, so fmt cannot check it at compile time.
                // Each entry must therefore keep exactly one placeholder for the count.
                const std::string line = fmt::format(fmt::runtime(attempt.found), chosenCount);
                // Compares addresses, not contents: this is how the last, loosest attempt is
                // recognised and logged as a warning.
                if (attempt.attributes == empty)
                    g_logger.warning(line);
                else
                    g_logger.info(line);
                break;
            }
            if (chosen)
                XFree(chosen);
            // Without this reset the test after the loop could see a freed pointer and miss that
            // all attempts failed.
            chosen = nullptr;
        }
        if (!chosen)
            fatal(fmt::format("Couldn't choose RGBA, double buffered fbconfig. Display: {}, Screen: {}. Make sure XQuartz "
                              "is running.",
                              XDisplayString(m_display), m_screen));
        // Read before the array is freed, because chosen[0] lives in it.
        visual = glXGetVisualFromFBConfig(m_display, chosen[0]);
        XFree(chosen);
        if (!visual)
            fatal("Couldn't get visual from framebuffer config");
    } else {
        g_logger.warning("Framebuffer configs not available (GLX 1.3+ required), using visual-based approach");
        g_logger.info("All FBConfig queries returned {} configs, trying glXChooseVisual instead", count);
        XSync(m_display, False);
        // The older call has its own list format: GLX_RGBA and GLX_DOUBLEBUFFER stand alone, while
        // the framebuffer lists above follow GLX_DOUBLEBUFFER with True. This array hides the
        // outer one of the same name, and the two must not be swapped. The arrays are not const
        // because glXChooseVisual takes a plain int pointer.
        int rgba8[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                       GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, None};
        int minimal[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
        int rgbaOnly[] = {GLX_RGBA, None};
        int empty[] = {None};
        struct Attempt
        {
            int* attributes;
            const char* trying;
            const char* found;
            bool foundIsWarning;
            const char* failed;
        };
        // The last two entries no longer ask for double buffering, so a match there is logged as a
        // warning.
        const Attempt attempts[] = {
            {rgba8, "Attempting glXChooseVisual with 8-bit RGBA and double buffering...",
             "Found GLX visual with 8-bit RGBA and double buffering (visual ID: 0x{:x})", false,
             "glXChooseVisual with 8-bit RGBA failed"},
            {minimal, "Attempting glXChooseVisual with minimal RGBA and double buffering...",
             "Found GLX visual with RGBA and double buffering (visual ID: 0x{:x})", false,
             "glXChooseVisual with minimal RGBA failed"},
            {rgbaOnly, "Attempting glXChooseVisual with RGBA only...", "Found GLX visual with RGBA only (visual ID: 0x{:x})",
             true, "glXChooseVisual with RGBA only failed"},
            {empty, "Attempting glXChooseVisual with no attributes (any GLX visual)...",
             "Found first available GLX visual (visual ID: 0x{:x})", true, "glXChooseVisual with no attributes failed"},
        };
        for (const Attempt& attempt : attempts) {
            g_logger.info(attempt.trying);
            visual = glXChooseVisual(m_display, m_screen, attempt.attributes);
            if (visual) {
                const std::string line = fmt::format(fmt::runtime(attempt.found), visual->visualid);
                if (attempt.foundIsWarning)
                    g_logger.warning(line);
                else
                    g_logger.info(line);
                break;
            }
            g_logger.warning(attempt.failed);
        }
        int found = 0;
        if (!visual) {
            g_logger.info("Attempting to get visual by known ID (0x022 - common XQuartz RGBA visual)...");
            XVisualInfo wanted{};
            wanted.visualid = 0x22;
            wanted.screen = m_screen;
            // Compares only the template fields named in the mask, here the ID and the screen. GLX
            // support is not part of the match, so creating the context in init is the real test
            // of this visual.
            visual = XGetVisualInfo(m_display, VisualIDMask | VisualScreenMask, &wanted, &found);
            if (visual)
                g_logger.warning("Using fallback visual ID 0x022 (visual ID: 0x{:x})", visual->visualid);
        }
        if (!visual) {
            g_logger.info("Trying any TrueColor visual as last resort...");
            XVisualInfo wanted{};
            wanted.screen = m_screen;
            wanted.depth = 24;
            wanted.c_class = TrueColor;
            // May return several visuals in one array. The first is used, and the single XFree in
            // terminate releases the whole array.
            visual = XGetVisualInfo(m_display, VisualScreenMask | VisualDepthMask | VisualClassMask, &wanted, &found);
            if (visual)
                g_logger.warning("Using TrueColor visual (visual ID: 0x{:x})", visual->visualid);
        }
        if (!visual)
            fatal(fmt::format("No GLX visuals available. Display: {}, Screen: {}. Make sure XQuartz is running and GLX is "
                              "properly configured.",
                              XDisplayString(m_display), m_screen));
        g_logger.info("Using visual-based GLX (visual ID: 0x{:x})", visual->visualid);
    }
    // Whichever branch supplied it, the visual is owned by this object until terminate frees it.
    m_visual = visual;
    m_rootWindow = RootWindow(m_display, visual->screen);
}

// Returns at once before init or on a second call, since m_display is null in both cases. What was
// made on the display is released before the display closes, and ids are zeroed as they go.
void X11Window::terminate()
{
    if (!m_display)
        return;
    if (m_cursor) {
        // Once another client has destroyed the window its id is invalid, and using it would raise
        // BadWindow.
        if (!m_windowDestroyed)
            XUndefineCursor(m_display, m_window);
        // m_cursor only repeats an id held in m_hiddenCursor or m_cursors, so it is cleared here
        // and the cursor itself is freed through its owner below.
        m_cursor = 0;
    }
    if (m_hiddenCursor) {
        XFreeCursor(m_display, m_hiddenCursor);
        m_hiddenCursor = 0;
    }
    for (const unsigned long cursor : m_cursors)
        XFreeCursor(m_display, cursor);
    m_cursors.clear();
    if (m_window) {
        if (!m_windowDestroyed)
            XDestroyWindow(m_display, m_window);
        m_window = 0;
    }
    if (m_colormap) {
        XFreeColormap(m_display, m_colormap);
        m_colormap = 0;
    }
    if (m_glxContext) {
        // GLX puts off destroying a context that is still current, so it is released from this
        // thread first.
        glXMakeCurrent(m_display, None, nullptr);
        glXDestroyContext(m_display, m_glxContext);
        m_glxContext = nullptr;
    }
    if (m_visual) {
        XFree(m_visual);
        m_visual = nullptr;
    }
    // The input context belongs to the input method and has to go before it.
    if (m_xic) {
        XDestroyIC(m_xic);
        m_xic = nullptr;
    }
    if (m_xim) {
        XCloseIM(m_xim);
        m_xim = nullptr;
    }
    {
        // A clipboard read holds this mutex for its whole transfer, so shutdown waits for it to
        // finish or time out before closing the connection under it.
        std::lock_guard lock(m_clipboardReadMutex);
        if (m_clipboardDisplay) {
            XDestroyWindow(m_clipboardDisplay, m_clipboardWindow);
            XCloseDisplay(m_clipboardDisplay);
            m_clipboardDisplay = nullptr;
            m_clipboardWindow = 0;
        }
    }
    XCloseDisplay(m_display);
    m_display = nullptr;
    m_visible = false;
}

// The event captures the bare this pointer, so the window has to outlive any event still queued.
void X11Window::post(std::function<void()> operation)
{
    // Operations run on the main thread; one that arrives before init or after terminate has no window to act on.
    g_mainDispatcher.addEvent([this, operation = std::move(operation)] {
        // Tested when the operation runs, not when it is posted, because the display may have
        // opened or closed in between.
        if (m_display)
            operation();
    });
}

// A hidden window only records the position; show applies it after mapping.
void X11Window::move(const Point& position)
{
    post([this, position] {
        m_position = position;
        if (isVisible()) {
            XMoveWindow(m_display, m_window, position.x, position.y);
            XFlush(m_display);
        }
    });
}

// Only asks the server for the new size. m_size changes later, when handleConfigure receives the
// size that was actually granted.
void X11Window::resize(const Size& size)
{
    post([this, size] {
        // A request below the minimum on either side is dropped whole, not raised to the minimum.
        if (size.width() < m_minimumSize.width() || size.height() < m_minimumSize.height())
            return;
        // A window larger than the device can draw crashes the GL driver at the next frame, and
        // a side beyond 16 bits would wrap on its way to the server.
        const Size limit = getMaximumSize();
        // A limit of 0 means the device's maximum is not known, and LargestSide takes its place.
        // With a device limit of 4096, a request for 5000 becomes 4096, provided LargestSide is
        // not smaller.
        const int width = std::min({size.width(), LargestSide, limit.width() > 0 ? limit.width() : LargestSide});
        const int height = std::min({size.height(), LargestSide, limit.height() > 0 ? limit.height() : LargestSide});
        if (width != size.width() || height != size.height())
            g_logger.warning(fmt::runtime(SizeClamped), size.width(), size.height(), width, height);
        XResizeWindow(m_display, m_window, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFlush(m_display);
    });
}

void X11Window::show()
{
    post([this] {
        m_visible = true;
        XMapWindow(m_display, m_window);
        // Window managers may choose their own place for a window when it is mapped, so the stored
        // position is requested again afterwards.
        XMoveWindow(m_display, m_window, m_position.x, m_position.y);
        XFlush(m_display);
        // maximize and setFullscreen send nothing while the window is hidden and only set their
        // flags. A state asked for earlier is therefore sent now.
        if (m_maximized)
            maximize();
        if (m_fullscreen)
            setFullscreen(true);
    });
}

void X11Window::hide()
{
    post([this] {
        m_visible = false;
        XUnmapWindow(m_display, m_window);
        XFlush(m_display);
    });
}

// Asks the window manager to change up to two window states at once: action 1 adds them and 0
// removes them. Leaving fullscreen sends 0, the fullscreen atom and 0, where the final 0 means
// there is no second state.
void X11Window::sendNetWmState(long action, unsigned long first, unsigned long second)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.send_event = True;
    event.xclient.window = m_window;
    event.xclient.message_type = atom("_NET_WM_STATE");
    // Format 32 means the data is read as the long values in data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = action;
    event.xclient.data.l[1] = static_cast<long>(first);
    event.xclient.data.l[2] = static_cast<long>(second);
    // The message goes to the root window with these two masks because that is where a window
    // manager listens. Sent to our own window it would just come back to us.
    XSendEvent(m_display, m_rootWindow, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(m_display);
}

// The flag records the request, which the window manager may ignore. handleConfigure later
// replaces it with the state found on the window.
void X11Window::maximize()
{
    post([this] {
        if (isVisible())
            sendNetWmState(1, atom("_NET_WM_STATE_MAXIMIZED_VERT"), atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
        m_maximized = true;
    });
}

void X11Window::setFullscreen(bool fullscreen)
{
    post([this, fullscreen] {
        if (isVisible())
            sendNetWmState(fullscreen ? 1 : 0, atom("_NET_WM_STATE_FULLSCREEN"), 0);
        // Holds the last state requested. Unlike m_maximized, it is not read back in
        // handleConfigure.
        m_fullscreen = fullscreen;
    });
}

void X11Window::setMinimumSize(const Size& minimumSize)
{
    post([this, minimumSize] {
        XSizeHints hints{};
        hints.flags = PMinSize;
        hints.min_width = minimumSize.width();
        hints.min_height = minimumSize.height();
        // Replaces the window's whole set of size hints, so any other hint added later has to be
        // filled in here too.
        XSetWMNormalHints(m_display, m_window, &hints);
    });
}

void X11Window::setTitle(std::string_view title)
{
    // The view may point to text that is gone by the time the operation runs, hence the copy into
    // the capture.
    post([this, text = std::string(title)] {
        XStoreName(m_display, m_window, text.c_str());
        XSetIconName(m_display, m_window, text.c_str());
    });
}

void X11Window::setIcon(const std::string& file)
{
    post([this, file] {
        const std::optional<WindowImage> image = loadImage(file);
        if (!image) {
            g_logger.traceError("unable to load icon file {}", file);
            return;
        }
        // setIconPixels reads four bytes per pixel without checking, so any other channel count
        // would make it read beyond the image.
        if (image->channels != 4) {
            g_logger.error("the app icon must have 4 channels");
            return;
        }
        setIconPixels(*image);
    });
}

// _NET_WM_ICON is an array of width, height and then one ARGB value per pixel, row by row. A 32 by
// 32 icon takes 1024 + 2 = 1026 entries.
void X11Window::setIconPixels(const WindowImage& image)
{
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    // Xlib expects format 32 data as an array of long even where long has 64 bits. A vector of
    // 32-bit integers would be misread there.
    std::vector<long> data;
    data.reserve(count + 2);
    data.push_back(image.width);
    data.push_back(image.height);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = image.pixels.data() + i * 4;
        // Red 0x11, green 0x22, blue 0x33 and alpha 0xFF become 0xFF112233. Alpha is widened
        // before the shift because 0xFF << 24 does not fit a signed int.
        data.push_back(static_cast<long>(static_cast<unsigned long>(pixel[3]) << 24 | pixel[0] << 16 | pixel[1] << 8 |
                                         pixel[2]));
    }
    if (!XChangeProperty(m_display, m_window, atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())))
        g_logger.error("Couldn't set app icon");
}

void X11Window::setVerticalSync(bool enable)
{
    post([this, enable] {
        m_verticalSync = enable;
        const char* extensions = glXQueryExtensionsString(m_display, m_screen);
        if (!extensions)
            return;
        const std::string_view list(extensions);
        const int interval = enable ? 1 : 0;
        // The extension list is checked before the address is fetched, because
        // glXGetProcAddressARB can return a non-null pointer even for a function that the display
        // does not support.
        if (list.find("GLX_MESA_swap_control") != std::string_view::npos) {
            using SwapInterval = int (*)(unsigned int);
            if (auto swap = reinterpret_cast<SwapInterval>(
                    glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA"))))
                swap(static_cast<unsigned>(interval));
        } else if (list.find("GLX_SGI_swap_control") != std::string_view::npos) {
            using SwapInterval = int (*)(int);
            if (auto swap = reinterpret_cast<SwapInterval>(
                    glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalSGI"))))
                swap(interval);
        }
    });
}

// After a DestroyNotify the window id is no longer valid, so frames drawn between then and
// shutdown are not presented.
void X11Window::swapBuffers()
{
    if (m_display && !m_windowDestroyed)
        glXSwapBuffers(m_display, m_window);
}

// The window then shows its parent's cursor. The custom cursor is not freed and can be set again.
void X11Window::restoreMouseCursor()
{
    post([this] {
        XUndefineCursor(m_display, m_window);
        m_cursor = 0;
    });
}

void X11Window::showMouse() { restoreMouseCursor(); }

// The hidden cursor is an ordinary one with no visible pixels: the all-zero bitmap serves as its
// mask too, so nothing is drawn. It is created on first use and kept until terminate.
void X11Window::hideMouse()
{
    post([this] {
        if (m_cursor)
            restoreMouseCursor();
        if (!m_hiddenCursor) {
            const char data[8] = {};
            XColor black{};
            const Pixmap bitmap = XCreateBitmapFromData(m_display, m_window, data, 8, 8);
            m_hiddenCursor = XCreatePixmapCursor(m_display, bitmap, bitmap, &black, &black, 0, 0);
            // The cursor no longer needs the bitmap once it is created, so the pixmap can go at
            // once.
            XFreePixmap(m_display, bitmap);
        }
        m_cursor = m_hiddenCursor;
        XDefineCursor(m_display, m_window, m_cursor);
    });
}

void X11Window::setMouseCursor(int cursorId)
{
    post([this, cursorId] {
        // Also covers the -1 that internalLoadMouseCursor returns on failure: the current cursor
        // stays.
        if (cursorId < 0 || static_cast<size_t>(cursorId) >= m_cursors.size())
            return;
        if (m_cursor)
            restoreMouseCursor();
        m_cursor = m_cursors[static_cast<size_t>(cursorId)];
        XDefineCursor(m_display, m_window, m_cursor);
    });
}

// Builds a two-colour cursor and returns its index for setMouseCursor, or -1. Opaque black and
// opaque white pixels are drawn; any other value, including partly transparent ones, becomes
// transparent. It runs on the calling thread instead of through post because the caller needs the
// index.
int X11Window::internalLoadMouseCursor(const WindowImage& image, const Point& hotSpot)
{
    if (!m_display) {
        g_logger.error("unable to create a mouse cursor while the window is not open");
        return -1;
    }
    const int width = image.width;
    const int height = image.height;
    const uint8_t* rgba = image.pixels.data();
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) / 8;
    std::vector<char> source(bytes, 0);
    std::vector<char> mask(bytes, 0);
    for (int i = 0; i < width * height; ++i) {
        const uint8_t* pixel = rgba + static_cast<ptrdiff_t>(i) * 4;
        // Puts red in the lowest byte and alpha in the highest on any byte order, so opaque black
        // (0, 0, 0, 255) is 0xFF000000.
        const uint32_t value = uint32_t{pixel[0]} | uint32_t{pixel[1]} << 8 | uint32_t{pixel[2]} << 16 |
                               uint32_t{pixel[3]} << 24;
        // X bitmaps store the leftmost pixel in the lowest bit: pixel 10 is bit 2 (0x04) of byte
        // 1.
        const auto bit = static_cast<char>(1 << (i % 8));
        if (value == 0xFF000000u) {
            source[static_cast<size_t>(i / 8)] |= bit;
            mask[static_cast<size_t>(i / 8)] |= bit;
        } else if (value == 0xFFFFFFFFu) {
            mask[static_cast<size_t>(i / 8)] |= bit;
        }
    }
    // The mask decides whether a pixel is drawn and the source picks its colour: 1 takes the
    // foreground, left at black, and 0 the background, set to white below.
    XColor foreground{};
    XColor background{};
    background.red = background.green = background.blue = 0xFF00;
    const Pixmap sourcePixmap = XCreateBitmapFromData(m_display, m_window, source.data(), static_cast<unsigned>(width),
                                                      static_cast<unsigned>(height));
    const Pixmap maskPixmap = XCreateBitmapFromData(m_display, m_window, mask.data(), static_cast<unsigned>(width),
                                                    static_cast<unsigned>(height));
    // The server rejects a hot spot outside the bitmap with BadMatch.
    const Cursor cursor = XCreatePixmapCursor(m_display, sourcePixmap, maskPixmap, &foreground, &background,
                                              static_cast<unsigned>(hotSpot.x), static_cast<unsigned>(hotSpot.y));
    XFreePixmap(m_display, sourcePixmap);
    XFreePixmap(m_display, maskPixmap);
    // Cursors are only appended until terminate clears the list, so an index handed out stays
    // valid while the window is open.
    m_cursors.push_back(cursor);
    return static_cast<int>(m_cursors.size() - 1);
}

// Answered from data Xlib already holds for the connection, without asking the server.
Size X11Window::getDisplaySize()
{
    if (!m_display)
        return {};
    return {XDisplayWidth(m_display, m_screen), XDisplayHeight(m_display, m_screen)};
}

// Asks the server, so it can be ahead of m_size, which waits for poll to handle the configure
// event. An empty size means there is no window or the query failed.
Size X11Window::getDrawableSize()
{
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!m_display || !m_window || !XGetGeometry(m_display, m_window, &root, &x, &y, &width, &height, &border, &depth))
        return {};
    return {int(width), int(height)};
}

// X keeps no copy of a selection: the owner hands it over on request. The text is therefore stored
// here and sent by handleSelectionRequest, which works only as long as poll keeps running. Before
// init it is merely stored.
void X11Window::setClipboardText(std::string_view text)
{
    {
        // The text is stored before ownership is claimed, so a request that follows at once finds
        // the new text.
        std::lock_guard lock(m_clipboardMutex);
        m_clipboardText.assign(text);
    }
    if (!m_display)
        return;
    XSetSelectionOwner(m_display, atom("CLIPBOARD"), m_window, CurrentTime);
    XFlush(m_display);
}

// The caller must hold m_clipboardReadMutex. A connection of its own lets a reader wait for its
// answer without competing with poll for events on the main one. If the display cannot be opened,
// m_clipboardDisplay stays null and the next read tries again.
void X11Window::openClipboardReader()
{
    m_clipboardDisplay = XOpenDisplay(DisplayString(m_display));
    if (!m_clipboardDisplay)
        return;
    XSetWindowAttributes attributes{};
    // Chunked transfers are driven by property notifications, which arrive only with this mask.
    attributes.event_mask = PropertyChangeMask;
    m_clipboardWindow = XCreateWindow(m_clipboardDisplay, DefaultRootWindow(m_clipboardDisplay), 0, 0, 1, 1, 0,
                                      CopyFromParent, InputOnly, CopyFromParent, CWEventMask, &attributes);
}

// Returns Latin-1 text, or an empty string if there is no owner, no answer in time or no usable
// format. Apart from our own text, it blocks the caller while the owner answers.
std::string X11Window::getClipboardText()
{
    if (!m_display) {
        std::lock_guard lock(m_clipboardMutex);
        return m_clipboardText;
    }
    const Atom clipboard = atom("CLIPBOARD");
    const Window owner = XGetSelectionOwner(m_display, clipboard);
    // Our own text is taken directly. Asking for it through the server would need poll to reply,
    // which cannot happen while the polling thread waits here.
    if (owner == m_window) {
        std::lock_guard lock(m_clipboardMutex);
        return m_clipboardText;
    }
    if (owner == None)
        return {};

    // Held to the end of the transfer: two readers sharing the window and property would take each
    // other's answers.
    std::lock_guard lock(m_clipboardReadMutex);
    if (!m_clipboardDisplay)
        openClipboardReader();
    if (!m_clipboardDisplay)
        return {};
    Display* display = m_clipboardDisplay;
    const Window requestor = m_clipboardWindow;
    const Atom selection = XInternAtom(display, "CLIPBOARD", False);
    const Atom property = XInternAtom(display, "QUILLMAR_CLIPBOARD", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    // UTF-8 is asked for first because it can carry any text; XA_STRING, which is Latin-1, serves
    // owners that do not offer it.
    const Atom targets[] = {XInternAtom(display, "UTF8_STRING", False), XA_STRING};

    for (const Atom target : targets) {
        XDeleteProperty(display, requestor, property);
        // Notifications of earlier reads (a late answer, the property changes of every transfer)
        // would otherwise be taken for this one's.
        XSync(display, False);
        XEvent stale;
        while (XCheckTypedWindowEvent(display, requestor, SelectionNotify, &stale) ||
               XCheckTypedWindowEvent(display, requestor, PropertyNotify, &stale)) {
        }
        XConvertSelection(display, selection, target, property, requestor, CurrentTime);
        XFlush(display);
        XEvent event;
        // A timeout gives up the whole read. An owner that does not answer is not asked again for
        // the second target, which would double the wait.
        if (!waitForWindowEvent(display, requestor, SelectionNotify, event, m_clipboardWaitMillis))
            return {};
        if (event.xselection.property == None)
            continue; // the owner refused this target: try the next

        std::string data;
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long remaining = 0;
        unsigned char* value = nullptr;
        // The length is counted in 32-bit units, so up to 40,000,000 bytes are read. True deletes
        // the property once it has been read to the end, and in a chunked transfer that deletion
        // tells the owner to start.
        XGetWindowProperty(display, requestor, property, 0, 10000000, True, AnyPropertyType, &type, &format, &items,
                           &remaining, &value);
        if (type == incr) {
            // Large texts come in chunks: each deletion of the property asks for the next one,
            // and an empty chunk ends the transfer. The owner's setting of the INCR property
            // itself was notified too; a notification whose property is already gone is such a
            // one, not the end.
            if (value)
                XFree(value);
            XFlush(display);
            for (;;) {
                XEvent notify;
                do {
                    // Each notification gets the full wait again, so a long transfer may take
                    // longer than m_clipboardWaitMillis as long as the owner keeps sending. On a
                    // timeout the partial text is discarded.
                    if (!waitForWindowEvent(display, requestor, PropertyNotify, notify, m_clipboardWaitMillis))
                        return {};
                } while (notify.xproperty.atom != property || notify.xproperty.state != PropertyNewValue);
                value = nullptr;
                XGetWindowProperty(display, requestor, property, 0, 10000000, True, AnyPropertyType, &type, &format,
                                   &items, &remaining, &value);
                XFlush(display);
                // format is the number of bits per item, so with 8 the size equals the item count.
                const size_t size = value ? items * static_cast<size_t>(format / 8) : 0;
                if (value) {
                    data.append(reinterpret_cast<const char*>(value), size);
                    XFree(value);
                }
                // A type of None means the property was already gone, so the loop waits on. A
                // property that exists but is empty is the end marker.
                if (type != None && size == 0)
                    break;
            }
        } else if (value) {
            data.assign(reinterpret_cast<const char*>(value), items * static_cast<size_t>(format / 8));
            XFree(value);
        }
        // Some owners send a terminating zero; the text is cut at the first one.
        const size_t end = data.find('\0');
        if (end != std::string::npos)
            data.resize(end);
        // Decides by content, not by the target that was asked for. A lone 0xE9 is not valid UTF-8
        // and is returned as the Latin-1 byte it already is, while 0xC3 0xA9 is converted to 0xE9.
        // Plain ASCII comes out the same either way.
        if (utf8::is_valid(data.begin(), data.end()))
            return stdext::utf8_to_latin1(data);
        return data;
    }
    return {};
}

// Serves another client that pastes our text: the data is written into a property on its window,
// then a SelectionNotify says where. The order matters, since the client reads the property as
// soon as it is notified.
void X11Window::handleSelectionRequest(const XEvent& event)
{
    const XSelectionRequestEvent& request = event.xselectionrequest;
    const Atom targetsAtom = atom("TARGETS");
    const Atom utf8 = atom("UTF8_STRING");
    // Older clients may leave the property unset; by convention the target's atom then names it.
    Atom property = request.property == None ? request.target : request.property;

    if (request.target == targetsAtom) {
        // Lists the formats the next branch can serve, so the two have to change together.
        const Atom offered[] = {targetsAtom, utf8, XA_STRING};
        XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 3);
    } else if (request.target == utf8 || request.target == XA_STRING) {
        std::string text;
        {
            std::lock_guard lock(m_clipboardMutex);
            // Copied under the lock, so that the lock is not held while talking to the server.
            text = request.target == utf8 ? latin1ToUtf8(m_clipboardText) : m_clipboardText;
        }
        XChangeProperty(m_display, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    } else {
        property = None; // refused
    }

    // Sent for a refusal as well, with property None. Without a reply the other client would wait
    // until its own timeout.
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = property;
    reply.xselection.time = request.time;
    XSendEvent(m_display, request.requestor, False, 0, &reply);
    XFlush(m_display);
}

// Treats a key event twice: first as a key going down or up, then, for presses, as text. The two
// use different lookups because keys ignore Shift while text depends on it.
void X11Window::handleKeyEvent(XEvent& event)
{
    // A repeating key arrives as a release directly followed by a press of the same key, stamped
    // with the same time or one later: 5000 and 5000, or 5000 and 5001. XPending is checked first
    // because XPeekEvent blocks on an empty queue.
    if (event.type == KeyRelease && XPending(m_display) > 0) {
        XEvent next;
        XPeekEvent(m_display, &next);
        if (next.type == KeyPress && next.xkey.keycode == event.xkey.keycode &&
            (next.xkey.time == event.xkey.time || next.xkey.time == event.xkey.time + 1)) {
            // The server's auto-repeat: the key stays held.
            XFilterEvent(&event, m_window);
            return;
        }
    }

    // Only a copy loses its modifiers; the text lookup below still needs the originals.
    XKeyEvent plain = event.xkey;
    plain.state &= ~static_cast<unsigned>(ShiftMask | LockMask);
    char buffer[32] = {};
    KeySym keysym = 0;
    XLookupString(&plain, buffer, sizeof(buffer), &keysym, nullptr);
    const Fw::Key key = translateKey(static_cast<int>(keysym));
    if (event.type == KeyPress)
        pressKey(key);
    else
        processKeyUp(key);

    // Runs after the key state is updated, so a key that the input method swallows for composition
    // still counts as pressed or released and only its text is held back.
    if (XFilterEvent(&event, m_window))
        return;
    // Releases produce no text, nor do presses with Control or Mod1 held, which is usually Alt.
    if (event.type != KeyPress || (event.xkey.state & (ControlMask | Mod1Mask)))
        return;

    // Static because a compose sequence spans several key presses. Only the fallback without an
    // input context uses it.
    static XComposeStatus composeStatus;
    char text[32] = {};
    KeySym textKeysym = 0;
    int length = 0;
    if (m_xic) {
        Status status;
        // One byte less than the buffer leaves the final zero in place, which the strlen below
        // depends on.
        length = XmbLookupString(m_xic, &event.xkey, text, sizeof(text) - 1, &textKeysym, &status);
    } else {
        length = XLookupString(&event.xkey, text, sizeof(text) - 1, &textKeysym, &composeStatus);
    }
    // Drops control characters; the cast keeps bytes from 0x80 up from counting as negative. A
    // text too long for the buffer ends here too: Xlib then returns the needed length but leaves
    // the buffer at zero.
    if (length <= 0 || static_cast<unsigned char>(text[0]) < 32)
        return;
    // Delete yields character 127, which the test above lets through.
    if (textKeysym == XK_Delete || textKeysym == XK_BackSpace || textKeysym == XK_Return || textKeysym == XK_Escape)
        return;
    processKeyText(std::string_view(text, std::strlen(text)));
}

void X11Window::handleButtonEvent(const XEvent& event)
{
    const bool press = event.type == ButtonPress;
    const unsigned button = event.xbutton.button;
    // The values are captured by copy because the event is gone by the time g_dispatcher runs
    // this.
    g_dispatcher.addEvent([this, press, button] {
        switch (button) {
            case Button1:
            case Button2:
            case Button3: {
                const Fw::MouseButton which = button == Button1   ? Fw::MouseButton::Left
                                              : button == Button2 ? Fw::MouseButton::Middle
                                                                  : Fw::MouseButton::Right;
                if (press)
                    processMousePress(which);
                else
                    processMouseRelease(which);
                break;
            }
            // X reports a wheel notch as a press and release of button 4 or 5. Counting only the
            // press gives one step per notch.
            case Button4:
                if (press)
                    processMouseWheel(Fw::MouseWheelDirection::Up);
                break;
            case Button5:
                if (press)
                    processMouseWheel(Fw::MouseWheelDirection::Down);
                break;
            default: break;
        }
    });
}

// Brings size, position and maximized state in line with what the server reports, whether the
// change came from us, the user or the window manager.
void X11Window::handleConfigure(const XEvent& event)
{
    const XConfigureEvent& configure = event.xconfigure;
    // A plain move leaves the size alone and so causes no resize. The flag is acted on once poll
    // has emptied the queue.
    if (configure.width != m_size.width() || configure.height != m_size.height()) {
        m_size = Size(configure.width, configure.height);
        m_resizeDue = true;
    }
    if (isVisible()) {
        // Cleared first, so a missing or unreadable state property counts as not maximized.
        m_maximized = false;
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long remaining = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(m_display, m_window, atom("_NET_WM_STATE"), 0, 1024, False, XA_ATOM, &type, &format,
                               &items, &remaining, &value) == Success &&
            value) {
            const Atom vertical = atom("_NET_WM_STATE_MAXIMIZED_VERT");
            const Atom horizontal = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
            bool hasVertical = false;
            bool hasHorizontal = false;
            // Xlib returns format 32 data as an array of long, which has the same width as Atom.
            const auto* atoms = reinterpret_cast<const Atom*>(value);
            for (unsigned long i = 0; i < items; ++i) {
                hasVertical = hasVertical || atoms[i] == vertical;
                hasHorizontal = hasHorizontal || atoms[i] == horizontal;
            }
            // Both directions are required: a window stretched only vertically still counts as
            // normal.
            m_maximized = hasVertical && hasHorizontal;
        }
        if (value)
            XFree(value);
        m_position = Point(configure.x, configure.y);
    }
    // Relies on m_maximized having just been refreshed, so the full-screen size does not replace
    // the size to restore to.
    if (!m_maximized && !m_fullscreen) {
        m_unmaximizedPos = m_position;
        m_unmaximizedSize = m_size;
    }
}

// Handles what is queued and returns without waiting for more. It has to be called regularly:
// input, close requests and other clients' pastes are served only from here.
void X11Window::poll()
{
    // Several size changes in one call only set this flag, so fireResize runs once, with the final
    // size.
    m_resizeDue = false;
    if (!m_display)
        return;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);

        // Key events skip the filter below because handleKeyEvent calls it itself; filtering them
        // twice would feed the input method each key twice.
        if (event.type == KeyPress || event.type == KeyRelease) {
            handleKeyEvent(event);
            continue;
        }
        if (XFilterEvent(&event, m_window))
            continue;

        switch (event.type) {
            case ButtonPress:
            case ButtonRelease: handleButtonEvent(event); break;
            case MotionNotify: processMouseMove(event.xmotion.x, event.xmotion.y); break;
            case FocusIn:
                m_focused = true;
                // Key events go to whichever window has the focus, so a release may have been
                // missed while it was elsewhere. Clearing on both gain and loss keeps keys from
                // sticking.
                releaseAllKeys();
                break;
            case FocusOut:
                m_focused = false;
                releaseAllKeys();
                break;
            case UnmapNotify:
                m_visible = false;
                releaseAllKeys();
                break;
            case MapNotify:
                m_visible = true;
                // Reports the size when the window appears, even if it has not changed.
                m_resizeDue = true;
                break;
            case ConfigureNotify: handleConfigure(event); break;
            case SelectionRequest: handleSelectionRequest(event); break;
            case ClientMessage:
                // The first data value names the protocol. fireClose only passes the request on;
                // the window stays until terminate.
                if (static_cast<unsigned long>(event.xclient.data.l[0]) == m_wmDelete)
                    fireClose();
                break;
            case DestroyNotify:
                // A window destroyed by another client is closed as by its close button.
                if (event.xdestroywindow.window == m_window && !m_windowDestroyed) {
                    // Keeps a repeated notification from closing twice and stops swapBuffers and
                    // terminate from using the dead window id.
                    m_windowDestroyed = true;
                    m_visible = false;
                    releaseAllKeys();
                    fireClose();
                }
                break;
            default: break;
        }
    }
    if (m_resizeDue)
        fireResize();
    // Runs on each call while the display is open, with or without new events, and after the queue
    // is drained, so a key released in this round is no longer repeated.
    repeatHeldKeys();
}
