// The processor time of one presented frame of a still game view: the 15 x 11 view (18 x 14 squares
// drawn) over 8 floors with 200 creatures (names and health bars) and torches in the dark, nothing
// moving. A client frame is the logic loop's turn (its dispatchers, then the frame step with the
// LIGHT, FOREGROUND and FOREGROUND_MAP jobs on the worker pool while this thread prepares MAP
// through the game map widget) and the render loop's turn (the main dispatcher, the window's
// events, the draw of every pool, the buffer swap), with the clock 16 ms further each frame. The
// floor is a bare GLX program in the same process: a window of the same size and configuration, one
// texture of the map's size uploaded once, and per frame a clear, that texture drawn over the map's
// rectangle and the swap. Both end each frame with glFinish and are timed by the process's clock,
// so the pool threads and the renderer's threads count. Counters: microseconds of both, "ratio" =
// client over floor, the same without the software renderer's threads, and per client frame the
// MAP pool's preparations and renders and the allocations.
#include "bench/AllocationCounter.h"
#include "bench/BenchAssets.h"
#include "bench/BenchGraphics.h"
#include "bench/BenchMapScene.h"
#include "bench/BenchScripts.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Globals.h"
#include "engine/core/PlatformWindow.h"
#include "engine/core/ThreadId.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UIWidget.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/LightView.h"
#include "game/map/Map.h"
#include "game/map/MapView.h"
#include "game/map/Tile.h"
#include "game/ui/UIMap.h"
#include "game/world/Item.h"
#include "game/world/Monster.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

const Position Camera(1000, 1000, 7);
constexpr int Creatures = 200;
constexpr int64_t FrameMicros = 16'000;
// Frames timed per iteration on each side, taking turns block by block.
constexpr int BlockFrames = 16;
constexpr int WarmFrames = 8;
// Ids no other benchmark's creatures take.
constexpr uint32_t FirstCreatureId = 0x4F000001;


double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The processor time of the software renderer's own threads (named "llvmpipe-N"), which fill the
// pixels a hardware device would: the part of a frame's time that grows with the area drawn.
double rendererCpuSeconds()
{
    double seconds = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name.rfind("llvmpipe-", 0) != 0)
            continue;
        std::ifstream schedstat(task.path() / "schedstat");
        uint64_t nanoseconds = 0;
        if (schedstat >> nanoseconds)
            seconds += double(nanoseconds) * 1e-9;
    }
    return seconds;
}

// Process and renderer time spent in `work`.
struct CpuSpent
{
    double process = 0;
    double renderer = 0;
};
template<class Work> CpuSpent cpuOf(const Work& work)
{
    const double renderer = rendererCpuSeconds();
    const double begin = processCpuSeconds();
    work();
    const double process = processCpuSeconds() - begin;
    return {process, rendererCpuSeconds() - renderer};
}


// The game's draw interface as the client's own answers it for a game that is online, with the
// game map widget `map`: the same pools prepared on the same conditions.
class StillFrameEvents final : public ApplicationDrawEvents
{
public:
    explicit StillFrameEvents(UIMap& map) : m_map(map) {}

    void preLoad() override
    {
        const float density = g_window.getDisplayDensity();
        const Point mouse = g_window.getMousePosition();
        m_map.getMapView()->preLoad(m_map.getScaledMapRect(),
                                    Point(int(float(mouse.x) * density), int(float(mouse.y) * density)));
    }
    void draw(DrawPoolType type) override
    {
        if (type == DrawPoolType::Foreground)
            g_ui.render(DrawPoolType::Foreground);
        else
            m_map.draw(type);
    }
    bool canDraw(DrawPoolType type) const override
    {
        const auto wants = [](DrawPoolType pool) { return g_drawPool.get(pool)->wantsPreparation(); };
        switch (type) {
        case DrawPoolType::Map:
            return true;
        case DrawPoolType::CreatureInformation:
        case DrawPoolType::ForegroundMap:
        case DrawPoolType::Foreground:
            return wants(type);
        case DrawPoolType::Light: {
            const MapViewPtr& view = m_map.getMapView();
            return view->isDrawingLights() && view->getLightView() && view->getLightView()->isDark();
        }
        default:
            return false;
        }
    }
    bool isLoadingAsyncTexture() override { return false; }
    bool isUsingProtobuf() override { return false; }
    void onLoadingAsyncTextureChanged(bool) override {}
    void doMapScreenshot(std::string) override {}

private:
    UIMap& m_map;
};

