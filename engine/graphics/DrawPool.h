#pragma once

#include "engine/core/Color.h"
#include "engine/core/Matrix.h"
#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/core/SpinLock.h"
#include "engine/graphics/declarations.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One of the five draw pools of g_drawPool. A preparing thread (the logic thread or a worker job,
// never two at once) fills its object lists with batched painter states and coordinate buffers
// and no GL call; at the end of a preparation the finished list is handed over under the pool's
// spin lock, and the main thread draws it, into the pool's frame buffer when it has one. Owned by
// the manager.
class DrawPool
{
public:
    using Action = std::function<void()>;

    enum class DrawMethodType : uint32_t
    {
        Rect = 0,
        Triangle = 1,
        RepeatedRect = 2,
        BoundingRect = 3,
        UpsideDownRect = 4,
    };

    // One drawing request; members a request does not use keep their empty values.
    struct DrawMethod
    {
        DrawMethodType type = DrawMethodType::Rect;
        Rect dest;
        Rect src;
        Point a, b, c;
        uint16_t intValue = 0;
    };

    // The painter state of a batch: plain data compared field by field, so that two batches
    // merge only when they would draw alike. The hash is a fast reject, compared first. What a
    // state cannot compare (the shader's action, the ownership of a texture) the draw object
    // keeps beside it.
    struct PoolState
    {
        Matrix3 transformMatrix;
        float opacity = 1.0f;
        CompositionMode compositionMode = CompositionMode::Normal;
        uint32_t blendEquation = DefaultBlendEquation;
        Rect clipRect;
        PainterShaderProgram* shaderProgram = nullptr;
        Color color = Color::white;
        // The GL texture to bind (an atlas layer or a texture already made), or 0 with the unique
        // id of the texture the draw object holds until the main thread makes or places it.
        uint32_t textureId = 0;
        uint32_t textureUniqueId = 0;
        uint16_t textureMatrixId = 0;
        // The frame-buffer sequence number as the hash takes it (left out, 0, in a first-level frame).
        uint64_t frameBufferSequence = 0;
        uint64_t hash = 0;

        bool operator==(const PoolState& other) const;
    };

    // The offscreen frame step a draw object takes instead of an action or a batch.
    enum class FrameBufferStep : uint8_t
    {
        None = 0,
        // Binds the temporary frame buffer of the level, sized to the rectangle's size.
        Bind = 1,
        // Releases it, applies the object's state (the one saved at the bind) and draws the frame
        // at the rectangle.
        Release = 2,
    };

    // An action object (action set), an offscreen frame step, or a batch drawing its coordinate
    // buffer with its state. The frame steps keep their data in the object itself, so that a
    // widget drawn through a frame allocates nothing per preparation.
    struct DrawObject
    {
        // User-provided, so that a new object takes its members' own defaults without the
        // zero-fill of value initialisation first.
        DrawObject() {}

        Action action;
        CoordsBufferPtr coords;
        PoolState state;
        // Beside the state: the action its shader runs before the draw, and the texture of
        // state.textureUniqueId, kept alive until it is drawn.
        Action shaderAction;
        TexturePtr texture;
        FrameBufferStep frameBufferStep = FrameBufferStep::None;
        uint8_t frameBufferLevel = 0;
        // A bind's rectangle lies at (0, 0) with the frame's size; a release's is where the frame goes.
        Rect frameBufferRect;

        // True for the objects that draw no batch of their own: actions and frame steps.
        bool isAction() const { return action || frameBufferStep != FrameBufferStep::None; }
    };

    // GL_FUNC_ADD, the blend equation of every state unless a request sets another.
    static constexpr uint32_t DefaultBlendEquation = 0x8006;
    static constexpr uint8_t NoFrameBuffer = 255;
    static constexpr size_t StateSlots = 10;

    explicit DrawPool(DrawPoolType type);
    DrawPool(const DrawPool&) = delete;
    DrawPool& operator=(const DrawPool&) = delete;
    ~DrawPool();

    void add(const Color& color, const TexturePtr& texture, const DrawMethod& method,
             const CoordsBufferPtr& coords = nullptr);
    void addAction(Action action);

    void setOpacity(float opacity, bool onlyOnce = false);
    float getOpacity() const { return currentState().opacity; }
    void setClipRect(const Rect& clipRect, bool onlyOnce = false);
    const Rect& getClipRect() const { return currentState().clipRect; }
    void setCompositionMode(CompositionMode mode, bool onlyOnce = false);
    void setBlendEquation(uint32_t equation, bool onlyOnce = false);
    void setShaderProgram(const PainterShaderProgramPtr& program, bool onlyOnce = false, const Action& action = {});
    void resetShaderProgram();
    // The program the following draws get, null for the painter's own.
    PainterShaderProgram* getShaderProgram() const { return currentState().shaderProgram; }
    void setDrawOrder(DrawOrder order) { m_currentOrder = order; }
    DrawOrder getDrawOrder() const { return m_currentOrder; }

