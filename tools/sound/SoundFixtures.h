#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Sound files made in code for the tests, the benchmarks and the fuzz seeds: Ogg Vorbis encoded
// with libvorbisenc, a bare Ogg page with no Vorbis in it, a WAVE header. And the plain
// libvorbisfile decode of a whole file from memory that the tests hold the decoder against.
namespace soundfixtures {

// A tone of `samples` samples per channel. With two channels the sides differ (440 Hz on the
// left, 1000 Hz at another level on the right), so a mix-up of the sides shows.
// `serial` numbers the logical stream, so that tones joined one after another make a chained file.
std::string encodeTone(int channels, int sampleRate, int64_t samples, int serial = 1);
// A mono Vorbis stream written field by field rather than by the encoder: one codebook, one floor
// with its two end posts only, one residue of type 2 that partitions by that codebook, one mode, and
// `audioPackets` audio packets whose floors are not empty. The book's codeword lengths (one per entry)
// and dimensions are the caller's, and so is the sample rate the identification header claims, so a
// test can give them values the encoder never writes.
std::string handWrittenVorbis(const std::vector<int>& bookLengths, int bookDimensions, int audioPackets = 4,
                              uint32_t sampleRate = 8000);
// One "OggS" page whose only packet is not a Vorbis header.
std::string oggPageWithoutVorbis();
// `file` with the sequence number of the first page in its second half moved on by one and the
// page's checksum made right again: the decoder meets a hole in the data there.
std::string withPageGap(std::string file);
// `file` with the granule position of its last page set to `granule` and the page's checksum made
// right again: the file then claims that many samples.
std::string withLastGranule(std::string file, int64_t granule);
// Where each whole page in the `size` bytes at `bytes` starts and how many bytes it spans, header
// and body; bytes between pages and a page cut short are passed over.
struct PageSpan
{
    size_t offset;
    size_t length;
};
std::vector<PageSpan> wholePages(const uint8_t* bytes, size_t size);
// Makes the checksum of every whole page in the `size` bytes at `bytes` right, in place; bytes
// between pages and a page cut short are left as they are.
void repairPageChecksums(uint8_t* bytes, size_t size);
// The 44-byte header of a RIFF/WAVE file with a little silence.
std::string waveFile();

// Whether libvorbisfile opens the file held in memory: it found a Vorbis stream and took its headers.
bool decoderOpens(const std::string& file);
// Every byte of the decoded PCM, 16-bit little-endian signed, read with ov_read in blocks of
// `block` bytes from the file held in memory.
std::vector<uint8_t> decodeWhole(const std::string& file, int block = 4096);

} // namespace soundfixtures
