#pragma once

#include "game/base/GameConst.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The protocol the game session speaks, as one plain value: the client and protocol versions, the
// feature switches and the server beat. The session publishes a new value whenever one of them
// changes (logic thread); the assets, the world objects, the map and the draw-pool jobs read the
// published value from any thread. Before the first publication, and after publishing a
// default-made value, the start values below hold.
struct ProtocolProfile
{
    static constexpr size_t FeatureCount = 128;

    bool operator==(const ProtocolProfile& other) const = default;

    bool has(Qmr::GameFeature feature) const
    {
        const auto bit = static_cast<size_t>(feature);
        return (features[bit / 64] >> (bit % 64) & 1u) != 0;
    }
    void set(Qmr::GameFeature feature, bool enabled)
    {
        const auto bit = static_cast<size_t>(feature);
        const uint64_t mask = uint64_t{1} << (bit % 64);
        features[bit / 64] = enabled ? features[bit / 64] | mask : features[bit / 64] & ~mask;
    }
    // The appearances catalogue and the sprite sheets are in use.
    bool isUsingProtobuf() const { return protocolVersion > 1280 && !has(Qmr::GameFeature::HybridAssets); }

    // The published value (a copy, so that one reader sees one consistent value).
    static ProtocolProfile current();
    static void publish(const ProtocolProfile& profile);
    // One switch or the beat of the published value: a single word, read without the whole copy.
    static bool publishedFeature(Qmr::GameFeature feature);
    static uint16_t publishedServerBeat();

    uint16_t clientVersion = 0;
    uint16_t protocolVersion = 0;
    // Milliseconds.
    uint16_t serverBeat = 50;
    // Bit n of the set is bit n % 64 of word n / 64.
    std::array<uint64_t, FeatureCount / 64> features{};
};
