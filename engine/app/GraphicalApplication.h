#pragma once

#include "engine/app/AdaptativeFrameCounter.h"
#include "engine/app/Application.h"
#include "engine/core/Size.h"
#include "engine/graphics/declarations.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

struct InputEvent;

// The game's draw interface, implemented by the game client: the logic loop asks it which pools
// to prepare and has it fill them (the map on the logic thread, the others as pool jobs).
class ApplicationDrawEvents
{
public:
    virtual void preLoad() = 0;
    virtual void draw(DrawPoolType type) = 0;
    virtual bool canDraw(DrawPoolType type) const = 0;
    virtual bool isLoadingAsyncTexture() = 0;
    virtual bool isUsingProtobuf() = 0;
    virtual void onLoadingAsyncTextureChanged(bool loadingAsync) = 0;
    virtual void doMapScreenshot(std::string file) = 0;

protected:
    ~ApplicationDrawEvents() = default;
};

// What the entry point hands the graphical application: the game's sprite size (0 keeps the draw
// pools' own) and its draw interface. Owned by the application from init on.
class GraphicalApplicationContext : public ApplicationContext
{
public:
    GraphicalApplicationContext(uint8_t spriteSize, std::shared_ptr<ApplicationDrawEvents> drawEvents) :
        m_spriteSize(spriteSize), m_drawEvents(std::move(drawEvents))
    {}

    uint8_t getSpriteSize() const { return m_spriteSize; }
    const std::shared_ptr<ApplicationDrawEvents>& getDrawEvents() const { return m_drawEvents; }

private:
    uint8_t m_spriteSize;
    std::shared_ptr<ApplicationDrawEvents> m_drawEvents;
};

// The program's application, g_app: the framework base plus the window, graphics, user interface
// and sound around it, and the two loops. Built by static initialisation; init, run, deinit and
// terminate run on the main thread. run draws on the main thread and runs the logic loop (poll,
// pool preparation) as one task on the worker pool; scripts run on that logic thread meanwhile.
class GraphicalApplication : public Application
{
public:
    void init(std::vector<std::string>& args, ApplicationContext* context) override;
    void deinit() override;
    void terminate() override;
    void run() override;
    void poll() override;
    void close() override;

    // One main-thread poll: the clock, g_mainDispatcher, the window and the animated textures.
    void mainPoll();

    void resize(const Size& size);
    void setHUDScale(float scale);
    bool isScaled() const;
    void setLoadingAsyncTexture(bool on);

    // Any thread: the window is read back on the main thread, the file encoded on the worker pool.
    void doScreenshot(std::string file);
    void doMapScreenshot(std::string file);

    bool isOnInputEvent() const { return m_onInputEvent; }
    void optimize(bool optimize) { m_optimize = optimize; }
    bool isOptimized() const { return m_optimize; }
    void forceEffectOptimization(bool force) { m_forceEffectOptimization = force; }
    bool isForcingEffectOptimization() const { return m_forceEffectOptimization; }
    void setDrawEffectOnTop(bool onTop) { m_drawEffectOnTop = onTop; }
    bool isDrawingEffectsOnTop() const { return m_drawEffectOnTop; }
    void setDrawTexts(bool draw) { m_drawTexts = draw; }
    bool isDrawingTexts() const { return m_drawTexts; }
    bool isLoadingAsyncTexture() const { return m_loadingAsyncTexture; }
    // Whether thing-type textures are built on the worker pool: the stored setting, or the draw
    // interface's answer at the call (the game's follows the assets in use). Any thread.
    bool isBuildingTexturesAsync() const
    {
        return m_loadingAsyncTexture || (m_drawEvents && m_drawEvents->isLoadingAsyncTexture());
    }
    // The draw interface, which init takes from the context; tests give one of their own before
    // anything draws.
    void setDrawEvents(std::shared_ptr<ApplicationDrawEvents> drawEvents) { m_drawEvents = std::move(drawEvents); }
    void setCreatureInformationScale(float scale) { m_creatureInformationScale = scale; }
    float getCreatureInformationScale() const { return m_creatureInformationScale; }
    void setAnimatedTextScale(float scale) { m_animatedTextScale = scale; }
    float getAnimatedTextScale() const { return m_animatedTextScale; }
    void setStaticTextScale(float scale) { m_staticTextScale = scale; }
    float getStaticTextScale() const { return m_staticTextScale; }
    bool isEncrypted() const { return false; }

    uint16_t getFps() const { return m_frameCounter.getFps(); }
    uint16_t getMaxFps() const { return m_frameCounter.getMaxFps(); }
    uint16_t getTargetFps() const { return m_frameCounter.getTargetFps(); }
    void setMaxFps(uint16_t maxFps) { m_frameCounter.setMaxFps(maxFps); }
    void setTargetFps(uint16_t targetFps) { m_frameCounter.setTargetFps(targetFps); }
    void resetTargetFps() { m_frameCounter.resetTargetFps(); }

    // The process exit status once run has returned: -1 when the logic loop ended by an
    // exception, else 0.
    int getExitCode() const { return m_exitCode; }

    // One logic iteration's pool preparation with `events` as draw hooks (none: the interface
    // only): while the map is drawn, preLoad, then the LIGHT, FOREGROUND and FOREGROUND_MAP jobs on
    // the worker pool beside MAP on the calling thread, which waits for them. The logic thread's.
    static void prepareFrame(ApplicationDrawEvents* events);

private:
    void logicLoop();
    void handleInputEvent(const InputEvent& event);

    std::atomic<bool> m_onInputEvent{false};
    bool m_optimize = true;
    bool m_forceEffectOptimization = true;
    bool m_drawEffectOnTop = false;
    bool m_drawTexts = true;
    bool m_loadingAsyncTexture = false;
    float m_creatureInformationScale = 1.0f;
    float m_animatedTextScale = 1.0f;
    float m_staticTextScale = 1.0f;
    AdaptativeFrameCounter m_logicFrameCounter;
    AdaptativeFrameCounter m_frameCounter;
    std::shared_ptr<ApplicationDrawEvents> m_drawEvents;
    int m_exitCode = 0;
};

extern GraphicalApplication g_app;
