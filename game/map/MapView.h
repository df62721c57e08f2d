#pragma once

#include "engine/core/LuaObject.h"
#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/core/Timer.h"
#include "engine/core/WorkerPool.h"
#include "engine/graphics/declarations.h"
#include "engine/ui/declarations.h"
#include "game/assets/ThingDrawRecord.h"
#include "game/base/Position.h"
#include "game/map/Map.h"
#include "game/map/declarations.h"
#include "game/world/declarations.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class DrawPool;

namespace Qmr {

// How the view chooses the floors it shows; scripts pass the number.
enum class FloorViewMode : int32_t
{
    Normal = 0,
    // As Normal; floors that appear or disappear fade, and stay listed while they fade.
    Fading = 1,
    // Every rebuild shows the camera floor and nothing above it.
    CameraFloorOnly = 2,
    // The first floor without the test of what covers the camera.
    AllUpperFloors = 3,
    // As Normal, but the floors above stay listed and are drawn translucent.
    TransparentUpperFloors = 4,
};

// Smoothing of the map frame buffer, and tiles drawn at twice the sprite size.
enum class AntialiasingMode : uint8_t
{
    Off = 0,
    Smooth = 1,
    SmoothDoubleScale = 2,
};

} // namespace Qmr

// The camera onto the map that one game map widget shows: the visible dimension in tiles, the
// camera, the first and last floor shown, the tile size in the map frame buffer, the mapping
// between widget points and map positions, the highlighted tile, the map shader and the ambient
// light. Once per frame the game's draw hook brings it up to date (preLoad) and it rebuilds its
// per-floor tile lists, which the draw passes then read. Logic thread; the frame-buffer and shader
// steps run on the main thread through g_mainDispatcher, and the split rebuild and the pool jobs
// read it while the logic thread waits. Held by its widget and listed in g_map's views.
class MapView : public LuaObject
{
    friend class MapViewTestPeer;

public:
    static constexpr std::string_view NotOddError = "visible dimension must be odd";
    static constexpr std::string_view MaxZoomInError = "reach max zoom in";
    static constexpr std::string_view MaxZoomOutError = "reached max zoom out";
    // lockedFirstVisibleFloor when nothing locks it.
    static constexpr uint8_t NoFloorLock = 255;
    // A view whose larger visible side exceeds this culls covered tiles and splits its rebuild.
    static constexpr int LargeViewSide = 115;
    // The split rebuild: below MinSplitSquares square-floors (about a millisecond of one job) one
    // job is cheaper than waking the pool, whose wake-ups on a busy machine can cost the logic
    // thread its core; above it the chunks of diagonals are small (a thread preempted with a
    // claimed chunk holds the frame up by one chunk only), at most MaxChunksPerThread per thread
    // taking part.
    static constexpr size_t MinSplitSquares = 32768;
    static constexpr size_t MinSquaresPerChunk = 2048;
    static constexpr size_t MaxChunksPerThread = 2;
    // The viewportByDirection entry of a followed creature that is not walking.
    static constexpr size_t NotWalking = 8;

    // What the view keeps of a listed tile, on the tile's square of the draw dimension.
    struct TileState
    {
        // The neighbours a lying corpse draws again after itself: redrawCount tiles of the floor's
        // redrawTiles from redrawBegin.
        uint32_t redrawBegin = 0;
        uint32_t redrawCount = 0;
        // Whether the tile draws its creatures and top things in its own turn; off where a lying
        // corpse draws them.
        bool drawsTop = true;
    };

    // The tile lists of one floor, in the order the passes draw them.
    struct FloorData
    {
        // Tiles that stop the light of the deeper floors.
        std::vector<TilePtr> lightBlockingTiles;
        std::vector<TilePtr> tiles;
        // By square of the draw dimension, row by row with one row below it; only the squares of
        // the listed tiles hold this rebuild's state.
        std::vector<TileState> squares;
        std::vector<TilePtr> redrawTiles;
        // The floor's fade progress; started when the record is made.
        Timer fadeTimer;
    };
    using FloorList = std::vector<FloorData>;

