#pragma once

#include "engine/app/GraphicalApplication.h"
#include "engine/core/declarations.h"
#include "engine/graphics/declarations.h"
#include "engine/ui/declarations.h"
#include "game/map/declarations.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class GameMapWidget;

// The game's face towards the application, g_client: the draw hooks the logic loop calls each
// iteration (which pools to prepare and their preparation through the game map widget, the
// "gameMapPanel" of the interface), the asset format questions, map screenshots and the opacities
// of effects and missiles. preLoad, draw(Map) and the script calls run on the logic thread, the
// other preparations on pool jobs meanwhile. A static global; the entry point hands it to the
// application without giving it away and releases its widget at shut-down. The script
// registration publishes the game API to the script state once at start-up.
class Client : public ApplicationDrawEvents
{
public:
    static constexpr std::string_view MapPanelId = "gameMapPanel";
    static constexpr std::string_view DefaultMapScreenshotName = "screenshot_map.png";
    static constexpr std::string_view NotPlainFileName = "Can't do map screenshot: '{}' is not a plain file name";

    Client() = default;
    virtual ~Client() = default;

    static void registerLuaFunctions();

    void preLoad() override;
    void draw(DrawPoolType pool) override;
    bool canDraw(DrawPoolType pool) const override;
    bool isLoadingAsyncTexture() override;
    bool isUsingProtobuf() override;
    void onLoadingAsyncTextureChanged(bool loadingAsync) override;
    // A plain file name of the write directory (empty: "screenshot_map.png"); nothing without a
    // game map widget.
    void doMapScreenshot(std::string file) override;

    // The opacities the map keeps for the effects and missiles it draws.
    void setEffectAlpha(float alpha);
    float getEffectAlpha() const;
    void setMissileAlpha(float alpha);
    float getMissileAlpha() const;

    // The cached game map widget and its map view, without a look-up; none while no widget is
    // cached. The map is told of every change (g_map.getGameMapWidget). Any thread.
    UIWidgetPtr getMapWidget() const;
    MapViewPtr getMapView() const;
    // Forgets the widget (shut-down, before the interface goes; logic thread or after the loops).
    void releaseMapWidget();
    // A step run on the logic thread at the start of every preLoad, before the pool jobs start:
    // widgets that share world objects with the map bring them up to date there, so that the
    // interface job only reads them. Logic thread.
    void addPreLoadStep(std::function<void()> step) { m_preLoadSteps.push_back(std::move(step)); }

private:
    struct CachedWidget
    {
        UIWidgetPtr widget;
        GameMapWidget* map = nullptr;
    };

    // The cache without a destroyed widget (the look-up under the root only for the map pool).
    CachedWidget validMapWidget(bool lookUp);
    void dropMapWidget();
    // Under m_mutex: replaces the cache and tells the map.
    void setCache(CachedWidget widget);

    mutable std::mutex m_mutex;
    CachedWidget m_cache;
    // The copy preLoad takes before the pool jobs of an iteration start; the jobs draw with it
    // while draw(Map) may replace the cache.
    CachedWidget m_frame;
    std::vector<std::function<void()>> m_preLoadSteps;
};

extern Client g_client;
