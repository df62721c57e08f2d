/*
 * Recognises a sound file by its first four bytes and hands it to the Ogg decoder.
 */
#include "engine/sound/SoundFile.h"

#include "engine/core/Exception.h"
#include "engine/resources/FileStream.h"
#include "engine/resources/ResourceManager.h"
#include "engine/sound/OggSoundFile.h"
#include "engine/sound/SoundMessages.h"

#include <cstring>

SoundFile::SoundFile(FileStreamPtr file) : m_file(std::move(file)) {}

SoundFile::~SoundFile() = default;

SoundFilePtr SoundFile::loadSoundFile(const std::string& name)
{
    return loadFromStream(g_resources.openFile(name), name);
}

SoundFilePtr SoundFile::loadFromStream(const FileStreamPtr& file, const std::string& name)
{
    file->cache();
    // Zeroed, so a file with fewer than four bytes cannot match by chance.
    char magic[4] = {};
    file->read(magic, 4, 1);
    // The decoder needs the stream from its start, header included.
    file->seek(0);
    if (std::memcmp(magic, "OggS", 4) != 0)
        throw stdext::exception(fmt::format(fmt::runtime(soundmessages::unknownFormat), name));

    auto ogg = std::make_shared<OggSoundFile>(file);
    if (!ogg->prepareOgg())
        return nullptr;
    return ogg;
}

// -1 marks the base as having no decoder; a derived class overrides this.
int SoundFile::read(void*, int)
{
    return -1;
}

void SoundFile::reset() {}

std::string SoundFile::getName() const
{
    return m_file ? m_file->name() : std::string();
}
