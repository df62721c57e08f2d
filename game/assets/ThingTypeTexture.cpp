// The textures of a thing type: per animation phase every frame packed into one power-of-two grid
// with the bounding rectangle of each frame's visible pixels.
#include "game/assets/ThingType.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/Color.h"
#include "engine/core/Logger.h"
#include "engine/core/PointFormat.h"
#include "engine/core/WorkerPool.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/ImageRecycler.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "game/base/GameConfig.h"
#include "game/assets/LightSink.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/SpriteManager.h"

#include <fmt/core.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <string_view>

namespace {

const TexturePtr NullTexture;
// The types queued for a texture job or inside one.
std::atomic<int> s_textureJobs{0};
std::atomic<size_t> s_textureJobWaiters{0};

// The types waiting for a texture job. A request starts a job when none runs; a job takes a few
// types at a time and, while many wait, starts a helper, up to one job per worker thread but two
// (the logic loop holds one worker, and one stays free for the frame's own pool jobs). A burst of
// requests (a new view, an opened container) so wakes a few workers, not one per type, and off the
// requesting thread. Never destroyed: jobs may still run while the process exits.
struct TextureJobQueue
{
    std::mutex lock;
    std::deque<ThingTypePtr> pending;
    unsigned jobs = 0;
    const unsigned limit = g_asyncDispatcher.threadCount() > 2 ? g_asyncDispatcher.threadCount() - 2 : 1;
};

// What waits before a job starts a helper, and the most types a job takes at once (expensive
// types, creatures of many frames, stay spread over the jobs).
constexpr size_t HelperBacklog = 8, MaxTypesTaken = 4;
// How long a job builds before it queues its rest behind the pool jobs that came meanwhile.
constexpr auto TextureJobTurn = std::chrono::milliseconds(2);

TextureJobQueue& textureJobQueue()
{
    static TextureJobQueue& queue = *new TextureJobQueue;
    return queue;
}
const std::vector<ThingType::TextureData::Pos> NoPositions;
thread_local ThingDrawRecord* t_drawRecord = nullptr;
std::atomic<uint64_t> s_drawRecordSerial{0};

constexpr std::string_view SpriteMissing =
    "Failed to fetch sprite id {} for thing {} ({}, {}), layer {}, pattern {}x{}x{}, frame {}";
constexpr std::string_view LegacySpriteMissing =
    "Failed to fetch sprite id {} for thing {} ({}, {}), layer {}, pattern {}x{}x{}, frame {}, offset {}x{}";
constexpr std::string_view CustomImageTooSmall =
    "Image '{}' of thing {} is {}x{}, smaller than its {}x{} layout; the cells outside it stay empty";

const char* categoryName(ThingCategory category)
{
    switch (category) {
    case ThingCategory::Item:
        return "item";
    case ThingCategory::Creature:
        return "creature";
    case ThingCategory::Effect:
        return "effect";
    case ThingCategory::Missile:
        return "missile";
    default:
        return "unknown";
    }
}

// The memory of the layouts whose textures were uploaded or dropped, for the next builds; up to 16 MiB
// wait (a burst of 128 creature layouts of 128 x 256). Never destroyed: jobs may still build while
// the process exits.
ImageRecycler& layoutImages()
{
    static ImageRecycler& recycler = *new ImageRecycler(size_t(16) << 20);
    return recycler;
}

// The image this thread decodes each sprite of a build into, reused from sprite to sprite.
ImagePtr& spriteScratch()
{
    thread_local ImagePtr scratch;
    return scratch;
}

int nextPowerOfTwo(int value)
{
    int power = 1;
    while (power < value)
        power *= 2;
    return power;
}

// The smallest rectangle of `cell` holding a pixel with non-zero alpha; the inverted cell when none
// does. Only the part of the cell inside the image is read.
Rect visibleRect(const Image& image, const Rect& cell)
{
    Rect found(Point(cell.x2, cell.y2), Point(cell.x1, cell.y1));
    const int left = std::max(cell.x1, 0), right = std::min(cell.x2, image.getWidth() - 1);
    const int bottom = std::min(cell.y2, image.getHeight() - 1);
    const size_t stride = size_t(image.getWidth()) * 4;
    const uint8_t* pixels = image.getPixels().data();
    for (int y = std::max(cell.y1, 0); y <= bottom; ++y) {
        // Each row is scanned from the left to its first visible pixel and from the right to its last.
        const uint8_t* alpha = pixels + size_t(y) * stride + 3;
        int first = left;
        while (first <= right && alpha[size_t(first) * 4] == 0)
            ++first;
        if (first > right)
            continue;
        int last = right;
        while (alpha[size_t(last) * 4] == 0)
            --last;
        found.x1 = std::min(found.x1, first);
        found.y1 = std::min(found.y1, y);
        found.x2 = std::max(found.x2, last);
        found.y2 = std::max(found.y2, y);
    }
    return found;
}

} // namespace

