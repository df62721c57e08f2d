/*
 * Fills the sound tables from a client directory and answers file names by sound id. The index
 * names the soundbank files; each is parsed as one protobuf message and copied into maps keyed by
 * id, so the message can go away afterwards. Failures have two levels: a broken index ends the
 * load, while a broken soundbank is logged and the walk goes on. Nothing here clears the maps, so
 * repeated loads add to what is already there.
 */
#include "engine/sound/SoundCatalogue.h"

#include "engine/core/ClientVersion.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/resources/CatalogueIndexWalk.h"
#include "engine/resources/ResourceManager.h"
#include "engine/sound/SoundMessages.h"

#include "schemas/sounds.pb.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <sstream>

namespace sounds = quillmar::protobuf::sounds;

// True means the index was walked to its end, not that every soundbank loaded, since
// loadSoundsFile keeps its own errors.
bool SoundCatalogue::loadClientFiles(const std::string& directory)
{
    try {
        catalogueindexwalk::forEachEntry(directory + "catalog-sound", [&](const nlohmann::json& entry, const std::string& type) {
            if (type != "sounds")
                return;
            // A missing or non-string "file" is the library's error: the index is malformed.
            loadSoundsFile(directory, entry.at("file").get<std::string>());
        });
        return true;
    } catch (const std::exception& e) {
        // The version decides only whether the failure is logged; the result is false either way.
        if (clientversion::current() > reportedVersion)
            g_logger.warning(fmt::runtime(soundmessages::catalogueIndex), directory, e.what());
        // Entries handled before the failure stay in the maps.
        return false;
    }
}

void SoundCatalogue::loadSoundsFile(const std::string& directory, const std::string& file)
{
    try {
        std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
        g_resources.readFileStream(g_resources.resolvePath(fmt::format("{}{}", directory, file)), stream);
        sounds::Sounds message;
        // An empty file leaves the stream at its end: an empty message.
        stream.clear();
        // The maps are touched only after a successful parse, so a message that fails here adds
        // nothing.
        if (!message.ParseFromIstream(&stream))
            throw stdext::exception(soundmessages::catalogueParse);

        // For a repeated sound id the last file name wins, unlike the tables below, where the
        // first record is kept. If two soundbanks both define sound 7, the later one's file plays.
        for (const sounds::Sound& sound : message.sound())
            m_soundFiles[sound.id()] = sound.filename();
        for (const sounds::NumericSoundEffect& effect : message.numeric_sound_effect()) {
            if (m_numericSoundEffects.contains(effect.id()))
                continue;
            NumericSoundEffect record;
            record.id = effect.id();
            record.numericSoundType = effect.numeric_sound_type();
            // An unset submessage reads as its default instance, so an effect with only a simple
            // sound gets an empty randomSoundIds and needs no presence check.
            record.pitchMin = effect.random_pitch().min_value();
            record.pitchMax = effect.random_pitch().max_value();
            record.volumeMin = effect.random_volume().min_value();
            record.volumeMax = effect.random_volume().max_value();
            record.simpleSoundId = effect.simple_sound_effect().sound_id();
            record.randomSoundIds.assign(effect.random_sound_effect().random_sound_id().begin(),
                                         effect.random_sound_effect().random_sound_id().end());
            m_numericSoundEffects.emplace(record.id, std::move(record));
        }
        for (const sounds::AmbienceStream& stream : message.ambience_stream()) {
            if (m_ambienceStreams.contains(stream.id()))
                continue;
            AmbienceStream record;
            record.id = stream.id();
            record.loopingSoundId = stream.looping_sound_id();
            // The pairs keep the message's order: effect id first, then the delay in seconds.
            for (const sounds::DelayedSoundEffect& delayed : stream.delayed_effects())
                record.delayedEffects.emplace_back(delayed.numeric_sound_effect_id(), delayed.delay_seconds());
            m_ambienceStreams.emplace(record.id, std::move(record));
        }
        for (const sounds::AmbienceObjectStream& stream : message.ambience_object_stream()) {
            if (m_ambienceObjectStreams.contains(stream.id()))
                continue;
            AmbienceObjectStream record;
            record.id = stream.id();
            record.countedAppearanceTypes.assign(stream.counted_appearance_types().begin(),
                                                 stream.counted_appearance_types().end());
            // Here the looping sound id comes first and the count second.
            for (const sounds::AppearanceTypesCountSoundEffect& effect : stream.sound_effects())
                record.soundEffects.emplace_back(effect.looping_sound_id(), effect.count());
            m_ambienceObjectStreams.emplace(record.id, std::move(record));
        }
        for (const sounds::MusicTemplate& music : message.music_template()) {
            if (m_musicTemplates.contains(music.id()))
                continue;
            m_musicTemplates.emplace(music.id(), MusicTemplate{music.id(), music.sound_id(), music.music_type()});
        }
    } catch (const std::exception& e) {
        // Caught per file so that the index walk continues with the next soundbank.
        g_logger.error(fmt::runtime(soundmessages::soundbank), file, e.what());
    }
}

std::string SoundCatalogue::getAudioFileNameById(int32_t id) const
{
    // The map is searched by unsigned id, so -1 is looked up as 4294967295. An unknown id gives an
    // empty string, which a caller can't tell from a sound stored with an empty file name.
    const auto found = m_soundFiles.find(static_cast<uint32_t>(id));
    return found != m_soundFiles.end() ? found->second : std::string();
}
