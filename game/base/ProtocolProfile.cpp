#include "game/base/ProtocolProfile.h"

#include <atomic>
#include <mutex>

namespace {

// A sequence lock: publications are rare (a version change, a feature switch, the login's beat) and
// readers many and on hot paths (every tile change, every step, every effect drawn), so a reader
// only loads words and retries in the rare case that a publication ran meanwhile. Every word is an
// atomic, so no load races with a store.
struct PublishedProfile
{
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint16_t> clientVersion{0};
    std::atomic<uint16_t> protocolVersion{0};
    std::atomic<uint16_t> serverBeat{ProtocolProfile{}.serverBeat};
    std::array<std::atomic<uint64_t>, ProtocolProfile::FeatureCount / 64> features{};
    // Publishers take turns (the sequence needs one writer at a time).
    std::mutex publishing;
};

PublishedProfile s_published;

} // namespace

ProtocolProfile ProtocolProfile::current()
{
    ProtocolProfile profile;
    for (;;) {
        const uint32_t before = s_published.sequence.load(std::memory_order_acquire);
        // Acquiring loads keep the second look at the sequence after them (no fences: the thread
        // sanitizer does not follow them).
        profile.clientVersion = s_published.clientVersion.load(std::memory_order_acquire);
        profile.protocolVersion = s_published.protocolVersion.load(std::memory_order_acquire);
        profile.serverBeat = s_published.serverBeat.load(std::memory_order_acquire);
        for (size_t i = 0; i < profile.features.size(); ++i)
            profile.features[i] = s_published.features[i].load(std::memory_order_acquire);
        if (before % 2 == 0 && s_published.sequence.load(std::memory_order_relaxed) == before)
            return profile;
    }
}

bool ProtocolProfile::publishedFeature(Qmr::GameFeature feature)
{
    const auto bit = static_cast<size_t>(feature);
    return (s_published.features[bit / 64].load(std::memory_order_acquire) >> (bit % 64) & 1u) != 0;
}

uint16_t ProtocolProfile::publishedServerBeat()
{
    return s_published.serverBeat.load(std::memory_order_acquire);
}

void ProtocolProfile::publish(const ProtocolProfile& profile)
{
    const std::lock_guard lock(s_published.publishing);
    const uint32_t sequence = s_published.sequence.load(std::memory_order_relaxed);
    s_published.sequence.store(sequence + 1, std::memory_order_relaxed);
    // Releasing stores: a reader that sees a new word also sees the odd sequence before it.
    s_published.clientVersion.store(profile.clientVersion, std::memory_order_release);
    s_published.protocolVersion.store(profile.protocolVersion, std::memory_order_release);
    s_published.serverBeat.store(profile.serverBeat, std::memory_order_release);
    for (size_t i = 0; i < profile.features.size(); ++i)
        s_published.features[i].store(profile.features[i], std::memory_order_release);
    s_published.sequence.store(sequence + 2, std::memory_order_release);
}
