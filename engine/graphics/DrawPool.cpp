/*
 * Collects draw requests into batches of equal painter state and later replays them through the
 * painter. A preparation runs beginPreparation, then the state setters and adds, then
 * finishPreparation, which publishes the lists under the lock or discards them when nothing
 * changed and no refresh is due. The drawing side takes the published list in drawPass and keeps
 * it until a newer one arrives. Pools with a frame buffer also hash what is drawn, so an unchanged
 * frame is shown again from the buffer without replaying its batches.
 */
#include "engine/graphics/DrawPool.h"

#include "engine/core/Clock.h"
#include "engine/core/HashCombine.h"
#include "engine/graphics/AtlasRegion.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "engine/graphics/Texture.h"
#include "engine/graphics/TextureAtlas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <string_view>

namespace {

// Bits of m_oneShots, one per state value that lasts for a single draw. Several can be pending
// together: a one-time opacity and clip rectangle give 1 | 2 = 3.
constexpr uint32_t OneShotOpacity = 1;
constexpr uint32_t OneShotClipRect = 2;
constexpr uint32_t OneShotShader = 4;
constexpr uint32_t OneShotCompositionMode = 8;
constexpr uint32_t OneShotBlendEquation = 16;

using stdext::hash_combine;

const uint64_t identity_hash = Matrix3().hash();

uint64_t floatHash(float value)
{
    // Negative zero equals zero but has other bits, so both are sent to the same hash.
    if (value == 0.0f)
        return 0;
    return std::bit_cast<uint32_t>(value) * 0x9E3779B97F4A7C15ull;
}

uint64_t trianglePointHash(const Point& point)
{
    // The multiplication runs unsigned, where wrapping is defined. Point (1, 2) gives 15 * 106 + 2
    // = 1592.
    const auto hash = int32_t(15u * uint32_t(point.x + 105) + uint32_t(point.y));
    return uint64_t(int64_t(hash));
}

// The bytes of a coordinate buffer's vertices and texture coordinates.
uint64_t coordsHash(const CoordsBuffer& coords)
{
    const auto bytes = [](const VertexArray& array) {
        return std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(array.vertices()), array.size() * sizeof(float)));
    };
    return hash_combine(bytes(coords.getVertexArray()), bytes(coords.getTextureCoordArray()));
}

// The state every preparation and offscreen frame starts from, copied rather than built: a
// temporary's piecewise stores read back whole stall the copy.
const DrawPool::PoolState& defaultState()
{
    static const DrawPool::PoolState state;
    return state;
}

// A null or empty buffer counts as no geometry, and the request then falls back to the shape in
// its DrawMethod.
bool hasGeometry(const CoordsBufferPtr& coords)
{
    return coords && (coords->getVertexCount() > 0 || coords->getTextureCoordCount() > 0);
}


} // namespace

bool DrawPool::PoolState::operator==(const PoolState& other) const
{
    // Matrices compare by their hashes; the state compares their elements.
    const float* matrix = transformMatrix.data();
    // The hash comes first as the cheap rejection. The fields are still compared after it, because
    // two different states may share a hash and must not share a batch.
    return hash == other.hash && color == other.color && textureId == other.textureId &&
           textureUniqueId == other.textureUniqueId && textureMatrixId == other.textureMatrixId &&
           opacity == other.opacity && compositionMode == other.compositionMode &&
           blendEquation == other.blendEquation && clipRect == other.clipRect &&
           shaderProgram == other.shaderProgram && frameBufferSequence == other.frameBufferSequence &&
           std::equal(matrix, matrix + Matrix3::kElementCount, other.transformMatrix.data());
}