    void pushTransformMatrix();
    void popTransformMatrix();
    void translate(float x, float y);
    void rotate(float angle);
    void scale(float factor);

    void bindFrameBuffer(const Size& size);
    void releaseFrameBuffer(const Rect& dest);
    // Main thread only: made on demand with smoothing off.
    const FrameBufferPtr& getTemporaryFrameBuffer(uint8_t level);

    CoordsBufferPtr getCoordsBuffer();
    PoolState getState(const TexturePtr& texture, Texture* atlasTexture, const Color& color) const;

    void onBeforeDraw(Action hook) { m_beforeDraw = std::move(hook); }
    void onAfterDraw(Action hook) { m_afterDraw = std::move(hook); }
    void setScaleFactor(float factor) { m_scaleFactor = factor; }
    // Set by the map view on the MAP pool while its larger visible side exceeds 115 tiles.
    void setLargeView(bool largeView) { m_largeView = largeView; }
    bool isLargeView() const { return m_largeView; }
    float getScaleFactor() const { return m_scaleFactor; }
    const FrameBufferPtr& getFrameBuffer() const { return m_frameBuffer; }
    void setFrameBuffer(FrameBufferPtr frameBuffer) { m_frameBuffer = std::move(frameBuffer); }
    const std::shared_ptr<TextureAtlas>& getAtlas() const { return m_atlas; }
    void setAtlas(std::shared_ptr<TextureAtlas> atlas);

    DrawPoolType getType() const { return m_type; }
    bool isEnabled() const { return m_enabled.load(std::memory_order_acquire); }
    // A disabled pool is not drawn (the map view switches LIGHT off while the map is not dark).
    void setEnable(bool enable) { m_enabled.store(enable, std::memory_order_release); }
    bool isAlwaysGroup() const { return m_alwaysGroup; }
    uint16_t getRefreshDelay() const { return m_refreshDelay; }
    uint8_t getFrameBufferLevel() const { return m_frameBufferLevel; }
    uint8_t getStateIndex() const { return m_stateIndex; }
    uint64_t getFrameHash() const { return m_frameHash.load(std::memory_order_relaxed); }
    // How many preparations began so far: a drawer that keeps the pool's last list instead of
    // preparing it again checks that nobody else prepared the pool since its own preparation.
    uint64_t getPreparationCount() const { return m_preparations.load(std::memory_order_relaxed); }

    // The change hash, fed by the pool's own requests (pools with a frame buffer) and by drawers
    // that keep content of their own (the light map): a hash equal to the last one received is
    // ignored, any other is combined into this preparation's frame hash, which decides whether
    // the preparation publishes. Answers whether the hash was taken. Preparing thread.
    bool feedHash(uint64_t hash);
    // Whether this preparation's frame hash differs from the previous preparation's.
    bool hasFrameChanged() const { return getFrameHash() != m_previousFrameHash; }
    // Starts the tracking of the next frame: the frame hash becomes the previous one, the frame
    // hash and the last hash received 0. Every preparation begins with it.
    void resetFrameChange();
    // The hashes the pools give a point and a rectangle (`seed` folded with both corners, so that
    // two rectangles that differ only in size hash apart).
    static uint64_t pointHash(const Point& point);
    static uint64_t rectHash(uint64_t seed, const Rect& rect);

    // The pool's spin lock, under which the finished list goes to the main thread; a drawer that
    // hands buffers of its own to the main thread takes it around the exchange and the upload.
    // Not recursive.
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }
    // Milliseconds since the last publish (or since the last repaint moved the timer back).
    int64_t refreshElapsed() const;
    // The delay after which an unchanged frame republishes: the smaller non-zero of the shader
    // refresh delay and the refresh delay (0 when both are 0).
    uint16_t republishDelay() const;
    // True when the last preparation changed the frame hash or the republish delay has elapsed.
    bool wantsPreparation() const;

    // Main thread: the list drawn by the last pass, how many draw calls that pass of this pool
    // made, and how often the pool rendered a new list (into its frame buffer when it has one).
    const std::vector<DrawObject>& getDrawnObjects() const { return m_drawnList; }
    uint32_t getDrawCallCount() const { return m_drawCalls; }
    uint64_t getRenderCount() const { return m_renderCount; }

