/*
 * Makes sound files in memory for the decoder's tests, and decodes them with libvorbisfile for
 * comparison. Tones go through the real Vorbis encoder, while the hand-written stream sets its
 * header fields bit by bit, so that a test can choose codebooks an encoder would not produce. Both
 * pass their packets through libogg, which cuts them into pages that are appended to a string.
 * Other functions damage a finished file on purpose and then set the page checksum again, so that
 * a reader gets as far as the damage instead of dropping the page.
 */
#include "tools/sound/SoundFixtures.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

// The address sanitizer's leak check runs at exit: gcc and clang each say so in their own way.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLMAR_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMAR_LEAK_CHECKS 1
#endif
#endif
#ifdef QUILLMAR_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace soundfixtures {

namespace {

// The page points into the stream's own buffers, which the next libogg call may reuse, so both
// parts are copied at once.
void appendPage(std::string& out, const ogg_page& page)
{
    out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

// A read position over a string that the caller owns; the string must outlive the decoder that
// reads through it. The position stays between 0 and the string's size.
struct MemoryFile
{
    const std::string* bytes;
    size_t position = 0;
};

size_t memoryRead(void* ptr, size_t size, size_t count, void* source)
{
    auto* file = static_cast<MemoryFile*>(source);
    const size_t wanted = size * count;
    const size_t left = file->bytes->size() - file->position;
    // Near the end the read is cut to what is left, and at the end it returns 0, which the decoder
    // takes as the end of the file.
    const size_t got = std::min(wanted, left);
    std::memcpy(ptr, file->bytes->data() + file->position, got);
    file->position += got;
    return size ? got / size : 0;
}

int memorySeek(void* source, ogg_int64_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(source);
    const auto size = static_cast<ogg_int64_t>(file->bytes->size());
    const ogg_int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<ogg_int64_t>(file->position)
                                                  : size;
    // A seek to exactly the end is allowed, since the decoder finds the file's length that way. A
    // refused seek leaves the position where it was.
    if (whence < SEEK_SET || whence > SEEK_END || base + offset < 0 || base + offset > size)
        return -1;
    file->position = static_cast<size_t>(base + offset);
    return 0;
}

long memoryTell(void* source)
{
    return static_cast<long>(static_cast<MemoryFile*>(source)->position);
}

} // namespace

// Encodes a 440 Hz sine, with a 1000 Hz sine in the second channel, so a test can tell the
// channels apart. The libraries keep their state in the objects set up here, each built on the one
// before.
std::string encodeTone(int channels, int sampleRate, int64_t samples, int serial)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, sampleRate, 0.3f) != 0)
        throw std::runtime_error("vorbis_encode_init_vbr failed");
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);

    std::string out;
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    // Flushing forces the headers out even though their pages are not full, so the audio starts on
    // a page of its own, as Vorbis in Ogg requires.
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(out, page);

    constexpr int64_t step = 4096;
    const double pi = std::acos(-1.0);
    int64_t written = 0;
    bool finished = false;
    bool ended = false;
    while (!finished) {
        // Blocks of 4096 samples, then the rest: 50000 samples make twelve full blocks and one of
        // 848. After that the count is 0.
        const int64_t count = std::min(step, samples - written);
        if (count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (int64_t i = 0; i < count; ++i) {
                // The time counts from the start of the whole tone, not of the block, so the wave
                // runs on without a jump between blocks.
                const double t = static_cast<double>(written + i) / sampleRate;
                buffer[0][i] = static_cast<float>(0.5 * std::sin(2 * pi * 440 * t));
                if (channels > 1)
                    buffer[1][i] = static_cast<float>(0.3 * std::sin(2 * pi * 1000 * t));
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            written += count;
        } else if (!ended) {
            // Writing zero samples tells the encoder that the input has ended. It must be said
            // once; the encoder then gives out its remaining blocks and marks the last packet.
            vorbis_analysis_wrote(&dsp, 0);
            ended = true;
        }
        // One write may complete several blocks or none, a block may give several packets, and a
        // packet may or may not fill a page, so each stage is drained before more samples go in.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    appendPage(out, page);
                    // The page that carries the end-of-stream mark is the last one and ends the
                    // outer loop.
                    if (ogg_page_eos(&page))
                        finished = true;
                }
            }
        }
    }

    // Cleared in the reverse order of setup: the block and the encoder state refer to the info,
    // which must go last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