    // Defaults of every field, "max-z" + 1 floor records, one private floor list per worker-pool
    // thread, a light view on the LIGHT pool; then the dimension 15 x 11 applied. The widget that
    // makes the view adds it to g_map's views.
    MapView();
    ~MapView() override;

    // Camera and dimension.
    // Checks an odd dimension of at least 3 x 3, larger than twice the aware range only while
    // limitVisibleDimension is off; a refused one logs its error and changes nothing.
    void setVisibleDimension(const Size& dimension);
    // Tile size, draw dimension, frame buffer (posted), light map and viewports of the dimension.
    // A frame buffer beyond the largest texture logs "reached max zoom out" and changes nothing.
    void updateGeometry(const Size& dimension);
    Position getCameraPosition() const;
    // None stops following and keeps the camera where it was.
    void followCreature(const CreaturePtr& creature);
    void setCameraPosition(const Position& position);
    // Shifts a fixed camera by pixels; whole tiles move the camera, the rest stays in moveOffset.
    void move(int dx, int dy);
    // The map position under a point in window pixels already multiplied by the display density;
    // no place outside the view or without a camera.
    Position getPosition(const Point& point) const;
    // The part of the frame buffer that fills a destination of that size.
    Rect calcFramebufferSource(const Size& destSize) const;
    // On the camera floor and within the view range of the camera.
    bool isInRange(const Position& position) const;

    // Floors. The lock lasts until unlocked; CameraFloorOnly locks the camera floor beside it, at
    // each rebuild.
    void lockFirstVisibleFloor(uint8_t floor);
    void unlockFirstVisibleFloor();
    void setFloorViewMode(Qmr::FloorViewMode mode);
    Qmr::FloorViewMode getFloorViewMode() const { return m_floorViewMode; }
    uint8_t calcFirstVisibleFloor(bool checkLimitsFloorsView) const;
    // 0..1 fade level of a floor: appearing below the first visible floor, disappearing above it.
    float getFadeLevel(uint8_t floor) const;
    void setFloorFading(uint16_t ms) { m_floorFading = ms; }

    // Light.
    void setDrawLights(bool enable);
    bool isDrawingLights() const { return m_drawLights; }
    void setMinimumAmbientLight(float intensity);
    float getMinimumAmbientLight() const { return m_minimumAmbientLight; }
    void setShadowFloorIntensity(float intensity);
    // Ambient colour and dark flag of the light view, and whether the LIGHT pool draws.
    void updateLight();

    // Shader and smoothing. Both switch on the main thread.
    void setShader(const std::string& name, float fadeIn, float fadeOut);
    void setAntiAliasingMode(Qmr::AntialiasingMode mode);

    // Mouse and tiles.
    // The topmost visible tile at or above the position.
    TilePtr getTopTile(Position position) const;
    void updateHighlightTile(const Position& position);
    // Unselects the highlighted tile, gives its marked thing back its white and releases it.
    void resetHighlightTile();
    // The mouse now points at the position: the old highlight goes, the tile there is highlighted
    // and the position becomes the last mouse position.
    void onMouseMove(const Position& position);

    // The frame preparation of the game's draw hook: camera, rectangles and mouse, the visible-tile
    // rebuild with floor fading, and the widgets attached to map objects. `mapRect` is the widget's
    // map rectangle in window pixels, `mouse` the window's mouse position times the display density.
    void preLoad(const Rect& mapRect, const Point& mouse);

    // What the map tells its views (the map's notifications, camera moves and input listener).
    void onTileUpdate(const Position& position, const ThingPtr& thing, Qmr::Operation operation);
    void onCameraMove(const Point& offset);
    void onShiftChange(bool shiftPressed);
    // The logout clean-up: a followed creature is left at its last position.
    void onMapCleanDynamicThings();

    // The information and text passes, each run as the draw callback of its pool's preparation
    // (CREATURE_INFORMATION, then FOREGROUND_MAP) from the worker-pool job of the game's draw hook,
    // into that thread's current pool, while the logic thread waits. They read what the last
    // preLoad left; the information pass also keeps each creature's covered state.
    void drawCreatureInformationPass();
    void drawTextPass();