struct Scene
{
    testing_support::TempDir dir;
    std::shared_ptr<UIMap> map;
    std::vector<CreaturePtr> creatures;
};

// The script classes of the map's objects, once per script state.
void registerClasses()
{
    static unsigned registeredState = 0;
    if (!benchscripts::firstInState(registeredState))
        return;
    benchmapscene::registerClasses();
    g_lua.registerClass<UIWidget>();
    g_lua.registerClass<UIMap, UIWidget>();
}

// Floor 7 has ground everywhere and a torch on every ninth square; floors 0 to 6 have a ground on
// every fourth square, none within three squares of the camera's line of sight, so all 8 floors
// are seen; the creatures stand on floor 7.
bool buildScene(Scene& scene)
{
    benchmapscene::writeFiles(scene.dir, "still");
    benchassets::mount(scene.dir);
    // The game setup and the fonts have fixed names: this scene's go before any other benchmark's.
    g_resources.removeSearchPath(scene.dir.path().string());
    g_resources.addSearchPath(scene.dir.path().string(), true);
    benchassets::useCatalogue(benchassets::legacyProfile());
    if (!g_things.loadDat("/still/things") || !g_sprites.loadSpr("/still/things"))
        return false;
    if (!benchmapscene::loadFonts())
        return false;
    registerClasses();

    // The clock only moves forward, as the client's does: a pool last published at a later time
    // (by a benchmark that drove the clock further and then back) would wait that long to publish.
    int64_t behind = 0;
    for (DrawPoolType type : {DrawPoolType::Map, DrawPoolType::CreatureInformation, DrawPoolType::Light,
                              DrawPoolType::ForegroundMap, DrawPoolType::Foreground})
        behind = std::max(behind, -g_drawPool.get(type)->refreshElapsed());
    g_clock.setMicros(g_clock.micros() + (behind + 1000) * 1000);

    g_map.init();
    g_map.setCentralPosition(Camera);
    benchmapscene::fillFloors(Camera);
    Outfit look;
    look.setCategory(ThingCategory::Creature);
    look.setType(1);
    for (int i = 0; scene.creatures.size() < size_t(Creatures); ++i) {
        const int column = (i * 7) % 18, row = (i * 7 / 18 + i) % 14;
        const Position position(Camera.x - 8 + column, Camera.y - 6 + row, 7);
        if (i > 10'000)
            return false;
        if (!g_map.getTile(position) || !g_map.getTile(position)->getCreatures().empty())
            continue;
        const auto creature = std::make_shared<Monster>();
        creature->setId(FirstCreatureId + uint32_t(i));
        creature->setName("Creature " + std::to_string(i));
        creature->setHealthPercent(uint8_t(10 + i % 90));
        creature->setOutfit(look, false);
        g_map.addThing(creature, position, -1);
        g_map.addCreature(creature);
        scene.creatures.push_back(creature);
        if (g_map.getCreatureById(creature->getId()) != creature)
            return false;
    }
    // The night: the LIGHT pool draws the torches' light map.
    g_map.setLight(Light(40, 215));

    scene.map = std::make_shared<UIMap>();
    scene.map->setRect(Rect(0, 0, 482, 354));
    scene.map->setCameraPosition(Camera);
    g_map.setGameMap(scene.map, scene.map->getMapView());
    g_dispatcher.poll();
    g_textDispatcher.poll();
    g_mainDispatcher.poll();
    return scene.map->getScaledMapRect().isValid();
}

// Everything the scene put on the map goes, and the events it left run.
void tearDown(Scene& scene)
{
    g_map.setGameMap(nullptr, nullptr);
    scene.map.reset();
    for (const CreaturePtr& creature : scene.creatures)
        g_map.removeCreatureById(creature->getId());
    scene.creatures.clear();
    g_map.clean();
    g_map.setLight(Light());
    g_map.setCentralPosition(Position());
    g_clock.setMicros(g_clock.micros() + 1'000'000);
    g_dispatcher.poll();
    g_textDispatcher.poll();
    g_mainDispatcher.poll();
    g_resources.removeSearchPath(scene.dir.path().string());
}

// One frame of the client: the logic loop's turn, then the render loop's.
void clientFrame(StillFrameEvents& events)
{
    g_clock.setMicros(g_clock.micros() + FrameMicros);
    g_dispatcher.poll();
    g_textDispatcher.poll();
    GraphicalApplication::prepareFrame(&events);
    g_mainDispatcher.poll();
    g_window.poll();
    g_drawPool.draw();
    g_window.swapBuffers();
    glFinish();
}

// The bare program: its own connection, window and context, the texture uploaded once.
class GlxFloor
{
public:
    GlxFloor(const Size& windowSize, const Rect& quad) : m_quad(quad), m_size(windowSize)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        const int wanted[] = {GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                              GLX_ALPHA_SIZE,   8,    None};
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(m_display, DefaultScreen(m_display), wanted, &count);
        if (!configs || count == 0)
            return;
        XVisualInfo* visual = glXGetVisualFromFBConfig(m_display, configs[0]);
        XFree(configs);
        if (!visual)
            return;
        m_context = glXCreateContext(m_display, visual, nullptr, True);
        const ::Window root = RootWindow(m_display, visual->screen);
        XSetWindowAttributes attributes{};
        attributes.colormap = XCreateColormap(m_display, root, visual->visual, AllocNone);
        m_colormap = attributes.colormap;
        m_window = XCreateWindow(m_display, root, 0, 0, unsigned(windowSize.width()), unsigned(windowSize.height()), 0,
                                 visual->depth, InputOutput, visual->visual, CWBorderPixel | CWColormap, &attributes);
        XFree(visual);
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    ~GlxFloor()
    {
        if (!m_display)
            return;
        if (m_context) {
            enter();
            glDeleteTextures(1, &m_texture);
            leave();
            glXDestroyContext(m_display, m_context);
        }
        if (m_window)
            XDestroyWindow(m_display, m_window);
        if (m_colormap)
            XFreeColormap(m_display, m_colormap);
        XCloseDisplay(m_display);
    }
    GlxFloor(const GlxFloor&) = delete;
    GlxFloor& operator=(const GlxFloor&) = delete;

    bool ready() const { return m_context && m_window; }

    // Makes the floor's context current, keeping the client's to give back.
    void enter()
    {
        m_clientDisplay = glXGetCurrentDisplay();
        m_clientDrawable = glXGetCurrentDrawable();
        m_clientContext = glXGetCurrentContext();
        glXMakeCurrent(m_display, m_window, m_context);
        if (m_texture == 0)
            upload();
    }
    void leave()
    {
        if (m_clientDisplay)
            glXMakeCurrent(m_clientDisplay, m_clientDrawable, m_clientContext);
        else
            glXMakeCurrent(m_display, None, nullptr);
    }

    void frame()
    {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
        glClear(GL_COLOR_BUFFER_BIT);
        glBegin(GL_QUADS);
        const auto x = [this](int px) { return 2.0f * float(px) / float(m_size.width()) - 1.0f; };
        const auto y = [this](int py) { return 1.0f - 2.0f * float(py) / float(m_size.height()); };
        glTexCoord2f(0, 0);
        glVertex2f(x(m_quad.x1), y(m_quad.y1));
        glTexCoord2f(1, 0);
        glVertex2f(x(m_quad.x2 + 1), y(m_quad.y1));
        glTexCoord2f(1, 1);
        glVertex2f(x(m_quad.x2 + 1), y(m_quad.y2 + 1));
        glTexCoord2f(0, 1);
        glVertex2f(x(m_quad.x1), y(m_quad.y2 + 1));
        glEnd();
        glXSwapBuffers(m_display, m_window);
        glFinish();
    }

private:
    void upload()
    {
        std::vector<uint8_t> pixels(size_t(m_quad.width()) * size_t(m_quad.height()) * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 7 / 4);
        glViewport(0, 0, m_size.width(), m_size.height());
        glClearColor(0, 0, 0, 1);
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_quad.width(), m_quad.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
        glEnable(GL_TEXTURE_2D);
    }

    Rect m_quad;
    Size m_size;
    Display* m_display = nullptr;
    GLXContext m_context = nullptr;
    ::Window m_window = 0;
    Colormap m_colormap = 0;
    GLuint m_texture = 0;
    Display* m_clientDisplay = nullptr;
    GLXDrawable m_clientDrawable = 0;
    GLXContext m_clientContext = nullptr;
};

void StillGameViewFrameBesideBareGlxQuad(benchmark::State& state)
{
    const Size windowSize = g_window.getSize();
    if (!benchgraphics::openDrawPools(windowSize)) {
        state.SkipWithError("needs an X display");
        return;
    }
    g_window.show();
    g_window.poll();
    Scene scene;
    const int16_t eventThread = g_eventThreadId, luaThread = g_luaThreadId;
    g_eventThreadId = int16_t(stdext::getThreadId());
    g_luaThreadId = int16_t(stdext::getThreadId());
    const auto finish = [&] {
        tearDown(scene);
        g_eventThreadId = eventThread;
        g_luaThreadId = luaThread;
        g_window.hide();
        g_window.poll();
    };
    if (!buildScene(scene)) {
        finish();
        state.SkipWithError("the generated files did not load");
        return;
    }
    StillFrameEvents events(*scene.map);
    for (int i = 0; i < WarmFrames; ++i)
        clientFrame(events);
    // The picture is the whole scene: the map and its light, the names and the health bars.
    if (g_drawPool.get(DrawPoolType::Map)->getRenderCount() == 0 ||
        g_drawPool.get(DrawPoolType::Light)->getDrawnObjects().empty() ||
        g_drawPool.get(DrawPoolType::CreatureInformation)->getDrawnObjects().empty()) {
        finish();
        state.SkipWithError("the scene did not draw whole");
        return;
    }
    const MapView& view = *scene.map->getMapView();
    GlxFloor floor(windowSize, view.getRect());
    if (!floor.ready()) {
        finish();
        state.SkipWithError("the bare GLX window did not open");
        return;
    }
    floor.enter();
    for (int i = 0; i < WarmFrames; ++i)
        floor.frame();
    floor.leave();

    CpuSpent client, bare;
    uint64_t allocations = 0;
    const uint64_t mapRenders = g_drawPool.get(DrawPoolType::Map)->getRenderCount();
    const uint64_t mapPreparations = g_drawPool.get(DrawPoolType::Map)->getPreparationCount();
    for (auto _ : state) {
        CpuSpent spent = cpuOf([&] {
            const AllocationCounter counter;
            for (int i = 0; i < BlockFrames; ++i)
                clientFrame(events);
            allocations += counter.allocations();
        });
        client.process += spent.process;
        client.renderer += spent.renderer;
        state.SetIterationTime(spent.process);
        floor.enter();
        spent = cpuOf([&] {
            for (int i = 0; i < BlockFrames; ++i)
                floor.frame();
        });
        floor.leave();
        bare.process += spent.process;
        bare.renderer += spent.renderer;
    }
    const double frames = double(state.iterations()) * BlockFrames;
    state.counters["client_us"] = client.process * 1e6 / frames;
    state.counters["floor_us"] = bare.process * 1e6 / frames;
    state.counters["ratio"] = client.process / bare.process;
    // Without the renderer's threads: what the program itself and the driver's own thread spend.
    state.counters["client_own_us"] = (client.process - client.renderer) * 1e6 / frames;
    state.counters["floor_own_us"] = (bare.process - bare.renderer) * 1e6 / frames;
    state.counters["ratio_own"] = (client.process - client.renderer) / (bare.process - bare.renderer);
    state.counters["map_renders"] = double(g_drawPool.get(DrawPoolType::Map)->getRenderCount() - mapRenders) / frames;
    state.counters["map_preparations"] =
        double(g_drawPool.get(DrawPoolType::Map)->getPreparationCount() - mapPreparations) / frames;
    state.counters["allocations"] = double(allocations) / frames;
    finish();
}
BENCHMARK(StillGameViewFrameBesideBareGlxQuad)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
