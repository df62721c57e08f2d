/*
 * Plays a list of frame textures by copying the GL id of the current one into its own id. The
 * constructor wraps each image in a texture, create makes their GL objects, and update adopts the
 * first id, then advances by the frame delays. Setters record their flag at once but reach the
 * frames through g_mainDispatcher, while get plays the same frames from a position and timer the
 * caller holds.
 */
#include "engine/graphics/AnimatedTexture.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Timer.h"
#include "engine/graphics/Image.h"

namespace {

std::atomic<AnimatedTexture::RepaintRequest> s_repaintRequest{nullptr};

} // namespace

AnimatedTexture::AnimatedTexture(const Size& size, const std::vector<ImagePtr>& frames, std::vector<uint16_t> delays,
                                 uint16_t numPlays, bool buildMipmaps, bool compress)
    : m_numPlays(numPlays)
{
    // A refused size leaves m_frames empty, the state that create, get and update test for before
    // indexing.
    if (!setupSize(size))
        return;
    m_frames.reserve(frames.size());
    for (const ImagePtr& frame : frames)
        m_frames.push_back(std::make_shared<Texture>(frame, buildMipmaps, compress));
    // Missing delays become 0 and surplus ones are dropped, so a valid frame index is also valid
    // in m_delays.
    delays.resize(m_frames.size(), 0);
    m_delays = std::move(delays);
    m_animationTimer.restart();
}

// The mirrored id belongs to a frame, which releases its own GL object.
AnimatedTexture::~AnimatedTexture()
{
    setId(0);
}

void AnimatedTexture::create()
{
    // The current frame's id stands for all of them, since they are created together.
    if (m_frames.empty() || m_frames[getCurrentFrame()]->getId() != 0)
        return;
    for (const TexturePtr& frame : m_frames)
        frame->create();
}

void AnimatedTexture::buildHardwareMipmaps()
{
    if (hasFlag(HasMipmaps))
        return;
    setFlag(HasMipmaps, true);
    // The copied pointers keep the frames alive should this texture be destroyed before the event
    // runs.
    g_mainDispatcher.addEvent([frames = m_frames] {
        for (const TexturePtr& frame : frames)
            frame->buildHardwareMipmaps();
    });
}

void AnimatedTexture::setSmooth(bool smooth)
{
    setFlag(Smooth, smooth);
    g_mainDispatcher.addEvent([frames = m_frames, smooth] {
        for (const TexturePtr& frame : frames)
            frame->setSmooth(smooth);
    });
}

void AnimatedTexture::setRepeat(bool repeat)
{
    setFlag(Repeat, repeat);
    g_mainDispatcher.addEvent([frames = m_frames, repeat] {
        for (const TexturePtr& frame : frames)
            frame->setRepeat(repeat);
    });
}

void AnimatedTexture::allowAtlasCache()
{
    for (const TexturePtr& frame : m_frames)
        frame->allowAtlasCache();
}

TexturePtr AnimatedTexture::get(uint32_t& frame, Timer& timer) const
{
    if (m_frames.empty())
        return nullptr;
    if (frame >= m_frames.size())
        frame = 0;
    // A late call still advances by one frame only.
    if (timer.ticksElapsed() < m_delays[frame])
        return m_frames[frame];
    timer.restart();
    if (++frame >= m_frames.size())
        frame = 0;
    return m_frames[frame];
}

void AnimatedTexture::update()
{
    if (m_animationTimer.isStopped() || m_frames.empty())
        return;
    const auto frameCount = static_cast<uint32_t>(m_frames.size());
    if (getId() == 0) {
        setId(m_frames[getCurrentFrame()]->getId());
    } else {
        uint32_t current = getCurrentFrame();
        if (m_animationTimer.ticksElapsed() < m_delays[current])
            return;
        // The next index is computed apart and stored whole, so a reader never sees one past the
        // last frame; of two threads that advance together only one moves the frame on.
        const uint32_t next = current + 1 < frameCount ? current + 1 : 0;
        if (!m_currentFrame.compare_exchange_strong(current, next, std::memory_order_acq_rel))
            return;
        m_animationTimer.restart();
        // With m_numPlays 2, the first wrap counts 1 and goes on; the second counts 2 and stops on
        // frame 0.
        if (next == 0 && m_numPlays != 0 && m_currentLoop.fetch_add(1) + 1 >= m_numPlays)
            m_animationTimer.stop();
        setId(m_frames[next]->getId());
    }
    if (const RepaintRequest request = s_repaintRequest.load())
        request(isOnMap());
}

void AnimatedTexture::restart()
{
    m_animationTimer.restart();
    m_currentFrame.store(0, std::memory_order_release);
    m_currentLoop.store(0, std::memory_order_relaxed);
}

void AnimatedTexture::setRepaintRequest(RepaintRequest request)
{
    s_repaintRequest.store(request);
}
