#include "engine/app/GraphicalApplication.h"

#include "engine/app/GarbageCollection.h"
#include "engine/core/Clock.h"
#include "engine/core/Color.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Globals.h"
#include "engine/core/InputEvent.h"
#include "engine/core/Logger.h"
#include "engine/core/PlatformWindow.h"
#include "engine/core/ThreadId.h"
#include "engine/core/WorkerPool.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FontManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/ParticleManager.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/ShaderManager.h"
#include "engine/graphics/TextureManager.h"
#include "engine/graphics/WindowImages.h"
#include "engine/resources/Mouse.h"
#include "engine/script/LuaEvents.h"
#include "engine/script/LuaInterface.h"
#include "engine/sound/SoundManager.h"
#include "engine/ui/HtmlManager.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UIWidget.h"

#include <GL/glew.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <utility>
#include <vector>

GraphicalApplication g_app;

namespace {

// The pass of either loop while the window is hidden; a signal does not cut it short.
void idlePass()
{
    timespec remaining{0, 10'000'000};
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}

constexpr const char* DefaultScreenshotName = "screenshot.png";

// `size` within the largest texture side the device reports (no bound before it is known).
Size drawableSize(const Size& size)
{
    const int limit = g_graphics.getMaxTextureSize();
    if (limit <= 0)
        return size;
    return Size(std::min(size.width(), limit), std::min(size.height(), limit));
}

} // namespace

void GraphicalApplication::init(std::vector<std::string>& args, ApplicationContext* context)
{
    Application::init(args, context);
    if (const auto* graphical = dynamic_cast<const GraphicalApplicationContext*>(context))
        m_drawEvents = graphical->getDrawEvents();

    // The window reads its icon and cursor images through the graphics layer's image loader.
    windowimages::installLoader();
    // Window managers group the window by the compact name, its class capitalised ("app", "App").
    std::string className = getCompactName();
    if (!className.empty())
        className[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(className[0])));
    g_window.setWindowClass(getCompactName(), className);
    g_window.init();
    g_window.hide();
    g_window.setTitleBarColor(Color::black);

    g_window.setResizeHandler([this](const Size& size) {
        if (!m_running) {
            resize(size);
            return;
        }
        g_dispatcher.addEvent([this, size] { resize(size); });
    });
    g_window.setInputHandler([this](const InputEvent& event) {
        if (!m_running) {
            handleInputEvent(event);
            return;
        }
        g_dispatcher.addEvent([this, event] { handleInputEvent(event); });
    });
    g_window.setCloseHandler([this] { g_dispatcher.addEvent([this] { close(); }); });

    // The UI root exists before the first resize gives it the window's size.
    g_ui.init();

    // The map atlas takes the largest texture side; QUILLMAR_MAX_TEXTURE_SIZE lets a user cap that
    // side, for instance to keep a software renderer's layers small.
    if (const char* cap = std::getenv("QUILLMAR_MAX_TEXTURE_SIZE")) {
        const int side = std::atoi(cap);
        if (side > 0)
            g_graphics.setMaxTextureSize(side);
    }
    // OpenGL through GLEW, then the painter and its programs.
    g_graphics.init();
    g_textures.createEmptyTexture();
    // A context without a sprite size keeps the draw pools' own.
    if (const auto* graphical = dynamic_cast<const GraphicalApplicationContext*>(context);
        graphical && graphical->getSpriteSize() != 0)
        g_drawPool.setSpriteSize(graphical->getSpriteSize());
    // The draw pools with their frame buffers and the two atlases (map, foreground).
    g_drawPool.init();

    resize(g_window.getSize());

    // A failure here is logged by the sound layer; the program goes on without sound.
    g_sounds.init();

    m_logicFrameCounter.resetLastFrame();
    m_frameCounter.resetLastFrame();
}

void GraphicalApplication::handleInputEvent(const InputEvent& event)
{
    m_onInputEvent = true;
    g_ui.inputEvent(event);
    for (const PlatformWindow::OnInputEventCallback& listener : g_window.getInputListeners())
        listener(event);
    m_onInputEvent = false;
}

void GraphicalApplication::close()
{
    m_onInputEvent = true;
    Application::close();
    m_onInputEvent = false;
}

void GraphicalApplication::resize(const Size& windowSize)
{
    // Nothing is drawn beyond the largest side the device can draw: a larger window gets a viewport,
    // a root widget and frame buffers of that side.
    const Size size = drawableSize(windowSize);
    m_onInputEvent = true;
    g_graphics.setViewportSize(size);
    const float density = g_window.getDisplayDensity();
    const Size scaledSize = drawableSize(Size(int(std::min(float(size.width()) / density, float(INT32_MAX / 2))),
                                              int(std::min(float(size.height()) / density, float(INT32_MAX / 2)))));
    if (const UIWidgetPtr& root = g_ui.getRootWidget())
        root->setRect(Rect(root->getPosition(), scaledSize));
    m_onInputEvent = false;

    g_mainDispatcher.addEvent([scaled = scaledSize] {
        DrawPool* foreground = g_drawPool.get(DrawPoolType::Foreground);
        if (!foreground)
            return;
        if (!foreground->getFrameBuffer()) {
            auto frameBuffer = std::make_shared<FrameBuffer>();
            frameBuffer->setAutoResetState(true);
            foreground->setFrameBuffer(std::move(frameBuffer));
        }
        if (scaled.width() < 0 || scaled.height() < 0)
            return;
        if (foreground->getFrameBuffer()->resize(scaled)) {
            foreground->getFrameBuffer()->prepare(Rect(), Rect(), Color::alpha);
            g_drawPool.repaint(DrawPoolType::Foreground);
        }
    });
}