void DrawPool::applyState(const PoolState& state, const Action& shaderAction, const TexturePtr& texture) const
{
    Painter& painter = *g_painter;
    if (painter.getColor().rgba() != state.color.rgba())
        painter.setColor(state.color);
    painter.setOpacity(state.opacity);
    painter.setCompositionMode(state.compositionMode);
    painter.setBlendEquation(state.blendEquation);
    painter.setClipRect(state.clipRect);
    painter.setShaderProgram(state.shaderProgram);
    // The painter's matrix is replaced only when the hashes differ, which spares consecutive
    // batches with one transformation a new upload.
    if (painter.getTransformMatrix().hash() != state.transformMatrix.hash())
        painter.setTransformMatrix(state.transformMatrix);
    // Runs after the batch's program has been set, so the action finds that program current.
    if (shaderAction)
        shaderAction();

    // No kept texture means getState already settled the ids, or that the batch has no texture at
    // all. Otherwise the texture was not ready during preparation, and it is created and placed
    // here, on the drawing side.
    if (!texture) {
        painter.setTexture(state.textureId, state.textureMatrixId);
        return;
    }
    if (texture->getId() == 0)
        texture->create();
    // Placed before it is bound for the draw: the first placement in a layer makes the layer's
    // texture, which binds that one instead.
    TextureAtlas* atlas = m_atlas.get();
    if (atlas && texture->getId() != 0 && texture->canCacheInAtlas() && !texture->peekAtlasRegion(atlas->getType()))
        atlas->addTexture(texture);
    painter.setTexture(texture.get());
}

DrawPool::DrawPool(DrawPoolType type) : m_type(type)
{
    m_refreshStart.store(g_clock.millis(), std::memory_order_relaxed);
}

DrawPool::~DrawPool()
{
    m_enabled.store(false, std::memory_order_release);
}

// Puts one-time values back to fixed defaults, not to what they were before: an opacity of 0.5 set
// to last, followed by 0.2 for one draw, ends at 1.0. addHashed calls this last, after the draw's
// state has been copied into its batch.
void DrawPool::resetOneShots()
{
    if (m_oneShots == 0)
        return;
    PoolState& state = currentState();
    if (m_oneShots & OneShotOpacity)
        state.opacity = 1.0f;
    if (m_oneShots & OneShotClipRect)
        state.clipRect = Rect();
    if (m_oneShots & OneShotShader) {
        state.shaderProgram = nullptr;
        currentShaderAction() = nullptr;
    }
    if (m_oneShots & OneShotCompositionMode)
        state.compositionMode = CompositionMode::Normal;
    if (m_oneShots & OneShotBlendEquation)
        state.blendEquation = DefaultBlendEquation;
    m_oneShots = 0;
}

void DrawPool::add(const Color& color, const TexturePtr& texture, const DrawMethod& method,
                   const CoordsBufferPtr& coords)
{
    const bool prepared = hasGeometry(coords);
    // A textured request needs either a source rectangle or prepared coordinates; with neither
    // there is nothing to sample.
    if (texture && !method.src.isValid() && !prepared)
        return;

    Texture* atlasTexture = nullptr;
    DrawMethod moved;
    const DrawMethod* request = &method;
    if (texture && m_atlas)
        if (const AtlasRegion* region = texture->getAtlasRegion()) {
            atlasTexture = region->atlasTexture.load(std::memory_order_acquire);
            // The source is given relative to the texture, so it moves to the region's place in
            // the atlas: (0,0) to (31,31) with a region at (64,32) becomes (64,32) to (95,63).
            // Prepared coordinates are appended as they are, so whoever filled them has to have
            // included the region already.
            if (method.src.isValid()) {
                moved = method;
                moved.src.translate(Point(region->x, region->y));
                request = &moved;
            }
        }

    const PoolState& state = currentState();
    // Only values that differ from the defaults are mixed in, so a plain white, untransformed draw
    // costs few steps. The mixing order is fixed because hash_combine depends on it.
    uint64_t hash = 0;
    if (m_frameBufferLevel != 0)
        hash = hash_combine(hash, m_frameBufferSequence);
    if (state.blendEquation != DefaultBlendEquation)
        hash = hash_combine(hash, state.blendEquation);
    if (state.compositionMode != CompositionMode::Normal)
        hash = hash_combine(hash, uint64_t(state.compositionMode));
    if (state.opacity < 1.0f)
        hash = hash_combine(hash, floatHash(state.opacity));
    if (state.clipRect.isValid())
        hash = DrawPool::rectHash(hash, state.clipRect);
    if (state.shaderProgram)
        hash = hash_combine(hash, state.shaderProgram->getHash());
    if (state.transformMatrix.hash() != identity_hash)
        hash = hash_combine(hash, state.transformMatrix.hash());
    if (color.rgba() != Color::white.rgba())
        hash = hash_combine(hash, color.rgba());
    // Textures placed in the same atlas texture get the same hash here, which is what lets draws
    // of different images join one batch.
    if (atlasTexture)
        hash = hash_combine(hash, atlasTexture->getHash());
    else if (texture)
        hash = hash_combine(hash, texture->getHash());
    addHashed(hash, color, texture, atlasTexture, *request, coords);
}

