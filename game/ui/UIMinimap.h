#pragma once

#include "engine/ui/UIWidget.h"
#include "game/base/Position.h"
#include "game/ui/declarations.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

// Shows the persistent minimap (g_minimap) around a camera position at a scale of 2^zoom pixels per
// square, and converts between map positions and points of its padding rectangle. Its children are
// pinned to map positions by the UIMapAnchorLayout it makes for itself at its first FOREGROUND
// drawing (on the logic thread, taking over the anchors of the plain anchor layout its first child
// brought), so they follow the camera and the zoom. Operations and style run on the logic thread,
// drawSelf where the FOREGROUND pool is prepared (which the logic thread waits for).
class UIMinimap : public UIWidget
{
public:
    static constexpr int8_t DefaultMinZoom = -5;
    static constexpr int8_t DefaultMaxZoom = 5;

    static std::shared_ptr<UIMinimap> create() { return std::make_shared<UIMinimap>(); }

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode) override;
    // Raise the script events of the same names with both arguments.
    virtual void onZoomChange(int zoom, int oldZoom);
    virtual void onCameraPositionChange(const Position& position, const Position& oldPosition);

    // The current zoom answers true and changes nothing; a zoom outside the limits answers false.
    bool setZoom(int8_t zoom);
    bool zoomIn();
    bool zoomOut();
    // The limits only; the zoom in force stays.
    void setMinZoom(int8_t minZoom) { m_minZoom = minZoom; }
    void setMaxZoom(int8_t maxZoom) { m_maxZoom = maxZoom; }
    int8_t getZoom() const { return m_zoom; }
    float getScale() const { return m_scale; }
    int8_t getMinZoom() const { return m_minZoom; }
    int8_t getMaxZoom() const { return m_maxZoom; }

    void setCameraPosition(const Position& position);
    const Position& getCameraPosition() const { return m_cameraPosition; }
    // One floor up or down within 0 .. the game setup's "max-z"; false, and nothing changed, past it.
    bool floorUp();
    bool floorDown();

    // The point of the square's pixels that stands for it; (-1, -1) for an empty padding
    // rectangle or another floor than the camera's.
    Point getTilePoint(const Position& position) const;
    // The square under the point, on the camera's floor; the default position for an empty
    // padding rectangle. Points outside the widget are converted all the same.
    Position getTilePosition(const Point& point) const;
    // The square the position covers: sprite size x scale pixels a side around its tile point; the
    // empty rectangle for an empty padding rectangle or another floor.
    Rect getTileRect(const Position& position) const;

    // Pin a child's edges to a square; nothing before the first drawing made the map anchor
    // layout, nor when the widget's layout has since been replaced by one of another kind.
    void anchorPosition(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge, const Position& position,
                        Fw::AnchorEdge hookedEdge);
    // The child covers the square.
    void fillPosition(const UIWidgetPtr& widget, const Position& position);
    // The child is centred on the square.
    void centerInPosition(const UIWidgetPtr& widget, const Position& position);

    // Pixels per square at a zoom level: 2^zoom.
    static float scaleOf(int zoom);

private:
    // Sets zoom and scale, re-lays the children and raises the event.
    void applyZoom(int8_t zoom);
    void updateLayout();
    UIMapAnchorLayoutPtr mapAnchorLayout() const;
    // Logic thread: gives the widget its map anchor layout unless it has one or a layout of
    // another kind, and lays the children out with it.
    void makeMapAnchorLayout();

    Position m_cameraPosition;
    float m_scale = 1.0f;
    int8_t m_zoom = 0;
    int8_t m_minZoom = DefaultMinZoom;
    int8_t m_maxZoom = DefaultMaxZoom;
    // Set while a drawing off the logic thread has asked that thread for the layout.
    std::atomic<bool> m_layoutRequested{false};
};
