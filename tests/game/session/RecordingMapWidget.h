#pragma once

#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "tests/engine/graphics/DrawPoolManagerTestPeer.h"
#include "engine/ui/UIWidget.h"
#include "game/map/MapView.h"
#include "game/session/GameMapWidget.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What the pools of a frame were asked for, in order, from every preparing thread: "widget <pool>"
// for each request that reached a test widget, "preDraw <pool>" for each pool preparation.
class PoolRequests
{
public:
    PoolRequests()
    {
        DrawPoolManagerTestPeer::setPreDrawTrace([this](const DrawPoolManagerTestPeer::Request& request) {
            add(fmt::format("preDraw {}", int(request.type)));
        });
    }
    ~PoolRequests() { DrawPoolManagerTestPeer::setPreDrawTrace(nullptr); }
    PoolRequests(const PoolRequests&) = delete;
    PoolRequests& operator=(const PoolRequests&) = delete;

    void add(std::string entry)
    {
        const std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    std::vector<std::string> take()
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_entries, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// A game map widget for the draw hooks' tests: a plain widget with its own map view that records
// each pool request it gets (and any that reaches it once destroyed); for the MAP pool it runs
// `fillMap` in a preparation of that pool over the map view's rectangles, as the game view widget
// would. Its requests may come from several preparing threads at once.
class RecordingMapWidget : public UIWidget, public GameMapWidget
{
public:
    explicit RecordingMapWidget(PoolRequests& requests) : m_requests(requests), m_mapView(std::make_shared<MapView>())
    {}

    using UIWidget::draw;
    void draw(DrawPoolType pool) override
    {
        m_requests.add(isDestroyed() ? "destroyed widget drawn" : fmt::format("widget {}", int(pool)));
        if (pool == DrawPoolType::Map && fillMap)
            g_drawPool.preDraw(DrawPoolType::Map, fillMap, nullptr, m_mapView->getRect(), m_mapView->getSrcRect(),
                               Color::black);
        else if (prepareEveryPool && pool < DrawPoolType::Last)
            // New content each time, so the pool's repaint test asks for it again.
            g_drawPool.preDraw(pool, [this] { g_drawPool.current()->feedHash(++m_content); });
    }
    const MapViewPtr& getMapView() const override { return m_mapView; }
    Rect getScaledMapRect() const override { return Rect(0, 0, 480, 352); }

    std::function<void()> fillMap;
    // The other pools are prepared too, with changing content.
    bool prepareEveryPool = false;

private:
    PoolRequests& m_requests;
    MapViewPtr m_mapView;
    std::atomic<uint64_t> m_content{0};
};