    // The map and light passes, handed to g_drawPool.preDraw by the game map widget.
    // MAP pool draw callback (logic thread): every listed floor from the deepest up, each tile
    // with its things, creatures, top things, attached effects and particles, then the floor's
    // missiles and the veil under the camera floor, each floor flushed under the next; then the
    // crosshair on the tile under the mouse.
    void drawFloorPass();
    // Whether the MAP pool's last list still is this frame's, so that the floor pass need not run
    // again: that pass drew only things that draw still (see Thing::drawsStill), found every
    // texture, and no floor was fading, no missile flying, no tile highlighted; since then no event
    // or network completion ran on the logic thread, no tile of the map changed, no rebuild took
    // place, the rectangles, camera and mouse stayed, and nobody else prepared the pool, whose
    // last preparation changed nothing. When it is, the types that pass drew count as used now.
    // Logic thread, after preLoad.
    bool keepsLastFloorPass();
    // MAP pool second callback: adds the action that, when the list is replayed on the main
    // thread, installs the pool's before-draw hook (map shader, its fade and uniforms, for the
    // source rectangle and camera of this frame) and after-draw hook (painter reset).
    void registerEvents();
    // LIGHT pool draw callback (a pool job): the shades of the light-blocking tiles and the lights
    // of every floor from the deepest up, then the light view's draw over rect and srcRect.
    void drawLightPass();
    // The frame-buffer point of a map position for the camera of the current frame.
    Point toFramePoint(const Position& position) const;
    // Whether the floor pass draws a listed tile: within the viewport, or reaching into it.
    bool isTileInViewport(const Tile& tile) const;

    // Switches and plain settings.
    void setLimitVisibleDimension(bool limit) { m_limitVisibleDimension = limit; }
    bool isLimitVisibleDimension() const { return m_limitVisibleDimension; }
    // Sets the visible dimension to (0, 0), so that the next dimension update applies in full.
    void setDrawViewportEdge(bool enable);
    void setDrawNames(bool enable) { m_drawNames = enable; }
    bool isDrawingNames() const { return m_drawNames; }
    void setDrawHealthBars(bool enable) { m_drawHealthBars = enable; }
    bool isDrawingHealthBars() const { return m_drawHealthBars; }
    void setDrawManaBar(bool enable) { m_drawManaBar = enable; }
    bool isDrawingManaBar() const { return m_drawManaBar; }
    void setDrawHighlightTarget(bool enable) { m_drawHighlightTarget = enable; }
    // A texture file through the texture cache; an empty name clears it.
    void setCrosshairTexture(const std::string& file);
    void requestVisibleTilesUpdate()
    {
        m_needsVisibleTilesUpdate = true;
        ++m_changeCount;
    }

