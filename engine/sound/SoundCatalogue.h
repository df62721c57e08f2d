#pragma once

#include "engine/sound/declarations.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The game's sound catalogue: five tables keyed by id, filled from a JSON index
// ("catalog-sound.json") and the protobuf sounds files it names. Held by the sound manager and
// used on the thread that runs scripts; nothing ever removes an entry.
class SoundCatalogue
{
public:
    struct NumericSoundEffect
    {
        uint32_t id = 0;
        int32_t numericSoundType = 0;
        float pitchMin = 0;
        float pitchMax = 0;
        float volumeMin = 0;
        float volumeMax = 0;
        uint32_t simpleSoundId = 0;
        std::vector<uint32_t> randomSoundIds;
    };

    struct AmbienceStream
    {
        uint32_t id = 0;
        uint32_t loopingSoundId = 0;
        // Numeric sound effect id and delay in seconds.
        std::vector<std::pair<uint32_t, uint32_t>> delayedEffects;
    };

    struct AmbienceObjectStream
    {
        uint32_t id = 0;
        std::vector<uint32_t> countedAppearanceTypes;
        // Looping sound id and count.
        std::vector<std::pair<uint32_t, uint32_t>> soundEffects;
    };

    struct MusicTemplate
    {
        uint32_t id = 0;
        uint32_t soundId = 0;
        int32_t musicType = 0;
    };

    // Above this client version (clientversion::current) a failed index is logged as a warning.
    static constexpr uint16_t reportedVersion = 1299;

    // Reads `directory` + "catalog-sound.json" and every sounds file it names (as `directory` +
    // file). False when the index cannot be read, parsed or walked; failed sounds files are
    // logged and skipped.
    bool loadClientFiles(const std::string& directory);
    std::string getAudioFileNameById(int32_t id) const;

    const std::map<uint32_t, std::string>& soundFiles() const { return m_soundFiles; }
    const std::map<uint32_t, NumericSoundEffect>& numericSoundEffects() const { return m_numericSoundEffects; }
    const std::map<uint32_t, AmbienceStream>& ambienceStreams() const { return m_ambienceStreams; }
    const std::map<uint32_t, AmbienceObjectStream>& ambienceObjectStreams() const { return m_ambienceObjectStreams; }
    const std::map<uint32_t, MusicTemplate>& musicTemplates() const { return m_musicTemplates; }

private:
    void loadSoundsFile(const std::string& directory, const std::string& file);

    std::map<uint32_t, std::string> m_soundFiles;
    std::map<uint32_t, NumericSoundEffect> m_numericSoundEffects;
    std::map<uint32_t, AmbienceStream> m_ambienceStreams;
    std::map<uint32_t, AmbienceObjectStream> m_ambienceObjectStreams;
    std::map<uint32_t, MusicTemplate> m_musicTemplates;
};
