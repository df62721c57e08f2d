#include "engine/sound/SoundCatalogue.h"

#include "engine/core/ClientVersion.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/resources/ResourceManager.h"
#include "engine/sound/SoundMessages.h"

#include "schemas/sounds.pb.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <sstream>

namespace sounds = quillmar::protobuf::sounds;

bool SoundCatalogue::loadClientFiles(const std::string& directory)
{
    try {
        const std::string index =
            g_resources.resolvePath(ResourceManager::guessFilePath(directory + "catalog-sound", "json"));
        const nlohmann::json document = nlohmann::json::parse(g_resources.readFileContents(index));

        std::vector<const nlohmann::json*> entries;
        if (document.is_array() || document.is_object()) {
            // An object's members come in the byte order of their keys.
            for (const auto& entry : document)
                entries.push_back(&entry);
        } else if (!document.is_null()) {
            entries.push_back(&document);
        }

        for (const nlohmann::json* entry : entries) {
            // Not an object: the library's own type error ends the walk.
            if (!entry->is_object())
                (void)entry->at("type");
            const auto type = entry->find("type");
            if (type == entry->end() || *type != "sounds")
                continue;
            // A missing or non-string "file" is the library's error too: the index is malformed.
            const std::string file = entry->at("file").get<std::string>();
            loadSoundsFile(directory, file);
        }
        return true;
    } catch (const std::exception& e) {
        if (clientversion::current() > reportedVersion)
            g_logger.warning(fmt::runtime(soundmessages::catalogueIndex), directory, e.what());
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
        if (!message.ParseFromIstream(&stream))
            throw stdext::exception(soundmessages::catalogueParse);

        for (const sounds::Sound& sound : message.sound())
            m_soundFiles[sound.id()] = sound.filename();
        for (const sounds::NumericSoundEffect& effect : message.numeric_sound_effect()) {
            if (m_numericSoundEffects.contains(effect.id()))
                continue;
            NumericSoundEffect record;
            record.id = effect.id();
            record.numericSoundType = effect.numeric_sound_type();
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
        g_logger.error(fmt::runtime(soundmessages::soundbank), file, e.what());
    }
}

std::string SoundCatalogue::getAudioFileNameById(int32_t id) const
{
    const auto found = m_soundFiles.find(static_cast<uint32_t>(id));
    return found != m_soundFiles.end() ? found->second : std::string();
}