void GraphicalApplication::setHUDScale(float scale)
{
    if (!(scale > 0)) {
        g_logger.error("Unable to set the HUD scale to {}: it must be above 0", scale);
        return;
    }
    if (scale != g_window.getDisplayDensity())
        g_window.changeDisplayDensity(scale);
    resize(g_graphics.getViewportSize());
}

bool GraphicalApplication::isScaled() const
{
    return g_window.getDisplayDensity() != 1.0f;
}

void GraphicalApplication::setLoadingAsyncTexture(bool on)
{
    if (!m_drawEvents) {
        m_loadingAsyncTexture = on;
        return;
    }
    m_loadingAsyncTexture = on || m_drawEvents->isUsingProtobuf();
    m_drawEvents->onLoadingAsyncTextureChanged(m_loadingAsyncTexture);
}

void GraphicalApplication::deinit()
{
    g_window.hide();
    Application::deinit();
}

void GraphicalApplication::terminate()
{
    g_particles.terminate();
    // The HTML documents go before the UI tree that holds their widgets; their widgets go with it.
    g_html.terminate();
    g_ui.terminate();
    Application::terminate();
    g_sounds.terminate();
    g_logger.info("Sound closed");
    // The names of the mouse cursors go before the window frees the cursors themselves.
    g_mouse.clearCursors();
    g_logger.info("Mouse cursors released");
    g_drawPool.terminate();
    g_shaders.clear();
    g_logger.info("Draw pools released");
    g_painter.reset();
    g_logger.info("Painter released");
    g_fonts.clearFonts();
    g_textures.terminate();
    g_logger.info("Textures released");
    // Graphics objects released from now on post no GL work.
    g_graphics.terminate();
    g_window.terminate();
    g_logger.info("Window closed");
}

void GraphicalApplication::mainPoll()
{
    g_clock.update();
    g_mainDispatcher.poll();
    g_window.poll();
    g_textures.poll();
}

void GraphicalApplication::poll()
{
    GarbageCollection::poll();
    Application::poll();
    g_sounds.poll();
    g_particles.poll();
    g_textDispatcher.poll();
}

void GraphicalApplication::prepareFrame(ApplicationDrawEvents* events)
{
    if (events && events->canDraw(DrawPoolType::Map)) {
        events->preLoad();
        std::vector<PoolResult<void>> jobs;
        for (const DrawPoolType type : {DrawPoolType::Light, DrawPoolType::Foreground, DrawPoolType::ForegroundMap})
            if (events->canDraw(type))
                jobs.push_back(g_asyncDispatcher.submit([events, type] { events->draw(type); }));
        events->draw(DrawPoolType::Map);
        // A job that failed is reported by its handle here; the frame goes on with what the pool
        // holds.
        for (const PoolResult<void>& job : jobs)
            job.wait();
    } else if (!events || events->canDraw(DrawPoolType::Foreground)) {
        g_ui.render(DrawPoolType::Foreground);
    }
}

void GraphicalApplication::logicLoop()
{
    g_eventThreadId = static_cast<int16_t>(stdext::getThreadId());
    g_luaThreadId = static_cast<int16_t>(stdext::getThreadId());
    while (!m_stopping) {
        poll();
        if (!g_window.isVisible()) {
            idlePass();
            continue;
        }
        prepareFrame(m_drawEvents.get());
        m_logicFrameCounter.update();
    }
}

void GraphicalApplication::run()
{
    mainPoll();
    poll();
    g_window.show();
    mainPoll();
    poll();

    g_lua.callGlobalField("g_app", "onRun");

    const PoolResult<void> logic = g_asyncDispatcher.submit([this] { logicLoop(); });

    m_running = true;
    // A logic task that ended by an exception leaves nothing to poll g_dispatcher, so no close
    // could ever arrive: the render loop ends with it.
    while (!m_stopping && !logic.isReady()) {
        mainPoll();
        if (!g_window.isVisible()) {
            idlePass();
            continue;
        }
        g_drawPool.draw();
        g_window.swapBuffers();
        if (m_frameCounter.update()) {
            const bool limited = g_window.isVerticalSyncEnabled() || getMaxFps() != 0 || getTargetFps() != 0;
            m_logicFrameCounter.setTargetFps(limited ? 500 : 0);
            const uint16_t fps = m_frameCounter.getFps();
            g_dispatcher.addEvent([fps] { g_lua.callGlobalField("g_app", "onFps", fps); });
        }
    }

    // A failure of the logic task is logged by its handle. The application then stops as after a
    // close: the tear-down runs and the process exits with -1.
    if (!logic.wait()) {
        g_logger.error("The logic loop stopped by an exception; the application closes");
        m_exitCode = -1;
        m_stopping = true;
    }
    g_luaThreadId = -1;
    m_running = false;
    m_stopping = false;
    g_eventThreadId = -1;
}

void GraphicalApplication::doScreenshot(std::string file)
{
    if (file.empty())
        file = DefaultScreenshotName;
    g_mainDispatcher.addEvent([file = std::move(file)] {
        // The window may have changed size since the logic thread last handled a resize: the read
        // takes the drawable as the server has it now, so it never reaches outside it.
        const Size size = g_window.getDrawableSize();
        if (size.width() <= 0 || size.height() <= 0)
            return;
        auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(size.width()) * size_t(size.height()) * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
        g_asyncDispatcher.detach([size, pixels, file] {
            try {
                Image image(size, 4, pixels->data());
                image.makeScreenshot();
                image.savePNG(file);
            } catch (const std::exception& e) {
                g_logger.error(std::string("Can't do screenshot: ") + e.what());
            }
        });
    });
}

void GraphicalApplication::doMapScreenshot(std::string file)
{
    if (m_drawEvents)
        m_drawEvents->doMapScreenshot(file);
}