void DrawPool::addHashed(uint64_t hash, const Color& color, const TexturePtr& texture, Texture* atlasTexture,
                         const DrawMethod& method, const CoordsBufferPtr& coords)
{
    const bool prepared = hasGeometry(coords);
    // The frame hash needs the geometry on top of the state, while the batch hash must stay free
    // of it; otherwise two rectangles with the same state could not share a batch. Hence the
    // separate drawHash.
    if (m_frameBuffer) {
        uint64_t drawHash = hash;
        switch (method.type) {
        case DrawMethodType::Triangle:
            for (const Point* corner : {&method.a, &method.b, &method.c})
                if (*corner != Point(0, 0))
                    drawHash = hash_combine(drawHash, trianglePointHash(*corner));
            break;
        case DrawMethodType::BoundingRect:
            // The place of a frame counts as well as its width: two frames of one width elsewhere
            // are no repeat.
            if (method.dest.isValid())
                drawHash = DrawPool::rectHash(drawHash, method.dest);
            if (method.intValue != 0)
                drawHash = hash_combine(drawHash, method.intValue);
            break;
        default:
            if (method.dest.isValid())
                drawHash = DrawPool::rectHash(drawHash, method.dest);
            if (method.src.isValid())
                drawHash = DrawPool::rectHash(drawHash, method.src);
            break;
        }
        // Ready-made coordinates carry their place in themselves: what they draw and where enters
        // the frame, so a label that moves is drawn again.
        if (prepared)
            drawHash = hash_combine(drawHash, coordsHash(*coords));
        // A shape whose hash equals the one fed just before is dropped, as it would repeat the
        // same draw. Prepared coordinates are added even then.
        if (!feedHash(drawHash) && !prepared)
            return;
    }

    PoolState state = getState(texture, atlasTexture, color);
    state.hash = hash;
    std::vector<DrawObject>& list = m_objects[size_t(m_currentOrder)];
    CoordsBuffer* buffer = nullptr;
    // Only the last batch of the list is tried at first, which keeps the painting order. Actions
    // and frame buffer steps have no coords, so nothing joins across them here. With m_alwaysGroup
    // an earlier batch may be found too: states A, B, A give two batches instead of three, and the
    // second A is then painted before B.
    if (!list.empty() && list.back().coords && list.back().state == state)
        buffer = list.back().coords.get();
    else if (m_alwaysGroup)
        buffer = findGroup(state);
    if (!buffer) {
        DrawObject& batch = list.emplace_back();
        batch.coords = getCoordsBuffer();
        batch.state = state;
        // Only the draw that opens a batch stores its shader action; draws that join later run
        // under that one.
        if (const Action& shaderAction = currentShaderAction())
            batch.shaderAction = shaderAction;
        // The unique id is set only when the texture must still be handled at draw time, so the
        // batch holds the texture alive until applyState gets to it.
        if (state.textureUniqueId != 0)
            batch.texture = texture;
        buffer = batch.coords.get();
        if (m_alwaysGroup)
            addGroup(hash, buffer, m_currentOrder, list.size() - 1);
    }

    if (prepared)
        buffer->append(*coords);
    else
        addCoords(*buffer, method);
    resetOneShots();
}