Size ThingType::textureGrid(int width, int height, int frames, int spriteSize)
{
    const int w2 = nextPowerOfTwo(width), h2 = nextPowerOfTwo(height);
    const int64_t needed = int64_t(w2) * h2 * frames;
    Size best(spriteSize, spriteSize);
    for (int i = w2; i <= spriteSize; i *= 2)
        for (int j = h2; j <= spriteSize; j *= 2) {
            const int64_t area = int64_t(i) * j;
            if (area < needed)
                continue;
            const int64_t bestArea = int64_t(best.width()) * best.height();
            if (area < bestArea || (area == bestArea && i + j < best.width() + best.height()))
                best = Size(i, j);
        }
    return best;
}

ThingType::TextureData& ThingType::textureData(int phase)
{
    std::call_once(m_textureDataSized,
                   [this] { m_textureData = std::make_unique<TextureData[]>(std::max<size_t>(m_animationPhases, 1)); });
    return m_textureData[size_t(phase)];
}

const std::vector<ThingType::TextureData::Pos>& ThingType::getTexturePositions(int phase)
{
    if (m_null || phase < 0 || phase >= std::max<int>(m_animationPhases, 1))
        return NoPositions;
    TextureData& data = textureData(phase);
    return data.recordsReady.load(std::memory_order_acquire) ? data.pos : NoPositions;
}

const TexturePtr& ThingType::getTexture(int phase)
{
    if (m_null || phase < 0 || phase >= std::max<int>(m_animationPhases, 1))
        return NullTexture;
    m_lastUseTimer.restart();
    if (ThingDrawRecord* record = t_drawRecord; record && m_drawRecordSerial != record->serial) {
        m_drawRecordSerial = record->serial;
        if (ThingTypePtr self = std::static_pointer_cast<ThingType>(weak_from_this().lock()))
            record->types.push_back(std::move(self));
    }
    TextureData& data = textureData(phase);
    if (const TexturePtr& texture = data.peekSource())
        return texture;
    if (data.failed.load(std::memory_order_relaxed))
        return NullTexture;

    const bool immediate = !g_app.isBuildingTexturesAsync() || (g_drawPool.getCurrentType() == DrawPoolType::Foreground &&
                                                              ProtocolProfile::current().isUsingProtobuf());
    if (immediate) {
        loadTexture(phase);
        return data.peekSource();
    }
    if (!m_textureBuildQueued.exchange(true)) {
        s_textureJobs.fetch_add(1, std::memory_order_acq_rel);
        TextureJobQueue& queue = textureJobQueue();
        bool startJob = false;
        {
            const std::lock_guard guard(queue.lock);
            queue.pending.push_back(std::static_pointer_cast<ThingType>(shared_from_this()));
            startJob = queue.jobs == 0;
            queue.jobs += startJob ? 1 : 0;
        }
        if (startJob)
            g_asyncDispatcher.detach(&ThingType::runTextureJob);
    }
    return NullTexture;
}