namespace {

// A packet's bits, least significant first, as Vorbis packs them.
class PacketWriter
{
public:
    PacketWriter() { oggpack_writeinit(&m_bits); }
    ~PacketWriter() { oggpack_writeclear(&m_bits); }
    // The bit buffer owns memory that the destructor frees, so a copy would free it twice.
    PacketWriter(const PacketWriter&) = delete;
    PacketWriter& operator=(const PacketWriter&) = delete;

    PacketWriter& bits(unsigned long value, int count)
    {
        oggpack_write(&m_bits, value, count);
        return *this;
    }
    // A Vorbis header packet opens with its type (1 identification, 3 comment, 5 setup) and the
    // six letters.
    PacketWriter& header(int type)
    {
        bits(static_cast<unsigned long>(type), 8);
        for (const char letter : std::string_view("vorbis"))
            bits(static_cast<unsigned char>(letter), 8);
        return *this;
    }
    std::string bytes()
    {
        // The length is rounded up to whole bytes, the unused high bits of the last one being
        // zero.
        return std::string(reinterpret_cast<const char*>(oggpack_get_buffer(&m_bits)),
                           static_cast<size_t>(oggpack_bytes(&m_bits)));
    }

private:
    oggpack_buffer m_bits;
};

void addPacket(ogg_stream_state& stream, std::string& body, bool first, bool last, int64_t granule)
{
    ogg_packet packet{};
    packet.packet = reinterpret_cast<unsigned char*>(body.data());
    packet.bytes = static_cast<long>(body.size());
    packet.b_o_s = first ? 1 : 0;
    packet.e_o_s = last ? 1 : 0;
    packet.granulepos = granule;
    // libogg copies the bytes here, so the caller's string may go away right after the call.
    ogg_stream_packetin(&stream, &packet);
}

} // namespace