private:
    friend class DrawPoolManager;
    friend class DrawPoolTestPeer;

    // A batch of this preparation in the group table of the pools that always group: where it
    // stands (m_objects[order][index]) and its buffer. Valid while its generation is the table's.
    struct GroupSlot
    {
        uint64_t hash = 0;
        CoordsBuffer* buffer = nullptr;
        uint32_t generation = 0;
        uint32_t index = 0;
        DrawOrder order = DrawOrder::First;
    };

    PoolState& currentState() { return m_states[m_stateIndex]; }
    const PoolState& currentState() const { return m_states[m_stateIndex]; }
    Action& currentShaderAction() { return m_shaderActions[m_stateIndex]; }
    // The rest of add once the state's hash is known; the hash is a parameter so that a test can
    // make two states collide.
    void addHashed(uint64_t hash, const Color& color, const TexturePtr& texture, Texture* atlasTexture,
                   const DrawMethod& method, const CoordsBufferPtr& coords);
    // Applies a state to g_painter (main thread).
    void applyState(const PoolState& state, const Action& shaderAction, const TexturePtr& texture) const;
    CoordsBuffer* findGroup(const PoolState& state) const;
    void addGroup(uint64_t hash, CoordsBuffer* buffer, DrawOrder order, size_t index);
    void clearGroups();
    void resetOneShots();
    // The list that actions and frame steps go to.
    std::vector<DrawObject>& actionList();
    void addCoords(CoordsBuffer& buffer, const DrawMethod& method) const;
    void setTransform(const Matrix3& matrix) { currentState().transformMatrix = matrix; }

    // Preparation steps, on the preparing thread.
    void beginPreparation();
    void forceRepaint();
    void flushLists();
    void finishPreparation();
    void destroyObjects(std::vector<DrawObject>& list);
    void appendMerged(std::vector<DrawObject>& target, std::vector<DrawObject>& source);

    // Where the pool's frame buffer is drawn; it travels with the list it was prepared for.
    struct FrameBufferTarget
    {
        Rect dest;
        Rect src;
        Color clearColor = Color::alpha;
    };

    // Drawing, on the main thread.
    bool takeNewList();
    void drawPass();
    void drawObjects();
    void drawFrameBufferStep(const DrawObject& object);

    const DrawPoolType m_type;
    std::atomic<bool> m_enabled{true};
    bool m_alwaysGroup = false;
    uint8_t m_frameBufferLevel = NoFrameBuffer;
    uint16_t m_refreshDelay = 0;
    uint16_t m_shaderRefreshDelay = 0;
    uint32_t m_oneShots = 0;
    uint64_t m_frameBufferSequence = 0;
    std::array<PoolState, StateSlots> m_states;
    std::array<Action, StateSlots> m_shaderActions;
    uint8_t m_stateIndex = 0;
    DrawOrder m_currentOrder = DrawOrder::First;
    std::atomic<int64_t> m_refreshStart{0};
    uint64_t m_previousFrameHash = 0;
    std::atomic<uint64_t> m_frameHash{0};
    std::atomic<uint64_t> m_preparations{0};
    uint64_t m_lastDrawHash = 0;
    std::vector<Matrix3> m_transformStack;
    std::vector<FrameBufferPtr> m_temporaryFrameBuffers;
    std::array<std::vector<DrawObject>, size_t(DrawOrder::Last)> m_objects;
    std::vector<DrawObject> m_flushedList;
    std::vector<DrawObject> m_publishedList;
    std::vector<DrawObject> m_drawnList;
    std::vector<CoordsBufferPtr> m_freeCoords;
    // Open addressing over a power-of-two size; cleared by starting a new generation.
    std::vector<GroupSlot> m_groups;
    uint32_t m_groupGeneration = 1;
    uint32_t m_groupCount = 0;
    Action m_beforeDraw;
    Action m_afterDraw;
    float m_scaleFactor = 1.0f;
    bool m_largeView = false;
    float m_currentScale = 1.0f;
    FrameBufferPtr m_frameBuffer;
    SpinLock m_lock;
    std::shared_ptr<TextureAtlas> m_atlas;
    // The atlas's growth generation when the lists began preparing, for each list stage: the
    // atlas keeps a grown layer's old texture until the drawn list is no older than the growth.
    size_t m_atlasUser = 0;
    uint64_t m_preparingAtlasGeneration = 0;
    uint64_t m_publishedAtlasGeneration = 0;
    uint64_t m_drawnAtlasGeneration = 0;
    bool m_hasNewList = false;
    FrameBufferTarget m_preparedTarget;
    FrameBufferTarget m_publishedTarget;
    FrameBufferTarget m_drawnTarget;
    uint32_t m_drawCalls = 0;
    uint64_t m_renderCount = 0;
};