void DrawPool::addCoords(CoordsBuffer& buffer, const DrawMethod& method) const
{
    switch (method.type) {
    case DrawMethodType::Rect:
        if (method.src.isValid())
            buffer.addRect(method.dest, method.src);
        else
            buffer.addRect(method.dest);
        break;
    case DrawMethodType::Triangle:
        buffer.addTriangle(method.a, method.b, method.c);
        break;
    case DrawMethodType::RepeatedRect:
        buffer.addRepeatedRects(method.dest, method.src);
        break;
    case DrawMethodType::BoundingRect:
        buffer.addBoundingRect(method.dest, method.intValue);
        break;
    case DrawMethodType::UpsideDownRect:
        buffer.addUpsideDownRect(method.dest, method.src);
        break;
    }
}

// Actions and both frame buffer steps share one list, so a bind, its release and the actions
// between them keep their order. The lists are merged by index, which means draws meant to land
// inside a frame have to be in this list as well.
std::vector<DrawPool::DrawObject>& DrawPool::actionList()
{
    const DrawOrder order = m_type == DrawPoolType::Map ? DrawOrder::Third : DrawOrder::First;
    return m_objects[size_t(order)];
}

void DrawPool::addAction(Action action)
{
    actionList().emplace_back().action = std::move(action);
}

DrawPool::PoolState DrawPool::getState(const TexturePtr& texture, Texture* atlasTexture, const Color& color) const
{
    PoolState state = currentState();
    if (state.color.rgba() != color.rgba())
        state.color = color;
    // Separate frames get separate sequence numbers, so their draws never compare equal, even at
    // the same level and with the same texture.
    if (m_frameBufferLevel != 0)
        state.frameBufferSequence = m_frameBufferSequence;
    if (atlasTexture) {
        state.textureId = atlasTexture->getId();
        state.textureMatrixId = atlasTexture->getTransformMatrixId();
    } else if (texture) {
        // A created, cacheable texture that cannot go into an atlas is drawn by its own ids. The
        // rest, whether not created yet, not cacheable or still waiting for a place, are named by
        // unique id, which makes addHashed keep the texture for applyState.
        if (texture->getId() != 0 && texture->canCacheInAtlas() && (!m_atlas || !m_atlas->canAdd(*texture))) {
            state.textureId = texture->getId();
            state.textureMatrixId = texture->getTransformMatrixId();
        } else {
            state.textureUniqueId = texture->getUniqueId();
        }
    }
    return state;
}

void DrawPool::setOpacity(float opacity, bool onlyOnce)
{
    currentState().opacity = opacity;
    if (onlyOnce)
        m_oneShots |= OneShotOpacity;
}

void DrawPool::setClipRect(const Rect& clipRect, bool onlyOnce)
{
    currentState().clipRect = clipRect;
    if (onlyOnce)
        m_oneShots |= OneShotClipRect;
}

void DrawPool::setCompositionMode(CompositionMode mode, bool onlyOnce)
{
    currentState().compositionMode = mode;
    if (onlyOnce)
        m_oneShots |= OneShotCompositionMode;
}

void DrawPool::setBlendEquation(uint32_t equation, bool onlyOnce)
{
    currentState().blendEquation = equation;
    if (onlyOnce)
        m_oneShots |= OneShotBlendEquation;
}

void DrawPool::setShaderProgram(const PainterShaderProgramPtr& program, bool onlyOnce, const Action& action)
{
    PoolState& state = currentState();
    PainterShaderProgram* replaceColor = g_painter ? g_painter->getReplaceColorShader().get() : nullptr;
    // While the replace-colour program is set, other programs and even null are ignored;
    // resetShaderProgram clears it directly. The first test keeps a state without a program from
    // matching when there is no painter and replaceColor is null.
    if (state.shaderProgram && state.shaderProgram == replaceColor)
        return;
    if (program) {
        // Other programs make republishDelay return at most 50 milliseconds, so their picture is
        // refreshed even when the draws stay the same. beginPreparation sets the delay back to
        // zero, so it lasts only as long as such a program is in use.
        if (program.get() != replaceColor)
            m_shaderRefreshDelay = 50;
        state.shaderProgram = program.get();
        currentShaderAction() = action;
    } else {
        state.shaderProgram = nullptr;
        currentShaderAction() = nullptr;
    }
    if (onlyOnce)
        m_oneShots |= OneShotShader;
}

void DrawPool::resetShaderProgram()
{
    currentState().shaderProgram = nullptr;
    currentShaderAction() = nullptr;
}

