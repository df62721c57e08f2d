#pragma once

#include "game/base/ProtocolProfile.h"

#include <cstdint>
#include <initializer_list>

// A protocol profile a test edits: every change is published at once, and the start values are
// published again when the object goes.
class TestProfile
{
public:
    TestProfile() = default;
    explicit TestProfile(uint16_t clientVersion, uint16_t protocolVersion = 0)
    {
        m_profile.clientVersion = clientVersion;
        m_profile.protocolVersion = protocolVersion;
        publish();
    }
    ~TestProfile() { ProtocolProfile::publish({}); }
    TestProfile(const TestProfile&) = delete;
    TestProfile& operator=(const TestProfile&) = delete;

    void setClientVersion(uint16_t version) { m_profile.clientVersion = version, publish(); }
    void setProtocolVersion(uint16_t version) { m_profile.protocolVersion = version, publish(); }
    void setServerBeat(uint16_t beat) { m_profile.serverBeat = beat, publish(); }
    void set(Qmr::GameFeature feature, bool enabled = true) { m_profile.set(feature, enabled), publish(); }
    // Exactly these features.
    void setFeatures(std::initializer_list<Qmr::GameFeature> features)
    {
        m_profile.features = {};
        for (const Qmr::GameFeature feature : features)
            m_profile.set(feature, true);
        publish();
    }
    bool has(Qmr::GameFeature feature) const { return m_profile.has(feature); }
    const ProtocolProfile& get() const { return m_profile; }
    // Publishes the values again (after another publisher, such as the game session, took over).
    void publish() const { ProtocolProfile::publish(m_profile); }

private:
    ProtocolProfile m_profile;
};