void ThingType::recordDraws(ThingDrawRecord* record)
{
    if (record) {
        record->types.clear();
        record->missingTextures = 0;
        record->serial = s_drawRecordSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    t_drawRecord = record;
}

void ThingType::runTextureJob()
{
    TextureJobQueue& queue = textureJobQueue();
    const auto turnEnd = std::chrono::steady_clock::now() + TextureJobTurn;
    std::vector<ThingTypePtr> taken;
    for (;;) {
        bool helper = false;
        {
            // A share of what waits: the jobs meet at the lock seldom and end about together.
            const std::lock_guard guard(queue.lock);
            if (queue.pending.empty()) {
                --queue.jobs;
                return;
            }
            const size_t count = std::clamp<size_t>(queue.pending.size() / (queue.jobs + 1), 1, MaxTypesTaken);
            for (size_t i = 0; i < count; ++i) {
                taken.push_back(std::move(queue.pending.front()));
                queue.pending.pop_front();
            }
            helper = queue.pending.size() >= HelperBacklog && queue.jobs < queue.limit;
            queue.jobs += helper ? 1 : 0;
        }
        if (helper)
            g_asyncDispatcher.detach(&ThingType::runTextureJob);
        for (ThingTypePtr& type : taken) {
            // A build that throws costs its own type only; the others are still built.
            try {
                for (int i = 0; i < std::max<int>(type->m_animationPhases, 1); ++i)
                    type->loadTexture(i);
            } catch (...) {
                logPoolTaskFailure(std::current_exception());
            }
            type->m_textureBuildQueued.store(false);
        }
        // Counted off together: the count's cache line is shared with every requester.
        const int built = int(taken.size());
        taken.clear();
        if (s_textureJobs.fetch_sub(built) == built)
            s_textureJobs.notify_all();
        if (std::chrono::steady_clock::now() >= turnEnd) {
            g_asyncDispatcher.detach(&ThingType::runTextureJob);
            return;
        }
    }
}

void ThingType::waitForTextureJobs()
{
    if (s_textureJobs.load(std::memory_order_acquire) == 0)
        return;
    s_textureJobWaiters.fetch_add(1);
    // Asleep rather than spinning: on a busy machine a spinning waiter takes the core a job needs.
    for (int jobs = s_textureJobs.load(); jobs != 0; jobs = s_textureJobs.load())
        s_textureJobs.wait(jobs);
    s_textureJobWaiters.fetch_sub(1);
}

size_t ThingType::textureJobWaiters()
{
    return s_textureJobWaiters.load();
}

int ThingType::textureJobsInFlight()
{
    return s_textureJobs.load();
}

void ThingType::loadTexture(int phase)
{
    TextureData& data = textureData(phase);
    if (!data.getSource() && !data.failed.load(std::memory_order_relaxed))
        buildTexture(phase, data);
}

bool ThingType::buildTexture(int phase, TextureData& data)
{
    const int spriteSize = g_gameConfig.getSpriteSize();
    const int width = std::max(m_size.width(), 1), height = std::max(m_size.height(), 1);
    const bool masks = m_category == ThingCategory::Creature && m_layers > 1;
    const int slots = masks ? 5 : m_layers, factor = masks ? 5 : 1;
    const int px = m_numPatternX, py = m_numPatternY, pz = m_numPatternZ;
    const int frames = factor * px * py * pz;
    const int phases = std::max<int>(m_animationPhases, 1);
    const Size grid = textureGrid(width, height, frames, spriteSize);
    const Size layout(grid.width() * spriteSize, grid.height() * spriteSize);
    const int cellsPerRow = std::max(grid.width() / width, 1);
    const bool protobuf = ProtocolProfile::current().isUsingProtobuf();

    ImagePtr image;
    const bool custom = phase == 0 && !m_customImage.empty();
    if (custom) {
        image = Image::load(m_customImage);
        if (image && (image->getWidth() < layout.width() || image->getHeight() < layout.height()))
            g_logger.error(fmt::format(fmt::runtime(CustomImageTooSmall), m_customImage, m_id, image->getWidth(),
                                       image->getHeight(), layout.width(), layout.height()));
    }
    const bool painting = !image;
    if (painting)
        image = layoutImages().take(layout);

    static const Color maskColors[] = {Color::red, Color::green, Color::blue, Color::yellow};
    std::vector<TextureData::Pos> records(size_t(std::max(frames, 0)),
                                          TextureData::Pos{Rect(0, 0, -1, -1), Rect(0, 0, -1, -1), Point(0, 0)});
    bool transparent = false;
    const auto spriteOf = [this](size_t index) { return index < m_spritesIndex.size() ? m_spritesIndex[index] : 0u; };

    for (int z = 0; z < pz; ++z)
        for (int y = 0; y < py; ++y)
            for (int x = 0; x < px; ++x)
                for (int slot = 0; slot < slots; ++slot) {
                    const int frame = (((slot % factor) * pz + z) * py + y) * px + x;
                    const Point corner((frame % cellsPerRow) * width * spriteSize,
                                       (frame / cellsPerRow) * height * spriteSize);
                    const int layer = masks && slot > 0 ? 1 : slot;
                    const size_t base =
                        ((((size_t(phase % phases) * pz + z) * py + y) * px + x) * m_layers + size_t(layer));
                    if (painting) {
                        const int tiles = protobuf ? 1 : width * height;
                        for (int tile = 0; tile < tiles; ++tile) {
                            const int i = tile % width, j = tile / width;
                            const uint32_t id =
                                spriteOf(protobuf ? base : (base * height + size_t(j)) * width + size_t(i));
                            if (id == 0)
                                continue;
                            bool busy = false;
                            const Image* sprite = g_sprites.getSpriteImage(id, busy, spriteScratch());
                            if (busy)
                                return false;
                            if (!sprite) {
                                // A sheet that failed to decode is tried again by the next request
                                // (its own error is logged); only a miss for good is remembered.
                                if (g_sprites.mayLoadLater(id))
                                    return false;
                                if (protobuf)
                                    g_logger.error(fmt::format(fmt::runtime(SpriteMissing), id, m_name, m_id,
                                                               categoryName(m_category), slot, x, y, z, phase));
                                else
                                    g_logger.error(fmt::format(fmt::runtime(LegacySpriteMissing), id, m_name, m_id,
                                                               categoryName(m_category), slot, x, y, z, corner, i, j));
                                data.failed.store(true, std::memory_order_relaxed);
                                return false;
                            }
                            if (sprite->hasTransparentPixel() && (protobuf || tile == 0))
                                transparent = true;
                            const Point at =
                                protobuf ? corner + Point((width - sprite->getWidth() / spriteSize) * spriteSize,
                                                          (height - sprite->getHeight() / spriteSize) * spriteSize)
                                         : corner + Point((width - i - 1) * spriteSize, (height - j - 1) * spriteSize);
                            // A mask slot paints the pixels of exactly its colour white, no others.
                            if (masks && slot > 0)
                                image->blitMasked(at, *sprite, maskColors[slot - 1], Color::white);
                            else
                                image->blit(at, *sprite);
                        }
                    }
                    TextureData::Pos& record = records[size_t(frame)];
                    record.originRect = Rect(corner, Size(width * spriteSize, height * spriteSize));
                    record.rect = visibleRect(*image, record.originRect);
                    record.offset = record.rect.topLeft() - corner;
                }

    if (m_opacity < 1.0f)
        transparent = true;
    int8_t unknown = -1;
    m_opaque.compare_exchange_strong(unknown, transparent ? 0 : 1, std::memory_order_relaxed);
    auto texture = std::make_shared<Texture>(image, false, false);
    texture->allowAtlasCache();
    // The records are written once: a rebuild after the sweep finds them in place, and the LIGHT
    // pool may be reading them. Two drawers that built the same phase at once (the map and a
    // widget) meet here under the lock, and only the first stores its records.
    const std::lock_guard guard(data.sourceLock);
    if (!data.recordsReady.load(std::memory_order_relaxed)) {
        data.pos = std::move(records);
        data.recordsReady.store(true, std::memory_order_release);
    }
    // The first build stays: a drawer may be reading it without the lock.
    if (!data.source) {
        data.source = std::move(texture);
        data.sourceReady.store(true, std::memory_order_release);
    }
    return true;
}

void ThingType::draw(const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int phase,
                     const Color& color, DrawContent content, LightSink* light)
{
    if (m_null || m_animationPhases == 0)
        return;
    phase %= m_animationPhases;
    const bool lightPool = g_drawPool.getCurrentType() == DrawPoolType::Light;
    const TexturePtr& texture = lightPool ? NullTexture : getTexture(phase);
    if (!lightPool && !texture) {
        if (t_drawRecord)
            ++t_drawRecord->missingTextures;
        return;
    }
    const std::vector<TextureData::Pos>& records = getTexturePositions(phase);
    const int frame = ((layer * m_numPatternZ + zPattern) * m_numPatternY + yPattern) * m_numPatternX + xPattern;
    if (frame < 0 || size_t(frame) >= records.size())
        return;

    const DrawPool* pool = g_drawPool.current();
    const float scale = pool ? pool->getScaleFactor() : 1.0f;
    const int spriteSize = g_gameConfig.getSpriteSize();
    const TextureData::Pos& record = records[size_t(frame)];
    const int left =
        dest.x +
        int(float(record.offset.x - m_displacement.x - (std::max(m_size.width(), 1) - 1) * spriteSize) * scale);
    const int top =
        dest.y +
        int(float(record.offset.y - m_displacement.y - (std::max(m_size.height(), 1) - 1) * spriteSize) * scale);
    const Rect screen(left, top, int(float(record.rect.width()) * scale), int(float(record.rect.height()) * scale));

    if (content == DrawContent::Sprites && texture) {
        Color tint = color;
        if (m_opacity < 1.0f)
            tint.setAlpha(m_opacity);
        const PainterShaderProgram* program = pool ? pool->getShaderProgram() : nullptr;
        if (program && program->useFramebuffer()) {
            // The shader works on the composed frame: drawn centred into a square buffer of at
            // least two tiles, which then goes to the screen around the frame's place.
            const int side = int(float(spriteSize * std::max(2, m_size.width() * m_size.height())) * scale);
            const int marginX = (side - screen.width()) / 2, marginY = (side - screen.height()) / 2;
            g_drawPool.bindFrameBuffer(Size(side, side));
            g_drawPool.addTexturedRect(Rect(marginX, marginY, screen.width(), screen.height()), texture, record.rect,
                                       tint);
            g_drawPool.releaseFrameBuffer(Rect(screen.x1 - marginX, screen.y1 - marginY, side, side));
            g_drawPool.resetShaderProgram();
        } else {
            g_drawPool.addTexturedRect(screen, texture, record.rect, tint);
        }
    }
    if (light && hasLight())
        light->addLightSource(screen.center(), m_light, g_drawPool.getOpacity());
}

bool ThingType::releaseTexturesIfIdle(int64_t idleMillis)
{
    if (m_null || m_lastUseTimer.ticksElapsed() <= idleMillis)
        return false;
    // A phase that failed on a missing sprite has no texture to drop; its failure is forgotten
    // all the same, so the next request tries the sprites again.
    const bool textured = textureData(0).getSource() != nullptr;
    bool released = textured;
    for (int i = 0; i < std::max<int>(m_animationPhases, 1); ++i) {
        TextureData& data = textureData(i);
        if (textured)
            data.setSource(nullptr);
        if (data.failed.exchange(false, std::memory_order_relaxed))
            released = true;
    }
    return released;
}