    // Tiles that carry a timer or text overlay, for the text pass.
    std::vector<TilePtr>& overlayTiles() { return m_overlayTiles; }
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    const LightViewPtr& getLightView() const { return m_lightView; }
    const PainterShaderProgramPtr& getShader() const { return m_shader; }
    const PainterShaderProgramPtr& getNextShader() const { return m_nextShader; }
    bool isShaderSwitchDone() const { return m_shaderSwitchDone; }
    const Size& getVisibleDimension() const { return m_visibleDimension; }
    const AwareRange& getViewport() const { return m_viewport; }
    // The map position under the mouse at the last preparation.
    const Position& getMousePosition() const { return m_mousePosition; }
    // The map rectangle in window pixels and the part of the frame buffer shown in it, from the
    // last preparation.
    const Rect& getRect() const { return m_rect; }
    const Rect& getSrcRect() const { return m_srcRect; }

private:
    bool isFollowingCreature() const { return m_followingCreature && m_follow; }
    // The floor lock in force: the one set through lockFirstVisibleFloor, else the camera floor
    // that CameraFloorOnly locks at each rebuild.
    uint8_t effectiveFloorLock() const;
    // The rebuild steps of the frame preparation.
    void rebuildVisibleTiles();
    void updateFloorFading(uint8_t oldFirstFloor);
    void runSplitRebuild(uint32_t diagonals);
    // The chunks a split rebuild of `squares` squares on each of `floors` floors is cut into, with
    // `threads` pool threads beside the logic thread; 1 rebuilds in one job.
    static size_t splitChunkCount(size_t squares, size_t floors, unsigned threads);
    // Cuts the diagonals of a width x (height + 1) square grid into `chunks` runs of about equal
    // squares: chunk i is diagonals [starts[i], starts[i + 1]).
    static void splitDiagonals(int width, int height, uint32_t diagonals, size_t chunks,
                               std::vector<uint32_t>& starts);
    // One rebuild job: diagonals [start, end) of every floor shown, into `floors`, each listed
    // tile's state onto its square; F and the covered test come from the last preparation. The
    // listed lying corpses are collected in `corpses` for takeOverTops, after every job ended.
    void updateVisibleTiles(FloorList& floors, uint32_t start, uint32_t end, std::vector<TilePtr>& corpses,
                            uint8_t& floorMin, uint8_t& floorMax);
    // Each corpse's redraw list of the neighbours it overlaps to the north and west (and itself),
    // whose top things and creatures it draws after itself instead of them.
    void takeOverTops(const std::vector<TilePtr>& corpses);
    // The index of a position's square in its floor's squares for the camera of the last
    // preparation, or -1 outside them.
    int squareIndex(const Position& position) const;
    const TileState& tileStateOf(const FloorData& floor, const Tile& tile) const;
    void placeAttachedWidgets();
    // viewportByDirection[the followed creature's step direction, or NotWalking].
    void updateViewportByFollowedCreature();
    // Clears the followed creature's camera flag.
    void releaseFollowedCreature();
    // The light view takes twice the aware range plus one, or the draw dimension when larger.
    void resizeLightView();

    // What a kept floor pass must find unchanged.
    struct FloorPassKey
    {
        uint64_t events = 0;
        uint64_t completions = 0;
        uint64_t changes = 0;
        Rect rect;
        Rect srcRect;
        Position camera;
        Position mousePosition;
        Point windowMouse;

        bool operator==(const FloorPassKey&) const = default;
    };
    FloorPassKey floorPassKey() const;
    // The floor pass's drawing; answers whether everything it drew draws still.
    bool drawFloors();
    // Whether everything the floor pass draws of the tile (with the neighbours it draws again)
    // draws still; `state` is the tile's tileStateOf `floor`. The local player counts where it is
    // drawn, which after a step ahead of the server is a square whose things do not hold it.
    bool tileDrawsStill(Tile& tile, const FloorData& floor, const TileState& state, LocalPlayer* localPlayer) const;

    // The map and light passes' own steps.
    void drawTileOfFloorPass(Tile& tile, const FloorData& floor, const TileState& state, float translucency,
                             LocalPlayer* localPlayer);
    void drawCrosshair();
    // Main thread, right before the MAP frame buffer reaches the screen.
    void beforeMapDraw(const Rect& srcRect, const Position& camera);

