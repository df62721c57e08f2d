#pragma once

#include "engine/sound/SoundSource.h"

#include <array>
#include <cstdint>

// A source fed from a sound file through four buffers that are refilled and queued again as they
// play. Side 1 or 2 plays only the left or right samples of a 16-bit stereo file, as mono. The
// manager builds it, delivers its file and updates it on the thread that polls the application;
// all streams refill through one shared scratch area, which relies on that single thread.
class StreamSoundSource : public SoundSource
{
public:
    static constexpr int bufferCount = 4;
    static constexpr int chunkSize = 102400;
    static constexpr int sideChunkSize = 204800;

    StreamSoundSource();
    ~StreamSoundSource() override;

    void play() override;
    void stop() override;
    bool isPlaying() override;
    void update() override;

    // One refill of `buffer` from the file, queued on the source; false when no further refill
    // should follow (nothing read, a short chunk or the end of the file).
    bool fillBufferAndQueue(uint32_t buffer);

    void setFile(const SoundFilePtr& file) { m_file = file; }
    const SoundFilePtr& getFile() const { return m_file; }
    void setSide(int side) { m_side = side; }
    int getSide() const { return m_side; }
    void setWaitingFile(bool waiting) { m_waitingFile = waiting; }
    bool isWaitingFile() const { return m_waitingFile; }
    bool isEndOfFile() const { return m_eof; }

private:
    SoundFilePtr m_file;
    std::array<SoundBufferPtr, bufferCount> m_buffers;
    int m_side = 0;
    bool m_playing = false;
    bool m_eof = false;
    bool m_waitingFile = false;
};