void DrawPool::pushTransformMatrix()
{
    m_transformStack.push_back(currentState().transformMatrix);
}

// A pop without a matching push leaves the current transformation alone.
void DrawPool::popTransformMatrix()
{
    if (m_transformStack.empty())
        return;
    setTransform(m_transformStack.back());
    m_transformStack.pop_back();
}

void DrawPool::translate(float x, float y)
{
    Matrix3 step;
    step = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, x, y, 1.0f};
    // The step is multiplied onto the right of the current matrix, as in rotate, so the order of
    // the calls matters.
    setTransform(currentState().transformMatrix * step);
}

void DrawPool::rotate(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    Matrix3 step;
    step = {c, s, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 1.0f};
    setTransform(currentState().transformMatrix * step);
}

// Replaces the transformation instead of adding to it, so it has to come before translate and
// rotate: translate(5, 0) followed by scale(2) loses the offset. Repeating the current factor
// changes nothing, and each preparation starts from factor 1.
void DrawPool::scale(float factor)
{
    if (factor == m_currentScale)
        return;
    m_currentScale = factor;
    Matrix3 step;
    step = {factor, 0.0f, 0.0f, 0.0f, factor, 0.0f, 0.0f, 0.0f, 1.0f};
    setTransform(step);
}

// Starts an offscreen frame with a fresh default state one step up the state stack. The level
// tells nested frames apart and picks the temporary buffer, while the sequence counts the frames
// of a preparation. Two frames one after the other both have level 1 but sequences 1 and 2, so
// they reuse the buffer without mixing their batches.
void DrawPool::bindFrameBuffer(const Size& size)
{
    ++m_frameBufferLevel;
    ++m_frameBufferSequence;
    ++m_stateIndex;
    currentState() = defaultState();
    if (currentShaderAction())
        currentShaderAction() = nullptr;
    DrawObject& object = actionList().emplace_back();
    object.frameBufferStep = FrameBufferStep::Bind;
    object.frameBufferLevel = m_frameBufferLevel;
    object.frameBufferRect = Rect(Point(), size);
}

void DrawPool::releaseFrameBuffer(const Rect& dest)
{
    // Steps back before the object is made, because the finished frame is drawn with the
    // surrounding state. The level goes down only at the end, since the release must name the same
    // buffer as its bind.
    --m_stateIndex;
    DrawObject& object = actionList().emplace_back();
    object.frameBufferStep = FrameBufferStep::Release;
    object.frameBufferLevel = m_frameBufferLevel;
    object.frameBufferRect = dest;
    // The state the frame is drawn with is the one around the bind, as it stands now.
    object.state = currentState();
    if (const Action& shaderAction = currentShaderAction())
        object.shaderAction = shaderAction;
    // The destination enters the frame hash, so a frame with unchanged content that moves is still
    // drawn again.
    if (m_frameBuffer && !(dest.width() == 0 && dest.height() == 0))
        feedHash(DrawPool::rectHash(0, dest));
    --m_frameBufferLevel;
}

const FrameBufferPtr& DrawPool::getTemporaryFrameBuffer(uint8_t level)
{
    // Grows the list up to the asked level, so level 1 on an empty list makes buffers 0 and 1. The
    // returned reference points into the vector and lasts only until the list grows again.
    while (m_temporaryFrameBuffers.size() <= level) {
        auto frameBuffer = std::make_shared<FrameBuffer>();
        frameBuffer->setSmooth(false);
        m_temporaryFrameBuffers.push_back(std::move(frameBuffer));
    }
    return m_temporaryFrameBuffers[level];
}

CoordsBufferPtr DrawPool::getCoordsBuffer()
{
    // Each new buffer reserves 64 floats per array, enough for five rectangles of twelve floats;
    // recycled ones keep whatever capacity they reached.
    if (m_freeCoords.empty())
        return std::make_shared<CoordsBuffer>(64);
    CoordsBufferPtr buffer = std::move(m_freeCoords.back());
    m_freeCoords.pop_back();
    return buffer;
}

int64_t DrawPool::refreshElapsed() const
{
    return g_clock.millis() - m_refreshStart.load(std::memory_order_relaxed);
}

