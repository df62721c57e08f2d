#include "engine/graphics/ApngCodec.h"

#include "engine/core/Exception.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>
#include <type_traits>
#include <utility>

namespace {

constexpr std::array<uint8_t, 8> png_sign = {137, 80, 78, 71, 13, 10, 26, 10};

enum : uint8_t
{
    DisposeNone = 0,
    DisposeBackground = 1,
    DisposePrevious = 2
};
enum : uint8_t
{
    BlendSource = 0,
    BlendOver = 1
};

uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

std::string chunkName(const uint8_t* type)
{
    return std::string(reinterpret_cast<const char*>(type), 4);
}

bool isLetter(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One Adam7 pass (or the whole image for a plain file): first pixel and step in both directions.
struct Pass
{
    uint32_t x0, y0, dx, dy;
};
constexpr std::array<Pass, 7> adam7 = {
    {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
constexpr Pass plainPass = {0, 0, 1, 1};

uint32_t passExtent(uint32_t size, uint32_t start, uint32_t step)
{
    return size > start ? (size - start + step - 1) / step : 0;
}

struct FrameControl
{
    uint32_t width = 0, height = 0, x = 0, y = 0;
    uint16_t delay = 0;
    uint8_t dispose = DisposeNone;
    uint8_t blend = BlendSource;
};

// The compressed data of one frame where the file holds them: the bodies of its IDAT or fdAT chunks.
struct Span
{
    const uint8_t* data;
    uint32_t size;
};

// Maps zlib's verdict on a stream that stopped too soon to the reader's errors.
[[noreturn]] void inflateFailed(int ret)
{
    throw stdext::exception(ret == Z_DATA_ERROR || ret == Z_NEED_DICT || ret == Z_STREAM_ERROR ? apng::damagedDataError
                                                                                               : apng::shortDataError);
}

// Inflates a frame's compressed data a block at a time into a small buffer and hands it out row by row,
// so that the filtered rows of a whole frame are never held at once. It judges the stream as one
// inflation into a buffer of exactly the frame's size would: data that stop early are short, damaged
// data anywhere before the frame is full are damaged, and data beyond the frame's rows are ignored.
class RowInflater
{
public:
    RowInflater(const std::vector<Span>& spans, uint64_t expected, std::vector<uint8_t>& buffer, size_t longestRow)
        : m_spans(spans), m_left(expected)
    {
        // Big enough that zlib's own window copies stay a small part of the work.
        const size_t capacity = std::max<size_t>(longestRow, 128 * 1024);
        if (buffer.size() < capacity)
            buffer.resize(capacity);
        m_buffer = buffer.data();
        m_capacity = buffer.size();
        if (inflateInit(&m_zs) != Z_OK)
            throw stdext::exception(apng::damagedDataError);
    }
    ~RowInflater() { inflateEnd(&m_zs); }
    RowInflater(const RowInflater&) = delete;
    RowInflater& operator=(const RowInflater&) = delete;

    // The next `bytes` inflated bytes; valid until the next call.
    const uint8_t* next(size_t bytes)
    {
        if (m_end - m_pos < bytes)
            fill();
        const uint8_t* row = m_buffer + m_pos;
        m_pos += bytes;
        return row;
    }

    // Once every row is out: what follows them in the stream, up to where zlib would need room to write,
    // must still be sound.
    void finish()
    {
        if (m_ended)
            return;
        m_zs.next_out = m_buffer;
        m_zs.avail_out = 0;
        for (;;) {
            const int ret = inflate(&m_zs, Z_NO_FLUSH);
            if (ret == Z_STREAM_END)
                return;
            if (ret != Z_OK && ret != Z_BUF_ERROR)
                inflateFailed(ret);
            if (m_zs.avail_in != 0 || !feed())
                return;
        }
    }

private:
    // Moves on to the next chunk's data once zlib has used up the current one; false when none is left.
    bool feed()
    {
        while (m_span < m_spans.size()) {
            const Span& span = m_spans[m_span++];
            if (span.size == 0)
                continue;
            m_zs.next_in = const_cast<Bytef*>(span.data);
            m_zs.avail_in = span.size;
            return true;
        }
        return false;
    }

    // Keeps the unread rest, then inflates until the buffer is full or the frame's data are all out.
    void fill()
    {
        const size_t rest = m_end - m_pos;
        std::memmove(m_buffer, m_buffer + m_pos, rest);
        const size_t room = size_t(std::min<uint64_t>(m_capacity - rest, m_left));
        m_zs.next_out = m_buffer + rest;
        m_zs.avail_out = uInt(room);
        while (m_zs.avail_out > 0) {
            if (m_zs.avail_in == 0)
                feed();
            const int ret = inflate(&m_zs, Z_NO_FLUSH);
            if (ret == Z_STREAM_END) {
                if (m_zs.avail_out > 0 || m_left > room)
                    throw stdext::exception(apng::shortDataError);
                m_ended = true;
            } else if (ret != Z_OK && !(ret == Z_BUF_ERROR && m_zs.avail_in == 0 && feed())) {
                inflateFailed(ret);
            }
        }
        m_left -= room;
        m_pos = 0;
        m_end = rest + room;
    }

    z_stream m_zs{};
    const std::vector<Span>& m_spans;
    size_t m_span = 0;
    uint64_t m_left;
    uint8_t* m_buffer = nullptr;
    size_t m_capacity = 0;
    size_t m_pos = 0, m_end = 0;
    bool m_ended = false;
};

// Byte-wise sums and floor averages of eight bytes at once, with no carry between them.
inline uint64_t addBytes(uint64_t x, uint64_t y)
{
    constexpr uint64_t high = 0x8080808080808080ull;
    return ((x & ~high) + (y & ~high)) ^ ((x ^ y) & high);
}
inline uint64_t averageBytes(uint64_t x, uint64_t y)
{
    return (x & y) + (((x ^ y) & 0xfefefefefefefefeull) >> 1);
}

template<class T>
T load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template<class T>
void store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

inline int paeth(int a, int b, int c)
{
    // The distances of a + b - c to a, b and c; ties go to a, then to b.
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int nearer = pb <= pc ? b : c, distance = pb <= pc ? pb : pc;
    return pa <= distance ? a : nearer;
}

// Paeth after the first pixel. Each byte of the pixel to the left and of the one above it is kept in a
// variable of its own: through memory, every byte would wait for the store of the one before.
template<uint32_t Step, size_t... K>
void unpaethRow(const uint8_t* __restrict in, uint8_t* __restrict out, const uint8_t* __restrict prior, uint32_t bytes,
                std::index_sequence<K...>)
{
    int left[Step] = {out[K]...}, corner[Step] = {prior[K]...};
    for (uint32_t i = Step; i < bytes; i += Step) {
        ((left[K] = uint8_t(in[i + K] + paeth(left[K], prior[i + K], corner[K]))), ...);
        ((corner[K] = prior[i + K]), ...);
        ((out[i + K] = uint8_t(left[K])), ...);
    }
}

// Undoes one row's filter from `in` into `out`. `prior` is the row above as already restored, or null for
// the first row of a pass (a row of zeros). Step is the number of bytes of a whole pixel (1 for pixels
// below a byte); a row always holds at least one step.
template<uint32_t Step>
void unfilterRow(uint8_t type, const uint8_t* __restrict in, uint8_t* __restrict out, const uint8_t* __restrict prior,
                 uint32_t bytes)
{
    if (!prior && type == 2)
        type = 0;
    else if (!prior && type == 4)
        type = 1;
    uint32_t i = 0;
    switch (type) {
    case 0:
        std::memcpy(out, in, bytes);
        break;
    case 1:
        std::memcpy(out, in, Step);
        if constexpr (Step == 4 || Step == 8) {
            using Pixel = std::conditional_t<Step == 4, uint32_t, uint64_t>;
            Pixel left = load<Pixel>(out);
            for (i = Step; i < bytes; i += Step)
                store(out + i, left = Pixel(addBytes(load<Pixel>(in + i), left)));
        } else {
            for (i = Step; i < bytes; ++i)
                out[i] = uint8_t(in[i] + out[i - Step]);
        }
        break;
    case 2:
        for (; i + 8 <= bytes; i += 8)
            store(out + i, addBytes(load<uint64_t>(in + i), load<uint64_t>(prior + i)));
        for (; i < bytes; ++i)
            out[i] = uint8_t(in[i] + prior[i]);
        break;
    case 3:
        if (!prior) {
            std::memcpy(out, in, Step);
            for (i = Step; i < bytes; ++i)
                out[i] = uint8_t(in[i] + (out[i - Step] >> 1));
            break;
        }
        for (; i < Step; ++i)
            out[i] = uint8_t(in[i] + (prior[i] >> 1));
        if constexpr (Step == 4 || Step == 8) {
            using Pixel = std::conditional_t<Step == 4, uint32_t, uint64_t>;
            Pixel left = load<Pixel>(out);
            for (; i < bytes; i += Step)
                store(out + i,
                      left = Pixel(addBytes(load<Pixel>(in + i), averageBytes(left, load<Pixel>(prior + i)))));
        } else {
            for (; i < bytes; ++i)
                out[i] = uint8_t(in[i] + ((out[i - Step] + prior[i]) >> 1));
        }
        break;
    default:
        for (; i < Step; ++i)
            out[i] = uint8_t(in[i] + prior[i]);
        unpaethRow<Step>(in, out, prior, bytes, std::make_index_sequence<Step>());
        break;
    }
}

void unfilterRow(uint32_t step, uint8_t type, const uint8_t* in, uint8_t* out, const uint8_t* prior, uint32_t bytes)
{
    switch (step) {
    case 1:
        return unfilterRow<1>(type, in, out, prior, bytes);
    case 2:
        return unfilterRow<2>(type, in, out, prior, bytes);
    case 3:
        return unfilterRow<3>(type, in, out, prior, bytes);
    case 4:
        return unfilterRow<4>(type, in, out, prior, bytes);
    case 6:
        return unfilterRow<6>(type, in, out, prior, bytes);
    default:
        return unfilterRow<8>(type, in, out, prior, bytes);
    }
}

// Source pixels over the canvas, `count` of them, `stride` bytes apart in the canvas.
void blendRow(const uint8_t* source, uint32_t count, uint8_t* canvas, size_t stride)
{
    for (uint32_t i = 0; i < count; ++i, source += 4, canvas += stride) {
        const unsigned a = source[3], A = canvas[3];
        if (a == 0)
            continue;
        if (a == 255 || A == 0) {
            std::memcpy(canvas, source, 4);
            continue;
        }
        const unsigned D = 65025 - (255 - A) * (255 - a);
        for (int k = 0; k < 3; ++k)
            canvas[k] = uint8_t((source[k] * a * 255 + canvas[k] * A * (255 - a)) / D);
        canvas[3] = uint8_t(D / 255);
    }
}

class Decoder
{
public:
    Decoder(const uint8_t* data, size_t size, apng_data& out) : m_data(data), m_size(size), m_out(out) {}

    int run();

private:
    void readHeader(const uint8_t* p);
    uint64_t rowBytes(uint32_t width) const
    {
        return m_bitsPerPixel < 8 ? (uint64_t(width) * m_bitsPerPixel + 7) / 8 : uint64_t(m_bitsPerPixel / 8) * width;
    }
    uint64_t rawSize(uint32_t width, uint32_t height) const;
    void reserveFrames(size_t from, uint32_t announced);
    void finishFrame(bool composeIt);
    uint8_t* startCanvas();
    void buildLookup();
    void expandRow(const uint8_t* row, uint32_t count, uint8_t* rgba) const;

    const uint8_t* m_data;
    size_t m_size;
    apng_data& m_out;

    uint32_t m_width = 0, m_height = 0;
    uint8_t m_depth = 0, m_colorType = 0, m_interlace = 0;
    uint32_t m_channels = 1, m_bitsPerPixel = 0, m_filterStep = 1;

    std::array<uint8_t, 768> pal{};
    uint32_t palsize = 0;
    std::array<uint8_t, 256> trns{};
    uint32_t trnssize = 0;
    bool hasTRNS = false;
    uint16_t trns1 = 0, trns2 = 0, trns3 = 0;
    // RGBA of every palette index, or of every grey sample below 16 bits; made at the first frame, when
    // PLTE and tRNS can no longer come.
    std::array<std::array<uint8_t, 4>, 256> m_lookup{};
    bool m_lookupReady = false;

    bool m_animated = false;
    uint32_t m_announcedFrames = 0;
    // Frame control of the data being collected; none while the default image stands outside the animation.
    bool m_haveControl = false;
    uint32_t m_controls = 0;
    FrameControl m_control;
    std::vector<Span> m_compressed;
    uint64_t m_compressedSize = 0;
    uint64_t m_compressedLimit = 0;
    uint32_t m_composed = 0;
    // Where the next frame starts from: a composed frame (none: transparent black), with the rectangle
    // of a frame disposed to the background cleared.
    bool m_startFromFrame = false;
    uint32_t m_startFrame = 0;
    bool m_startCleared = false;
    FrameControl m_clearedRect;
    // Row buffers, reused from frame to frame: inflated rows, the restored row and the one above it,
    // and one row of RGBA pixels.
    std::vector<uint8_t> m_inflated;
    std::array<std::vector<uint8_t>, 2> m_rows;
    std::vector<uint8_t> m_pixels;
};

uint64_t Decoder::rawSize(uint32_t width, uint32_t height) const
{
    if (m_interlace == 0)
        return uint64_t(height) * (rowBytes(width) + 1);
    uint64_t total = 0;
    for (const Pass& pass : adam7) {
        uint32_t pw = passExtent(width, pass.x0, pass.dx), ph = passExtent(height, pass.y0, pass.dy);
        if (pw && ph)
            total += uint64_t(ph) * (rowBytes(pw) + 1);
    }
    return total;
}

void Decoder::readHeader(const uint8_t* p)
{
    m_width = be32(p);
    m_height = be32(p + 4);
    m_depth = p[8];
    m_colorType = p[9];
    uint8_t compression = p[10], filter = p[11];
    m_interlace = p[12];

    bool validDepth = false;
    switch (m_colorType) {
    case 0:
        validDepth = m_depth == 1 || m_depth == 2 || m_depth == 4 || m_depth == 8 || m_depth == 16;
        break;
    case 3:
        validDepth = m_depth == 1 || m_depth == 2 || m_depth == 4 || m_depth == 8;
        break;
    case 2:
    case 4:
    case 6:
        validDepth = m_depth == 8 || m_depth == 16;
        break;
    default:
        break;
    }
    if (!validDepth || compression != 0 || filter != 0 || m_interlace > 1)
        throw stdext::exception(fmt::runtime(apng::headerError), m_colorType, m_depth, compression, filter,
                                m_interlace);
    if (m_width == 0 || m_height == 0)
        throw stdext::exception(fmt::runtime(apng::emptyImageError), m_width, m_height);
    if (m_width > apng::maxSide || m_height > apng::maxSide || uint64_t(m_width) * m_height * 4 > apng::maxCanvasBytes)
        throw stdext::exception(fmt::runtime(apng::sizeLimitError), m_width, m_height);

    m_channels = m_colorType == 2 ? 3 : m_colorType == 4 ? 2 : m_colorType == 6 ? 4 : 1;
    m_bitsPerPixel = m_channels * m_depth;
    m_filterStep = (m_bitsPerPixel + 7) / 8;
    uint64_t raw = rawSize(m_width, m_height);
    m_compressedLimit = raw + (raw + 7) / 8 + (raw + 63) / 64 + 11;
    for (uint32_t i = 0; i < 256; ++i)
        pal[i * 3] = pal[i * 3 + 1] = pal[i * 3 + 2] = uint8_t(i);
    trns.fill(255);
}

// Room for the frames the rest of the file can hold (one per frame control up to the announced count),
// so that composing them never moves the ones before.
void Decoder::reserveFrames(size_t from, uint32_t announced)
{
    uint32_t controls = 0;
    for (size_t pos = from; m_size - pos >= 12 && controls < announced;) {
        const uint64_t length = be32(m_data + pos);
        if (length > m_size - pos - 12)
            break;
        if (std::memcmp(m_data + pos + 4, "fcTL", 4) == 0)
            ++controls;
        pos += 12 + size_t(length);
    }
    m_out.pixels.reserve(size_t(controls) * m_width * m_height * 4);
}

void Decoder::buildLookup()
{
    m_lookupReady = true;
    if (m_colorType == 3) {
        for (uint32_t i = 0; i < 256; ++i)
            m_lookup[i] = {pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2], trns[i]};
    } else if (m_colorType == 0 && m_depth <= 8) {
        const uint32_t top = (1u << m_depth) - 1, scale = 255 / top;
        for (uint32_t sample = 0; sample <= top; ++sample) {
            const uint8_t grey = uint8_t(sample * scale);
            m_lookup[sample] = {grey, grey, grey, uint8_t(hasTRNS && sample == trns1 ? 0 : 255)};
        }
    }
}

// Turns `count` pixels of a restored row into RGBA. Grey and RGB pixels made transparent by tRNS get
// alpha 0, every other one of them alpha 255; 16-bit samples give their high byte.
void Decoder::expandRow(const uint8_t* row, uint32_t count, uint8_t* rgba) const
{
    switch (m_colorType) {
    case 6:
        if (m_depth == 8) {
            std::memcpy(rgba, row, size_t(count) * 4);
        } else {
            for (uint32_t i = 0; i < count * 4; ++i)
                rgba[i] = row[i * 2];
        }
        break;
    case 4:
        if (m_depth == 8) {
            for (uint32_t i = 0; i < count; ++i, row += 2, rgba += 4)
                rgba[0] = rgba[1] = rgba[2] = row[0], rgba[3] = row[1];
        } else {
            for (uint32_t i = 0; i < count; ++i, row += 4, rgba += 4)
                rgba[0] = rgba[1] = rgba[2] = row[0], rgba[3] = row[2];
        }
        break;
    case 2:
        if (m_depth == 8 && !hasTRNS) {
            for (uint32_t i = 0; i < count; ++i, row += 3, rgba += 4)
                rgba[0] = row[0], rgba[1] = row[1], rgba[2] = row[2], rgba[3] = 255;
        } else if (m_depth == 8) {
            for (uint32_t i = 0; i < count; ++i, row += 3, rgba += 4) {
                const bool clear = row[0] == trns1 && row[1] == trns2 && row[2] == trns3;
                rgba[0] = row[0], rgba[1] = row[1], rgba[2] = row[2], rgba[3] = clear ? 0 : 255;
            }
        } else {
            for (uint32_t i = 0; i < count; ++i, row += 6, rgba += 4) {
                const bool clear = hasTRNS && be16(row) == trns1 && be16(row + 2) == trns2 && be16(row + 4) == trns3;
                rgba[0] = row[0], rgba[1] = row[2], rgba[2] = row[4], rgba[3] = clear ? 0 : 255;
            }
        }
        break;
    case 0:
        if (m_depth == 16) {
            for (uint32_t i = 0; i < count; ++i, row += 2, rgba += 4) {
                const bool clear = hasTRNS && be16(row) == trns1;
                rgba[0] = rgba[1] = rgba[2] = row[0], rgba[3] = clear ? 0 : 255;
            }
            break;
        }
        [[fallthrough]];
    case 3:
        if (m_depth == 8) {
            for (uint32_t i = 0; i < count; ++i)
                std::memcpy(rgba + size_t(i) * 4, m_lookup[row[i]].data(), 4);
        } else {
            const uint32_t depth = m_depth, mask = (1u << depth) - 1;
            for (uint32_t i = 0, bit = 0; i < count; ++i, bit += depth) {
                const uint32_t sample = (row[bit / 8] >> (8 - depth - bit % 8)) & mask;
                std::memcpy(rgba + size_t(i) * 4, m_lookup[sample].data(), 4);
            }
        }
        break;
    default:
        break;
    }
}

// The canvas of the frame being composed, at the end of the result, holding where the frame starts from.
uint8_t* Decoder::startCanvas()
{
    const FrameControl& c = m_control;
    const size_t canvasBytes = size_t(m_width) * m_height * 4;
    const size_t base = m_out.pixels.size();
    m_out.pixels.resize(base + canvasBytes);
    uint8_t* canvas = m_out.pixels.data() + base;
    // A frame that replaces the whole canvas needs nothing from before it.
    if (c.blend == BlendSource && c.x == 0 && c.y == 0 && c.width == m_width && c.height == m_height)
        return canvas;
    if (m_startFromFrame)
        std::memcpy(canvas, m_out.pixels.data() + size_t(m_startFrame) * canvasBytes, canvasBytes);
    if (m_startFromFrame && m_startCleared) {
        const FrameControl& r = m_clearedRect;
        for (uint32_t j = 0; j < r.height; ++j)
            std::memset(canvas + (size_t(r.y + j) * m_width + r.x) * 4, 0, size_t(r.width) * 4);
    }
    return canvas;
}

void Decoder::finishFrame(bool composeIt)
{
    const FrameControl& c = m_control;
    const uint64_t expected = rawSize(c.width, c.height);
    // zlib expands at most about 1032 to 1: data that cannot fill the frame fail before its buffers exist.
    if (m_compressedSize * 1100 + 1024 < expected)
        throw stdext::exception(apng::shortDataError);
    if (composeIt && !m_lookupReady)
        buildLookup();

    const uint32_t longest = uint32_t(rowBytes(c.width));
    RowInflater inflater(m_compressed, expected, m_inflated, size_t(longest) + 1);
    uint8_t* canvas = composeIt ? startCanvas() : nullptr;
    const bool rgba8 = m_colorType == 6 && m_depth == 8;
    if (canvas) {
        for (auto& row : m_rows)
            if (row.size() < longest)
                row.resize(longest);
        if (!rgba8 && m_pixels.size() < size_t(c.width) * 4)
            m_pixels.resize(size_t(c.width) * 4);
    }

    // Every pass is read to its end even when it is not shown: its filter types are checked, and a bad one
    // is reported only once the compressed data have been found sound.
    int badFilter = -1;
    const bool interlaced = m_interlace != 0;
    for (size_t p = 0; p < (interlaced ? adam7.size() : 1); ++p) {
        const Pass& pass = interlaced ? adam7[p] : plainPass;
        const uint32_t pw = passExtent(c.width, pass.x0, pass.dx), ph = passExtent(c.height, pass.y0, pass.dy);
        if (!pw || !ph)
            continue;
        const uint32_t bytes = uint32_t(rowBytes(pw));
        // 8-bit RGBA rows that fill a canvas row's span are restored straight into the canvas.
        const bool direct = rgba8 && pass.dx == 1 && c.blend == BlendSource;
        const uint8_t* prior = nullptr;
        for (uint32_t j = 0; j < ph; ++j) {
            const uint8_t* row = inflater.next(size_t(bytes) + 1);
            if (badFilter >= 0)
                continue;
            if (row[0] > 4) {
                badFilter = row[0];
                continue;
            }
            if (!canvas)
                continue;
            uint8_t* line = canvas + (size_t(c.y + pass.y0 + j * pass.dy) * m_width + c.x) * 4;
            uint8_t* restored = direct ? line : m_rows[j & 1].data();
            unfilterRow(m_filterStep, row[0], row + 1, restored, prior, bytes);
            prior = restored;
            if (direct)
                continue;
            if (c.blend == BlendSource && pass.dx == 1) {
                expandRow(restored, pw, line);
                continue;
            }
            const uint8_t* pixels = restored;
            if (!rgba8) {
                expandRow(restored, pw, m_pixels.data());
                pixels = m_pixels.data();
            }
            uint8_t* first = line + size_t(pass.x0) * 4;
            const size_t stride = size_t(pass.dx) * 4;
            if (c.blend == BlendSource)
                for (uint32_t i = 0; i < pw; ++i)
                    std::memcpy(first + i * stride, pixels + size_t(i) * 4, 4);
            else
                blendRow(pixels, pw, first, stride);
        }
    }
    inflater.finish();
    if (badFilter >= 0)
        throw stdext::exception(fmt::runtime(apng::filterError), badFilter);
    m_compressed.clear();
    m_compressedSize = 0;
    if (!composeIt)
        return;

    if (m_animated)
        m_out.delays.push_back(c.delay);
    ++m_composed;

    // PREVIOUS leaves the next frame's start as it was before this frame.
    if (c.dispose == DisposePrevious || !m_animated || m_composed >= m_announcedFrames)
        return;
    m_startFromFrame = true;
    m_startFrame = m_composed - 1;
    m_startCleared = c.dispose == DisposeBackground;
    m_clearedRect = c;
}

int Decoder::run()
{
    if (m_size < png_sign.size() + 8 || !std::equal(png_sign.begin(), png_sign.end(), m_data))
        return -1;
    size_t pos = png_sign.size();
    if (be32(m_data + pos) != 13 || std::memcmp(m_data + pos + 4, "IHDR", 4) != 0)
        return -1;
    if (m_size - pos < 8 + 13 + 4)
        throw stdext::exception(apng::truncatedError);
    if (crc32(0, m_data + pos + 4, 17) != be32(m_data + pos + 21))
        throw stdext::exception(fmt::runtime(apng::crcError), "IHDR");
    readHeader(m_data + pos + 8);
    pos += 25;

    m_out = apng_data{};
    m_out.width = m_width;
    m_out.height = m_height;
    m_out.pixels.clear();

    // Where the reader stands with the image data: none yet, inside the IDAT run, after it.
    enum class Idat
    {
        None,
        Inside,
        Done
    } idat = Idat::None;
    bool defaultIsFrame = false;
    bool acTLSeen = false;
    bool skipFrame = false;

    for (;;) {
        if (m_size - pos < 8)
            throw stdext::exception(apng::truncatedError);
        const uint32_t length = be32(m_data + pos);
        const uint8_t* type = m_data + pos + 4;
        if (!std::all_of(type, type + 4, isLetter))
            throw stdext::exception(apng::chunkTypeError);
        const std::string name = chunkName(type);
        if (length > 0x7fffffffu)
            throw stdext::exception(fmt::runtime(apng::chunkLengthError), name);
        if (m_size - pos - 8 < uint64_t(length) + 4)
            throw stdext::exception(apng::truncatedError);
        const uint8_t* body = type + 4;
        if (crc32(0, type, length + 4) != be32(body + length))
            throw stdext::exception(fmt::runtime(apng::crcError), name);
        pos += 12 + size_t(length);

        if (idat == Idat::Inside && name != "IDAT")
            idat = Idat::Done;
        auto collect = [&](const uint8_t* bytes, uint32_t count) {
            if (m_compressedSize + count > m_compressedLimit)
                throw stdext::exception(apng::compressedLimitError);
            m_compressed.push_back({bytes, count});
            m_compressedSize += count;
        };

        if (name == "IHDR") {
            throw stdext::exception(fmt::runtime(apng::chunkOrderError), name);
        } else if (name == "PLTE") {
            if (idat != Idat::None)
                throw stdext::exception(fmt::runtime(apng::chunkOrderError), name);
            uint32_t count = std::min<uint32_t>(length, 768);
            std::memcpy(pal.data(), body, count);
            palsize = (count + 2) / 3;
        } else if (name == "tRNS") {
            if (idat != Idat::None)
                throw stdext::exception(fmt::runtime(apng::chunkOrderError), name);
            if (m_colorType == 3) {
                trnssize = std::min<uint32_t>(length, 256);
                std::memcpy(trns.data(), body, trnssize);
                hasTRNS = true;
            } else if (m_colorType == 0 && length >= 2) {
                trns1 = be16(body);
                hasTRNS = true;
            } else if (m_colorType == 2 && length >= 6) {
                trns1 = be16(body);
                trns2 = be16(body + 2);
                trns3 = be16(body + 4);
                hasTRNS = true;
            }
        } else if (name == "acTL") {
            if (idat != Idat::None || acTLSeen)
                throw stdext::exception(fmt::runtime(apng::chunkOrderError), name);
            if (length != 8)
                throw stdext::exception(fmt::runtime(apng::chunkLengthError), name);
            acTLSeen = true;
            uint32_t frames = be32(body);
            // An animation that announces no frames is shown as the still image it carries.
            if (frames == 0)
                continue;
            if (frames > apng::maxFrames || uint64_t(frames) * m_width * m_height * 4 > apng::maxDecodedBytes)
                throw stdext::exception(fmt::runtime(apng::frameLimitError), frames);
            m_animated = true;
            m_announcedFrames = frames;
            m_out.frames = frames;
            m_out.plays = be32(body + 4);
            m_out.delays.reserve(frames);
            reserveFrames(pos, frames);
        } else if (name == "fcTL") {
            if (!m_animated)
                continue;
            if (length != 26)
                throw stdext::exception(fmt::runtime(apng::chunkLengthError), name);
            if (m_haveControl || (m_controls == 0 && idat != Idat::None)) {
                if (m_compressedSize == 0)
                    throw stdext::exception(apng::missingDataError);
                finishFrame(m_haveControl && !skipFrame);
            }
            FrameControl c;
            c.width = be32(body + 4);
            c.height = be32(body + 8);
            c.x = be32(body + 12);
            c.y = be32(body + 16);
            uint16_t num = be16(body + 20), den = be16(body + 22);
            c.delay = uint16_t(uint32_t(num) * 1000 / (den == 0 ? 100 : den));
            c.dispose = body[24] > DisposePrevious ? uint8_t(DisposeNone) : body[24];
            c.blend = body[25];
            if (c.width == 0 || c.height == 0 || uint64_t(c.x) + c.width > m_width ||
                uint64_t(c.y) + c.height > m_height)
                throw stdext::exception(apng::frameRectError);
            if (m_controls == 0) {
                c.blend = BlendSource;
                if (c.dispose == DisposePrevious)
                    c.dispose = DisposeBackground;
                defaultIsFrame = idat == Idat::None;
                // The first frame is the still image: it fills the canvas.
                if (defaultIsFrame && (c.x != 0 || c.y != 0 || c.width != m_width || c.height != m_height))
                    throw stdext::exception(apng::frameRectError);
            }
            if ((m_colorType == 0 || m_colorType == 2 || m_colorType == 3) && !hasTRNS)
                c.blend = BlendSource;
            if (c.blend != BlendSource)
                c.blend = BlendOver;
            ++m_controls;
            // Frames beyond the announced count are read and checked but not kept.
            skipFrame = m_controls > m_announcedFrames;
            m_control = c;
            m_haveControl = true;
        } else if (name == "IDAT") {
            if (idat == Idat::Done)
                throw stdext::exception(fmt::runtime(apng::chunkOrderError), name);
            idat = Idat::Inside;
            if (m_controls == 0) {
                m_control = FrameControl{m_width, m_height, 0, 0, 0, DisposeNone, BlendSource};
            }
            collect(body, length);
        } else if (name == "fdAT") {
            if (!m_animated)
                continue;
            if (idat == Idat::None || !m_haveControl || (defaultIsFrame && m_controls == 1))
                throw stdext::exception(fmt::runtime(apng::chunkOrderError), name);
            if (length < 4)
                throw stdext::exception(fmt::runtime(apng::chunkLengthError), name);
            collect(body + 4, length - 4);
        } else if (name == "IEND") {
            if (idat == Idat::None)
                throw stdext::exception(apng::missingDataError);
            if (m_compressedSize == 0)
                throw stdext::exception(apng::missingDataError);
            bool shown = m_animated ? (m_haveControl && !skipFrame) : true;
            finishFrame(shown);
            break;
        }
    }

    if (m_composed == 0)
        throw stdext::exception(apng::missingDataError);
    // Fewer frames than announced: the count says what was composed, so no frame is left unwritten.
    m_out.frames = m_composed;
    if (m_animated)
        m_out.delays.resize(m_composed);
    return 0;
}

void deflateChecked(z_stream& zs, int flush)
{
    int ret;
    do {
        ret = deflate(&zs, flush);
        if (ret == Z_STREAM_ERROR)
            throw stdext::exception(fmt::runtime(apng::encodeError), "deflate failed");
    } while (flush == Z_FINISH && ret != Z_STREAM_END);
}

} // namespace

int load_apng(const uint8_t* data, size_t size, apng_data* out)
{
    Decoder decoder(data, size, *out);
    return decoder.run();
}

int load_apng(std::stringstream& in, apng_data* out)
{
    // The bytes from the stream's read position on.
    const std::string_view bytes = in.view();
    const std::streamoff at = in.tellg();
    const size_t start = at < 0 ? 0 : std::min(size_t(at), bytes.size());
    return load_apng(reinterpret_cast<const uint8_t*>(bytes.data()) + start, bytes.size() - start, out);
}

uint32_t read32(std::istream& in)
{
    uint8_t b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    return be32(b);
}

void write_chunk(std::ostream& out, const char* type, const uint8_t* data, uint32_t size)
{
    uint8_t head[8] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    std::memcpy(head + 4, type, 4);
    out.write(reinterpret_cast<const char*>(head), 8);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (size) {
        out.write(reinterpret_cast<const char*>(data), size);
        crc = crc32(crc, data, size);
    }
    uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    out.write(reinterpret_cast<const char*>(tail), 4);
}

void write_IDATs(std::ostream& out, uint8_t* zdata, uint32_t zsize, uint32_t rawSize)
{
    if (zsize >= 2 && (zdata[0] & 0x0f) == 8 && (zdata[0] >> 4) <= 7) {
        unsigned field = zdata[0] >> 4, c = field;
        while (c > 0 && (1u << (c - 1 + 8)) >= rawSize)
            --c;
        if (c != field) {
            zdata[0] = uint8_t(c * 16 + 8);
            zdata[1] &= 0xe0;
            unsigned rest = ((zdata[0] << 8) + zdata[1]) % 31;
            if (rest)
                zdata[1] = uint8_t(zdata[1] + 31 - rest);
        }
    }
    for (uint32_t done = 0; done < zsize;) {
        uint32_t part = std::min<uint32_t>(zsize - done, 32768);
        write_chunk(out, "IDAT", zdata + done, part);
        done += part;
    }
}

std::string save_png(const uint8_t* rgba, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0 || width > apng::maxSide || height > apng::maxSide)
        throw stdext::exception(fmt::runtime(apng::encodeError), fmt::format("bad size {}x{}", width, height));
    const uint32_t rowBytes = width * 4;
    const uint64_t raw = uint64_t(height) * (rowBytes + 1);

    struct Streams
    {
        z_stream a{}, b{};
        bool okA = false, okB = false;
        ~Streams()
        {
            if (okA)
                deflateEnd(&a);
            if (okB)
                deflateEnd(&b);
        }
    } s;
    s.okA = deflateInit2(&s.a, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    s.okB = s.okA && deflateInit2(&s.b, 9, Z_DEFLATED, 15, 8, Z_FILTERED) == Z_OK;
    if (!s.okB)
        throw stdext::exception(fmt::runtime(apng::encodeError), "no compression stream");

    const uLong bound = deflateBound(&s.a, uLong(raw)) + 64;
    std::vector<uint8_t> outA(bound), outB(bound);
    s.a.next_out = outA.data();
    s.a.avail_out = uInt(bound);
    s.b.next_out = outB.data();
    s.b.avail_out = uInt(bound);

    std::array<std::vector<uint8_t>, 5> rows;
    for (auto& r : rows)
        r.resize(size_t(rowBytes) + 1);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* cur = rgba + size_t(y) * rowBytes;
        const uint8_t* prior = y ? cur - rowBytes : nullptr;
        rows[0][0] = 0;
        std::memcpy(rows[0].data() + 1, cur, rowBytes);
        s.a.next_in = rows[0].data();
        s.a.avail_in = rowBytes + 1;
        deflateChecked(s.a, Z_NO_FLUSH);

        size_t best = 0;
        uint64_t bestScore = UINT64_MAX;
        const unsigned candidates = prior ? 5 : 2;
        for (unsigned f = 0; f < candidates; ++f) {
            uint8_t* out = rows[f].data();
            out[0] = uint8_t(f);
            uint64_t score = 0;
            for (uint32_t i = 0; i < rowBytes; ++i) {
                int a = i >= 4 ? cur[i - 4] : 0, b = prior ? prior[i] : 0, c = (prior && i >= 4) ? prior[i - 4] : 0;
                uint8_t v;
                switch (f) {
                case 0:
                    v = cur[i];
                    break;
                case 1:
                    v = uint8_t(cur[i] - a);
                    break;
                case 2:
                    v = uint8_t(cur[i] - b);
                    break;
                case 3:
                    v = uint8_t(cur[i] - ((a + b) >> 1));
                    break;
                default: {
                    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    v = uint8_t(cur[i] - ((pa <= pb && pa <= pc) ? a : pb <= pc ? b : c));
                }
                }
                out[i + 1] = v;
                score += v < 128 ? v : 256 - v;
                if (score > bestScore)
                    break;
            }
            if (score < bestScore) {
                bestScore = score;
                best = f;
            }
        }
        s.b.next_in = rows[best].data();
        s.b.avail_in = rowBytes + 1;
        deflateChecked(s.b, Z_NO_FLUSH);
    }
    deflateChecked(s.a, Z_FINISH);
    deflateChecked(s.b, Z_FINISH);

    std::ostringstream out;
    out.write(reinterpret_cast<const char*>(png_sign.data()), png_sign.size());
    uint8_t ihdr[13] = {uint8_t(width >> 24),
                        uint8_t(width >> 16),
                        uint8_t(width >> 8),
                        uint8_t(width),
                        uint8_t(height >> 24),
                        uint8_t(height >> 16),
                        uint8_t(height >> 8),
                        uint8_t(height),
                        8,
                        6,
                        0,
                        0,
                        0};
    write_chunk(out, "IHDR", ihdr, 13);
    if (s.b.total_out < s.a.total_out)
        write_IDATs(out, outB.data(), uint32_t(s.b.total_out), uint32_t(raw));
    else
        write_IDATs(out, outA.data(), uint32_t(s.a.total_out), uint32_t(raw));
    write_chunk(out, "IEND", nullptr, 0);
    if (!out)
        throw stdext::exception(fmt::runtime(apng::encodeError), "write failed");
    return std::move(out).str();
}
