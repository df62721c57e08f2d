#pragma once

#include "engine/resources/declarations.h"
#include "engine/sound/declarations.h"

#include <cstdint>
#include <memory>
#include <string>

// A decodable sound file that hands out interleaved 16-bit PCM. Made by loadSoundFile on a worker
// thread (streams) or the script thread (preload); from the hand-over on, used by the thread that
// polls the application alone. Shared by whoever plays it. The base itself decodes nothing.
class SoundFile : public std::enable_shared_from_this<SoundFile>
{
public:
    explicit SoundFile(FileStreamPtr file);
    virtual ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Opens `name` through the resource manager, caches it whole and opens its decoder. Raises
    // the resource manager's errors and "unknown sound file format {}"; a file the decoder
    // refuses is logged and gives null.
    static SoundFilePtr loadSoundFile(const std::string& name);
    // The same over a stream already open; `name` is the name reported for a wrong magic.
    static SoundFilePtr loadFromStream(const FileStreamPtr& file, const std::string& name);

    // Writes up to `bytes` bytes of PCM into `buffer` and answers how many it wrote.
    virtual int read(void* buffer, int bytes);
    // Back to the first sample.
    virtual void reset();

    std::string getName() const;
    int getChannels() const { return m_channels; }
    int getSampleRate() const { return m_sampleRate; }
    int getBitsPerSample() const { return m_bitsPerSample; }
    // Bytes of the whole decoded PCM; counted in 64 bits so that no length wraps.
    int64_t getSize() const { return m_size; }

protected:
    FileStreamPtr m_file;
    int m_channels = 0;
    int m_sampleRate = 0;
    int m_bitsPerSample = 0;
    int64_t m_size = 0;
};