// Zero means no timed refresh, so it must not win the minimum: delays of 50 and 1000 give 50, 0
// and 1000 give 1000, and two zeros give 0.
uint16_t DrawPool::republishDelay() const
{
    const uint16_t shader = m_shaderRefreshDelay, refresh = m_refreshDelay;
    if (shader && refresh)
        return std::min(shader, refresh);
    return shader ? shader : refresh;
}

bool DrawPool::wantsPreparation() const
{
    if (hasFrameChanged())
        return true;
    const uint16_t delay = republishDelay();
    return delay != 0 && refreshElapsed() >= delay;
}

uint64_t DrawPool::rectHash(uint64_t seed, const Rect& rect)
{
    using stdext::hash_combine;
    return hash_combine(hash_combine(seed, pointHash(rect.topLeft())), pointHash(rect.bottomRight()));
}

uint64_t DrawPool::pointHash(const Point& point)
{
    // The products are taken unsigned because large coordinates may wrap. The constant mixed into
    // x keeps the origin from hashing to zero: (0, 0) gives 2000183 * 54059.
    const auto a = int32_t(uint32_t(point.x) * 76963u) ^ 2000183;
    const auto b = int32_t(uint32_t(point.y) * 76963u);
    return (uint64_t(int64_t(a)) * 54059u) ^ uint64_t(int64_t(b));
}

// Folds one draw into the frame hash in draw order, so the same draws in another order make a
// different frame. A hash equal to the previous one is left out and reported as false: A, A, B
// gives the same frame hash as A, B.
bool DrawPool::feedHash(uint64_t hash)
{
    if (hash == m_lastDrawHash)
        return false;
    m_lastDrawHash = hash;
    m_frameHash.store(hash_combine(m_frameHash.load(std::memory_order_relaxed), hash), std::memory_order_relaxed);
    return true;
}

void DrawPool::resetFrameChange()
{
    // The finished frame's hash becomes the one to compare with, and collecting starts again from
    // zero. This has to happen before the first draw of a preparation.
    m_previousFrameHash = m_frameHash.load(std::memory_order_relaxed);
    m_frameHash.store(0, std::memory_order_relaxed);
    m_lastDrawHash = 0;
}

