#pragma once

#include "engine/core/Color.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/ui/UIWidget.h"
#include "game/base/Position.h"
#include "game/map/declarations.h"
#include "game/session/GameMapWidget.h"
#include "game/ui/declarations.h"
#include "game/world/declarations.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Qmr {
enum class FloorViewMode : int32_t;
enum class AntialiasingMode : uint8_t;
} // namespace Qmr

// The widget through which the player sees the world: it owns one map view (listed in g_map's
// views while the widget lives), keeps the view's visible tiles in step with its size and zoom,
// turns its points into map positions, and takes part in each frame twice: in the interface pool it
// draws its decoration and leaves the map area transparent, and for the map pools it hands the map
// view's passes to the draw pools (as the game map widget of the game's draw hooks). Operations,
// style and input run on the logic thread; drawSelf where the FOREGROUND pool is prepared, draw
// where each map pool is prepared.
class UIMap : public UIWidget, public GameMapWidget
{
public:
    static constexpr uint16_t DefaultMaxZoomIn = 3;
    static constexpr uint16_t DefaultMaxZoomOut = 513;

    UIMap();
    ~UIMap() override;

    static std::shared_ptr<UIMap> create() { return std::make_shared<UIMap>(); }

    // Draws only while the FOREGROUND pool is being prepared on this thread and asked for it.
    void drawSelf(DrawPoolType drawPane) override;
    using UIWidget::draw;
    // One map pool's preparation from the map view's passes; FOREGROUND_MAP first runs the queued
    // map text work and prepares CREATURE_INFORMATION. Nothing for the interface pool.
    void draw(DrawPoolType pool) override;
    void onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    // Over no map position: false, and no script event.
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;

    const MapViewPtr& getMapView() const override { return m_mapView; }
    Rect getScaledMapRect() const override { return m_scaledMapRect; }
    const Rect& getMapRect() const { return m_mapRect; }
    float getAspectRatio() const { return m_aspectRatio; }

    // Zoom: the wanted number of rows before it is made odd, within [maxZoomIn, maxZoomOut].
    // setZoom clamps and answers false; the steps answer whether they could step and raise
    // "onZoomChange"(new, old) when they did.
    bool setZoom(int zoom);
    bool zoomIn();
    bool zoomOut();
    uint16_t getZoom() const { return m_zoom; }
    void setMaxZoomIn(int maxZoomIn) { m_maxZoomIn = uint16_t(maxZoomIn); }
    void setMaxZoomOut(int maxZoomOut) { m_maxZoomOut = uint16_t(maxZoomOut); }
    uint16_t getMaxZoomIn() const { return m_maxZoomIn; }
    uint16_t getMaxZoomOut() const { return m_maxZoomOut; }

    // The aspect ratio follows the dimension even when the map view refuses it.
    void setVisibleDimension(const Size& dimension);
    Size getVisibleDimension() const;
    void setKeepAspectRatio(bool enable);
    bool isKeepAspectRatioEnabled() const { return m_keepAspectRatio; }
    void setLimitVisibleRange(bool limit);
    bool isLimitVisibleRangeEnabled() const { return m_limitVisibleRange; }
    void setLimitVisibleDimension(bool limit);
    bool isLimitedVisibleDimension() const;
    void setDrawViewportEdge(bool enable);

    // Camera and floors, forwarded to the map view.
    void followCreature(const CreaturePtr& creature);
    void setCameraPosition(const Position& position);
    Position getCameraPosition() const;
    CreaturePtr getFollowingCreature() const;
    void movePixels(int dx, int dy);
    void lockVisibleFloor(int floor);
    void unlockVisibleFloor();
    void setFloorViewMode(Qmr::FloorViewMode mode);
    Qmr::FloorViewMode getFloorViewMode() const;
    void setFloorFading(uint16_t milliseconds);
    bool isInRange(const Position& position) const;
    // The creatures within the view's viewport around the camera; the sight variant leaves out the
    // outer ring the viewport keeps for walking.
    std::vector<CreaturePtr> getSpectators(bool multiFloor) const;
    std::vector<CreaturePtr> getSightSpectators(bool multiFloor) const;
    void clearTiles();

    // Drawing settings of the map view.
    void setDrawNames(bool enable);
    bool isDrawingNames() const;
    void setDrawHealthBars(bool enable);
    bool isDrawingHealthBars() const;
    void setDrawManaBar(bool enable);
    bool isDrawingManaBar() const;
    void setDrawHighlightTarget(bool enable);
    void setDrawLights(bool enable);
    // Lights are on and the light view is dark.
    bool isDrawingLights() const;
    void setMinimumAmbientLight(float intensity);
    float getMinimumAmbientLight() const;
    void setShadowFloorIntensity(float intensity);
    void setCrosshairTexture(const std::string& path);
    void setAntiAliasingMode(Qmr::AntialiasingMode mode);
    // The map shader; the widget's own shader stays reachable under its base name.
    using UIWidget::setShader;
    void setShader(const std::string& name, float fadeIn, float fadeOut);
    PainterShaderProgramPtr getShader() const;
    PainterShaderProgramPtr getNextShader() const;
    bool isSwitchingShader() const;

    // The map position under a widget point (scaled by the display density), on the camera's
    // floor; the invalid position outside the map or without a camera.
    Position getPosition(const Point& point) const;
    // The topmost visible tile at or above that position.
    TilePtr getTile(const Point& point) const;

    // Zoom into the map view's visible dimension; the map area inside the widget.
    void updateVisibleDimension();
    void updateMapSize();

private:
    void prepareCreatureInformation();
    // Sets the zoom, updates the dimension and raises "onZoomChange".
    void stepZoom(int zoom);

    MapViewPtr m_mapView;
    Rect m_mapRect;
    // Empty until the first map size.
    Rect m_scaledMapRect;
    float m_aspectRatio = 15.0f / 11.0f;
    bool m_keepAspectRatio = true;
    bool m_limitVisibleRange = false;
    uint16_t m_maxZoomIn = DefaultMaxZoomIn;
    uint16_t m_maxZoomOut = DefaultMaxZoomOut;
    uint16_t m_zoom = 11;
};