// Writes the smallest Vorbis stream around one codebook with the given code lengths and
// dimensions. Many counts and sizes in these headers are stored less one, so a 0 below often means
// one entry. Code lengths must lie between 1 and 32 to fit their five bits.
std::string handWrittenVorbis(const std::vector<int>& bookLengths, int bookDimensions, int audioPackets,
                              uint32_t sampleRate)
{
    // Short blocks only (256 samples, each packet after the first adding 128), one channel.
    constexpr int blockExponent = 8;
    constexpr int floorRangeBits = 4;
    // Version 0, one channel, the rate, three bitrates left unset, both block sizes as powers of
    // two (2 to the 8th is 256) and the closing framing bit.
    std::string identification = PacketWriter()
                                     .header(1)
                                     .bits(0, 32)
                                     .bits(1, 8)
                                     .bits(sampleRate, 32)
                                     .bits(0, 32)
                                     .bits(0, 32)
                                     .bits(0, 32)
                                     .bits(blockExponent, 4)
                                     .bits(blockExponent, 4)
                                     .bits(1, 1)
                                     .bytes();
    std::string comment = PacketWriter().header(3).bits(0, 32).bits(0, 32).bits(1, 1).bytes();

    PacketWriter setup;
    setup.header(5).bits(0, 8);
    // The codebook: its sync pattern, dimensions and entry count, then two zero flags that say the
    // lengths are neither ordered nor sparse.
    setup.bits(0x564342, 24).bits(static_cast<unsigned long>(bookDimensions), 16);
    setup.bits(bookLengths.size(), 24).bits(0, 1).bits(0, 1);
    for (const int length : bookLengths)
        setup.bits(static_cast<unsigned long>(length - 1), 5);
    // Lookup type 0: the book yields entry numbers and no vectors, which is enough for
    // classifying.
    setup.bits(0, 4);
    // One time-domain placeholder; one floor of type 1 with no partitions.
    setup.bits(0, 6).bits(0, 16);
    // The multiplier field 0 stands for 1, which gives floor values a range of 256 and so 8 bits
    // each in the audio packets. With no partitions the floor has just its two end posts.
    setup.bits(0, 6).bits(1, 16).bits(0, 5).bits(0, 2).bits(floorRangeBits, 4);
    // One residue of type 2 over the first 64 values in partitions of 16, one classification
    // with no stages, classified by book 0.
    setup.bits(0, 6).bits(2, 16).bits(0, 24).bits(64, 24).bits(15, 24).bits(0, 6).bits(0, 8).bits(0, 3).bits(0, 1);
    // One mapping (one submap: floor 0, residue 0, no coupling) and one short-block mode.
    setup.bits(0, 6).bits(0, 16).bits(0, 1).bits(0, 1).bits(0, 2).bits(0, 8).bits(0, 8).bits(0, 8);
    setup.bits(0, 6).bits(0, 1).bits(0, 16).bits(0, 16).bits(0, 8);
    // The framing bit; a decoder refuses a setup header without it.
    setup.bits(1, 1);
    std::string setupBytes = setup.bytes();

    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    // The first packet alone carries the beginning-of-stream mark. Headers have granule position
    // 0, as they hold no samples.
    addPacket(stream, identification, true, false, 0);
    addPacket(stream, comment, false, false, 0);
    addPacket(stream, setupBytes, false, false, 0);
    std::string out;
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(out, page);
    for (int i = 0; i < audioPackets; ++i) {
        // An audio packet: the floor is not empty and its two posts stand at 10; what follows is
        // left zero.
        PacketWriter audio;
        // The first bit marks an audio packet. A single mode needs no bits for its number, so the
        // floor follows directly: its flag, then the two posts of 8 bits.
        audio.bits(0, 1).bits(1, 1).bits(10, 8).bits(10, 8).bits(0, 32).bits(0, 32);
        std::string bytes = audio.bytes();
        // The granule position is the count of samples finished so far: the first packet gives
        // none, so five packets end at 512.
        addPacket(stream, bytes, false, i + 1 == audioPackets, int64_t{128} * i);
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(out, page);
    ogg_stream_clear(&stream);
    return out;
}

// Makes a well-formed Ogg page whose packet is no Vorbis header, so the failure comes from the
// codec check and not from the container.
std::string oggPageWithoutVorbis()
{
    ogg_stream_state stream;
    ogg_stream_init(&stream, 7);
    std::string body = "not a vorbis header at all";
    ogg_packet packet{};
    packet.packet = reinterpret_cast<unsigned char*>(body.data());
    packet.bytes = static_cast<long>(body.size());
    packet.b_o_s = 1;
    packet.e_o_s = 1;
    ogg_stream_packetin(&stream, &packet);
    std::string out;
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(out, page);
    ogg_stream_clear(&stream);
    return out;
}

// Makes the file look as if a page were lost in its second half. The file is taken by value, so
// the caller's own stays whole; without a page start there it throws.
std::string withPageGap(std::string file)
{
    const size_t at = file.find("OggS", file.size() / 2);
    if (at == std::string::npos || at + 27 > file.size())
        throw std::runtime_error("no page in the second half");
    auto* header = reinterpret_cast<unsigned char*>(&file[at]);
    // Byte 26 of a page header counts the segments, and that many length bytes follow it; their
    // sum is the body's length.
    const int segments = header[26];
    long body = 0;
    for (int i = 0; i < segments; ++i)
        body += header[27 + i];
    // Byte 18 is the low byte of the page's sequence number. Even when 255 wraps to 0 the number
    // no longer follows the page before.
    header[18] = static_cast<unsigned char>(header[18] + 1);
    ogg_page page;
    page.header = header;
    page.header_len = 27 + segments;
    page.body = header + page.header_len;
    page.body_len = body;
    // The checksum covers the changed byte, so it must be set last; otherwise the page would be
    // dropped as corrupt.
    ogg_page_checksum_set(&page);
    return file;
}

namespace {

// The header length and body length of the page at `at`, or false when it does not fit.
bool pageAt(const uint8_t* bytes, size_t size, size_t at, long& headerLength, long& bodyLength)
{
    // The fixed 27 bytes must be there before the segment count is read, and the length table
    // before its entries are summed.
    if (at + 27 > size || std::memcmp(bytes + at, "OggS", 4) != 0)
        return false;
    const int segments = bytes[at + 26];
    if (at + 27 + static_cast<size_t>(segments) > size)
        return false;
    bodyLength = 0;
    for (int i = 0; i < segments; ++i)
        bodyLength += bytes[at + 27 + i];
    headerLength = 27 + segments;
    // Two segments of 255 and 40 give a header of 29 and a body of 295, so the page needs 324
    // bytes from its start.
    return at + static_cast<size_t>(headerLength + bodyLength) <= size;
}

void setChecksum(uint8_t* header, long headerLength, long bodyLength)
{
    ogg_page page;
    page.header = header;
    page.header_len = headerLength;
    page.body = header + headerLength;
    page.body_len = bodyLength;
    ogg_page_checksum_set(&page);
}

} // namespace

std::string withLastGranule(std::string file, int64_t granule)
{
    const size_t at = file.rfind("OggS");
    auto* bytes = reinterpret_cast<uint8_t*>(file.data());
    long headerLength = 0;
    long bodyLength = 0;
    if (at == std::string::npos || !pageAt(bytes, file.size(), at, headerLength, bodyLength))
        throw std::runtime_error("no whole last page");
    // The granule position is eight bytes from offset 6, low byte first; -1 becomes eight bytes of
    // 0xFF.
    for (int i = 0; i < 8; ++i)
        bytes[at + 6 + i] = static_cast<uint8_t>(static_cast<uint64_t>(granule) >> (8 * i));
    setChecksum(bytes + at, headerLength, bodyLength);
    return file;
}

// Lists the complete pages in file order without overlap. Checksums are not looked at, so pages
// with a wrong one are found too.
std::vector<PageSpan> wholePages(const uint8_t* bytes, size_t size)
{
    std::vector<PageSpan> pages;
    size_t at = 0;
    while (at + 4 <= size) {
        long headerLength = 0;
        long bodyLength = 0;
        if (!pageAt(bytes, size, at, headerLength, bodyLength)) {
            // Not a whole page here: look for the next capture pattern.
            ++at;
            continue;
        }
        const auto length = static_cast<size_t>(headerLength + bodyLength);
        pages.push_back({at, length});
        // Jumping over the whole page keeps a capture pattern inside its body from counting as a
        // page.
        at += length;
    }
    return pages;
}

// Sets the checksums in place, which lets changed bytes get past the page check. Bytes outside
// whole pages stay as they are.
void repairPageChecksums(uint8_t* bytes, size_t size)
{
    for (const PageSpan& page : wholePages(bytes, size)) {
        const long headerLength = 27 + bytes[page.offset + 26];
        setChecksum(bytes + page.offset, headerLength, static_cast<long>(page.length) - headerLength);
    }
}

// A RIFF file of 108 bytes: a 44-byte header and 32 silent samples, mono with 16 bits at 22050 Hz.
std::string waveFile()
{
    std::string out = "RIFF";
    auto add32 = [&out](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(value >> (8 * i)));
    };
    auto add16 = [&out](uint16_t value) {
        out.push_back(static_cast<char>(value));
        out.push_back(static_cast<char>(value >> 8));
    };
    constexpr uint32_t dataBytes = 64;
    // The RIFF size leaves out the first eight bytes of the file: 36 + 64 = 100.
    add32(36 + dataBytes);
    out += "WAVEfmt ";
    add32(16);
    add16(1);
    add16(1);
    add32(22050);
    // The bytes per second: 22050 samples of two bytes.
    add32(44100);
    add16(2);
    add16(16);
    out += "data";
    add32(dataBytes);
    out.append(dataBytes, '\0');
    return out;
}