namespace {

constexpr size_t FirstGroupTableSize = 64;

// The mask only works for table sizes that are powers of two, which holds because addGroup starts
// at 64 and doubles.
size_t groupSlot(uint64_t hash, size_t mask)
{
    return size_t((hash * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

} // namespace

CoordsBuffer* DrawPool::findGroup(const PoolState& state) const
{
    // Also covers the table that has not been allocated yet, whose size of 0 would make a useless
    // mask.
    if (m_groupCount == 0)
        return nullptr;
    // Linear probing; a slot of another generation ends the run. A slot whose hash matches but
    // whose batch draws another state is passed over, so colliding states keep batches of their own.
    const size_t mask = m_groups.size() - 1;
    for (size_t i = groupSlot(state.hash, mask);; i = (i + 1) & mask) {
        const GroupSlot& slot = m_groups[i];
        if (slot.generation != m_groupGeneration)
            return nullptr;
        if (slot.hash != state.hash)
            continue;
        const std::vector<DrawObject>& list = m_objects[size_t(slot.order)];
        if (slot.index < list.size() && list[slot.index].state == state)
            return slot.buffer;
    }
}

void DrawPool::addGroup(uint64_t hash, CoordsBuffer* buffer, DrawOrder order, size_t index)
{
    // At most half full, so that every probe meets a free slot.
    if (2 * (m_groupCount + 1) > m_groups.size()) {
        // A table of 64 takes 32 entries; the next one needs 2 * 33 = 66 and doubles it to 128.
        // Only slots of the current generation move over, and the calls made for them never grow
        // the table again.
        std::vector<GroupSlot> old(std::max(FirstGroupTableSize, 2 * m_groups.size()));
        old.swap(m_groups);
        const uint32_t generation = m_groupGeneration;
        m_groupGeneration = 1;
        m_groupCount = 0;
        for (const GroupSlot& slot : old)
            if (slot.generation == generation)
                addGroup(slot.hash, slot.buffer, slot.order, slot.index);
    }
    const size_t mask = m_groups.size() - 1;
    size_t i = groupSlot(hash, mask);
    while (m_groups[i].generation == m_groupGeneration)
        i = (i + 1) & mask;
    // Stores the list index rather than the object's address, since the list moves its objects
    // when it grows. The buffer pointer stays good because the batch holds the buffer by shared
    // pointer.
    m_groups[i] = {hash, buffer, m_groupGeneration, uint32_t(index), order};
    ++m_groupCount;
}

void DrawPool::clearGroups()
{
    // Raising the generation empties the table without touching its slots. When the counter wraps
    // to 0, slots from long ago could look current, so the table is wiped and counting restarts at
    // 1.
    m_groupCount = 0;
    if (++m_groupGeneration == 0) {
        std::fill(m_groups.begin(), m_groups.end(), GroupSlot{});
        m_groupGeneration = 1;
    }
}

void DrawPool::setAtlas(std::shared_ptr<TextureAtlas> atlas)
{
    m_atlas = std::move(atlas);
    // The user number identifies this pool when drawPass reports a drawn generation to the atlas.
    if (m_atlas)
        m_atlasUser = m_atlas->addUser();
}

void DrawPool::beginPreparation()
{
    m_preparations.fetch_add(1, std::memory_order_relaxed);
    // Read before any draw looks up an atlas region. The number then travels with the list through
    // publishing and taking, so drawPass reports the generation the drawn list was prepared under.
    m_preparingAtlasGeneration = m_atlas ? m_atlas->generation() : 0;
    clearGroups();
    resetFrameChange();
    currentState() = defaultState();
    currentShaderAction() = nullptr;
    m_frameBufferSequence = 0;
    m_shaderRefreshDelay = 0;
    m_currentScale = 1.0f;
}

// Replaces the frame hash and moves the refresh start back by 1000 milliseconds, so a refresh
// delay of up to that length counts as elapsed at once.
void DrawPool::forceRepaint()
{
    if (m_frameBuffer)
        m_frameHash.store(1, std::memory_order_relaxed);
    m_refreshStart.fetch_sub(1000, std::memory_order_relaxed);
}

void DrawPool::destroyObjects(std::vector<DrawObject>& list)
{
    // Buffers go back to the free list here rather than through a deleter: a shared pointer with
    // a deleter of its own would allocate its control block at every batch.
    const bool recycle = isEnabled();
    for (DrawObject& object : list)
        if (object.coords && recycle && object.coords.use_count() == 1) {
            object.coords->clear();
            m_freeCoords.push_back(std::move(object.coords));
        }
    list.clear();
}

// Moves source behind target and joins the two batches at the seam when their states match: [A, B]
// and [B, C] become [A, B, C], with B holding both geometries. An empty target just swaps. The
// source is left empty in every case.
void DrawPool::appendMerged(std::vector<DrawObject>& target, std::vector<DrawObject>& source)
{
    if (source.empty())
        return;
    if (target.empty()) {
        target.swap(source);
        return;
    }
    size_t first = 0;
    DrawObject& last = target.back();
    DrawObject& next = source.front();
    if (last.coords && next.coords && last.state == next.state) {
        last.coords->append(*next.coords);
        first = 1;
    }
    for (size_t i = first; i < source.size(); ++i)
        target.push_back(std::move(source[i]));
    // Keeps the batch that was joined, if there was one, so that destroyObjects can recycle its
    // buffer; the other entries were moved away.
    source.resize(first);
    destroyObjects(source);
}

// Fixes everything added so far below whatever follows, whichever order it was added in. The
// groups go first because their indexes refer to lists that are about to be emptied.
void DrawPool::flushLists()
{
    clearGroups();
    for (std::vector<DrawObject>& list : m_objects)
        appendMerged(m_flushedList, list);
}

void DrawPool::finishPreparation()
{
    lock();
    bool publish = hasFrameChanged();
    if (!publish) {
        const uint16_t delay = republishDelay();
        publish = delay != 0 && refreshElapsed() >= delay;
    }
    // A published list that nobody took is replaced, not extended. It is emptied first so that the
    // flushed draws can be swapped in, and the order lists follow them. When nothing is published
    // the new draws are thrown away, and the drawing side goes on with the list it has.
    if (publish) {
        m_hasNewList = true;
        m_refreshStart.store(g_clock.millis(), std::memory_order_relaxed);
        destroyObjects(m_publishedList);
        appendMerged(m_publishedList, m_flushedList);
        for (std::vector<DrawObject>& list : m_objects)
            appendMerged(m_publishedList, list);
        // Target and atlas generation change under the same lock as the list, so the drawing side
        // never pairs them with another list.
        m_publishedTarget = m_preparedTarget;
        m_publishedAtlasGeneration = m_preparingAtlasGeneration;
    } else {
        for (std::vector<DrawObject>& list : m_objects)
            destroyObjects(list);
        destroyObjects(m_flushedList);
    }
    unlock();
}

bool DrawPool::takeNewList()
{
    lock();
    const bool fresh = m_hasNewList;
    if (fresh) {
        // A swap puts the list drawn so far into the published slot, where the next publishing
        // recycles its buffers. The drawing side thus never touches the free list itself.
        m_publishedList.swap(m_drawnList);
        m_drawnTarget = m_publishedTarget;
        m_drawnAtlasGeneration = m_publishedAtlasGeneration;
        m_hasNewList = false;
    }
    unlock();
    return fresh;
}

void DrawPool::drawObjects()
{
    m_drawCalls = 0;
    // The list is read but not emptied, because a pool without a frame buffer draws it again in
    // later passes. Only batches count as draw calls, not actions or frame buffer steps.
    for (const DrawObject& object : m_drawnList) {
        if (object.action) {
            object.action();
            continue;
        }
        if (object.frameBufferStep != FrameBufferStep::None) {
            drawFrameBufferStep(object);
            continue;
        }
        if (!object.coords)
            continue;
        applyState(object.state, object.shaderAction, object.texture);
        g_painter->drawCoords(*object.coords, DrawMode::Triangles);
        ++m_drawCalls;
    }
}

void DrawPool::drawFrameBufferStep(const DrawObject& object)
{
    const FrameBufferPtr& frameBuffer = getTemporaryFrameBuffer(object.frameBufferLevel);
    if (object.frameBufferStep == FrameBufferStep::Bind) {
        applyState(PoolState{}, nullptr, nullptr);
        frameBuffer->resize(object.frameBufferRect.size());
        frameBuffer->bind();
        return;
    }
    // The frame is closed before the surrounding state is applied, so that state governs how the
    // finished frame is drawn and not the frame itself.
    frameBuffer->release();
    applyState(object.state, object.shaderAction, object.texture);
    frameBuffer->prepare(object.frameBufferRect, Rect(), Color::alpha);
    frameBuffer->draw();
}

void DrawPool::drawPass()
{
    const bool fresh = takeNewList();
    if (m_frameBuffer) {
        // Without a new list the buffer still holds the last picture, so no batch is drawn and
        // only the buffer itself is shown below.
        if (!fresh)
            m_drawCalls = 0;
        else if (m_frameBuffer->getTexture()) {
            m_frameBuffer->bind();
            drawObjects();
            m_frameBuffer->release();
            ++m_renderCount;
            if (m_atlas) {
                m_atlas->flush();
                m_atlas->userDrew(m_atlasUser, m_drawnAtlasGeneration);
            }
        }
        // The batches leave their last state in the painter; it is cleared so that neither the
        // callbacks nor the buffer's own draw inherit it.
        g_painter->resetState();
        if (m_beforeDraw)
            m_beforeDraw();
        m_frameBuffer->draw();
        if (m_afterDraw)
            m_afterDraw();
        return;
    }
    // With no buffer to keep the picture, the list is replayed in each pass, and the atlas is told
    // each time. The render count still rises only for a new list.
    drawObjects();
    if (fresh)
        ++m_renderCount;
    if (m_atlas) {
        m_atlas->flush();
        m_atlas->userDrew(m_atlasUser, m_drawnAtlasGeneration);
    }
}