    uint8_t m_lockedFirstVisibleFloor = NoFloorLock;
    uint8_t m_cameraFloorLock = NoFloorLock;
    // The lock in force at the last rebuild: a new one is applied even while the camera stands still.
    uint8_t m_lastFloorLock = NoFloorLock;
    uint8_t m_cachedFirstVisibleFloor = 0;
    uint8_t m_cachedLastVisibleFloor = 0;
    uint8_t m_floorMin = 0;
    uint8_t m_floorMax = 0;
    // F and the covered test of the current rebuild.
    uint8_t m_firstListedFloor = 0;
    bool m_checkCovered = false;
    uint16_t m_tileSize = 0;
    uint16_t m_floorFading = 500;
    float m_minimumAmbientLight = 0.0f;
    float m_fadeInTime = 0.0f;
    float m_fadeOutTime = 0.0f;
    float m_shadowFloorIntensity = 0.0f;
    Rect m_rectDimension;
    Size m_drawDimension{-1, -1};
    Size m_visibleDimension{-1, -1};
    Point m_virtualCenterOffset{0, 0};
    Point m_moveOffset{0, 0};
    Position m_customCameraPosition;
    Position m_lastCameraPosition;
    Position m_mousePosition;
    Position m_shaderCameraPosition;
    std::array<AwareRange, 9> m_viewportByDirection{};
    AwareRange m_viewport;
    bool m_limitVisibleDimension = true;
    bool m_needsVisibleTilesUpdate = true;
    bool m_needsSourceRectUpdate = true;
    bool m_resetCoverCache = true;
    bool m_shaderSwitchDone = true;
    bool m_drawHealthBars = true;
    bool m_drawManaBar = true;
    bool m_drawNames = true;
    bool m_follow = true;
    bool m_drawLights = true;
    bool m_fadeFinished = false;
    bool m_viewportEdgeActive = false;
    bool m_drawViewportEdge = false;
    bool m_drawHighlightTarget = false;
    bool m_shiftPressed = false;
    bool m_largeView = false;
    int32_t m_fadeType = 0;
    Qmr::AntialiasingMode m_antiAliasingMode = Qmr::AntialiasingMode::Off;
    FloorList m_floors;
    // The claim and completion counters of one split rebuild, shared with the pool jobs, which may
    // start after the rebuild ended; `list` lists one chunk and is called only for a claimed one.
    struct SplitRun
    {
        std::atomic<uint32_t> next{0};
        std::atomic<uint32_t> done{0};
        // Helpers still to be woken; may go below zero.
        std::atomic<int32_t> toWake{0};
        uint32_t chunks = 0;
        std::function<void(uint32_t)> list;
    };
    // Wakes up to two more helpers while chunks are unclaimed.
    static void wakeSplitHelpers(const std::shared_ptr<SplitRun>& run);
    // Lists a claimed chunk and counts it done.
    static void listSplitChunk(SplitRun& run, uint32_t chunk);
    // A helper's job: wakes helpers, then claims and lists chunks until none is left.
    static void helpSplitRun(const std::shared_ptr<SplitRun>& run);
    // Per split chunk: its tile lists, lying corpses and floor range, combined after the last chunk.
    std::vector<FloorList> m_chunkFloors;
    std::vector<std::vector<TilePtr>> m_chunkCorpses;
    std::vector<std::array<uint8_t, 2>> m_chunkFloorRanges;
    std::vector<uint32_t> m_chunkStarts;
    // By floor: the last split rebuild's lists, which its jobs release; left empty slots that the
    // next split refills.
    std::vector<std::vector<TilePtr>> m_releasedTiles;
    std::vector<std::vector<TilePtr>> m_releasedLightTiles;
    // Per split chunk: the released tiles its job left to the logic thread, and whether its lists
    // are ready to be taken over.
    std::vector<std::vector<TilePtr>> m_chunkPassedOn;
    std::vector<std::atomic<bool>> m_chunkListed;
    std::vector<TilePtr> m_corpses;
    std::vector<TilePtr> m_overlayTiles;
    std::vector<std::pair<UIWidgetPtr, AttachableObjectPtr>> m_attachedWidgets;
    PainterShaderProgramPtr m_shader;
    PainterShaderProgramPtr m_nextShader;
    LightViewPtr m_lightView;
    CreaturePtr m_followingCreature;
    Rect m_rect;
    Rect m_srcRect;
    Point m_srcTopLeft{0, 0};
    PointF m_srcScale{0.0f, 0.0f};
    float m_scaleFactor = 0.0f;
    Position m_frameCameraPosition;
    AwareRange m_viewRange;
    Qmr::FloorViewMode m_floorViewMode = Qmr::FloorViewMode::Normal;
    Timer m_shaderTimer;
    TilePtr m_highlightTile;
    TexturePtr m_crosshairTexture;
    DrawPool* m_mapPool = nullptr;
    // The last floor pass: whether it drew still, what it found, the MAP pool preparation it was,
    // and the types it drew. Tile changes and rebuilds count in m_changeCount.
    bool m_floorPassStill = false;
    FloorPassKey m_floorPassKey;
    uint64_t m_floorPassPreparation = 0;
    uint64_t m_changeCount = 0;
    ThingDrawRecord m_floorPassDraws;
};