bool decoderOpens(const std::string& file)
{
#ifdef QUILLMAR_LEAK_CHECKS
    // libvorbisfile leaks a few bytes on some of the opens it refuses (which is why the client reads
    // a file's headers before it opens the decoder): these opens are the fixture's own comparison,
    // and only they are kept out of the leak check.
    const __lsan::ScopedDisabler decoderLeaks;
#endif
    MemoryFile source{&file};
    OggVorbis_File decoder;
    // There is no close callback, because the decoder does not own the string.
    const ov_callbacks callbacks{&memoryRead, &memorySeek, nullptr, &memoryTell};
    if (ov_open_callbacks(&source, &decoder, nullptr, 0, callbacks) != 0)
        return false;
    // Needed after a successful open only; a failed open leaves nothing for the caller to clear.
    ov_clear(&decoder);
    return true;
}

// Decodes to signed 16-bit little-endian samples, interleaved by channel. The block size limits a
// single read and does not change the bytes returned.
std::vector<uint8_t> decodeWhole(const std::string& file, int block)
{
    MemoryFile source{&file};
    OggVorbis_File decoder;
    const ov_callbacks callbacks{&memoryRead, &memorySeek, nullptr, &memoryTell};
    if (ov_open_callbacks(&source, &decoder, nullptr, 0, callbacks) != 0)
        throw std::runtime_error("ov_open_callbacks failed");
    std::vector<uint8_t> pcm;
    std::vector<char> chunk(static_cast<size_t>(block));
    for (;;) {
        int section = 0;
        const long got = ov_read(&decoder, chunk.data(), block, 0, 2, 1, &section);
        if (got == 0)
            break;
        // A negative result reports a hole or damaged data, not the end, so reading goes on behind
        // it.
        if (got < 0)
            continue;
        pcm.insert(pcm.end(), chunk.data(), chunk.data() + got);
    }
    ov_clear(&decoder);
    return pcm;
}

} // namespace soundfixtures
