#include "engine/graphics/ApngCodec.h"

#include "engine/core/Exception.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <istream>
#include <ostream>
#include <sstream>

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
    void finishFrame(bool composeIt);
    void unfilter(uint8_t* rows, uint32_t count, uint32_t bytes) const;
    void expandPass(const uint8_t* rows, uint32_t pw, uint32_t ph, uint32_t bytes, const Pass& pass, uint8_t* target,
                    size_t stride) const;
    void composeOver(const uint8_t* source, uint8_t* canvas);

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

    bool m_animated = false;
    uint32_t m_announcedFrames = 0;
    // Frame control of the data being collected; none while the default image stands outside the animation.
    bool m_haveControl = false;
    uint32_t m_controls = 0;
    FrameControl m_control;
    std::vector<uint8_t> m_compressed;
    uint64_t m_compressedLimit = 0;
    uint32_t m_composed = 0;
    // Where the next frame starts from; empty for transparent black.
    std::vector<uint8_t> m_canvas;
    // Inflated rows, wholly written by inflate before they are read, so never cleared first.
    std::unique_ptr<uint8_t[]> m_raw;
    size_t m_rawCapacity = 0;
    std::vector<uint8_t> m_scratch;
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
    if (m_width == 0 || m_height == 0 || m_width > apng::maxSide || m_height > apng::maxSide ||
        uint64_t(m_width) * m_height * 4 > apng::maxCanvasBytes)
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

void Decoder::unfilter(uint8_t* rows, uint32_t count, uint32_t bytes) const
{
    const uint32_t step = m_filterStep;
    uint8_t* prior = nullptr;
    for (uint32_t r = 0; r < count; ++r) {
        uint8_t* row = rows + size_t(r) * (bytes + 1);
        uint8_t type = row[0];
        uint8_t* cur = row + 1;
        switch (type) {
        case 0:
            break;
        case 1:
            for (uint32_t i = step; i < bytes; ++i)
                cur[i] = uint8_t(cur[i] + cur[i - step]);
            break;
        case 2:
            if (prior)
                for (uint32_t i = 0; i < bytes; ++i)
                    cur[i] = uint8_t(cur[i] + prior[i]);
            break;
        case 3:
            for (uint32_t i = 0; i < bytes; ++i) {
                unsigned left = i >= step ? cur[i - step] : 0, up = prior ? prior[i] : 0;
                cur[i] = uint8_t(cur[i] + ((left + up) >> 1));
            }
            break;
        case 4:
            for (uint32_t i = 0; i < bytes; ++i) {
                int a = i >= step ? cur[i - step] : 0, b = prior ? prior[i] : 0,
                    c = (prior && i >= step) ? prior[i - step] : 0;
                int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                int predictor = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
                cur[i] = uint8_t(cur[i] + predictor);
            }
            break;
        default:
            throw stdext::exception(fmt::runtime(apng::filterError), type);
        }
        prior = cur;
    }
}

// Turns the unfiltered rows of one pass into RGBA pixels of the frame at target (stride in bytes).
// Grey and RGB pixels made transparent by tRNS get alpha 0, every other one of them alpha 255.
void Decoder::expandPass(const uint8_t* rows, uint32_t pw, uint32_t ph, uint32_t bytes, const Pass& pass,
                         uint8_t* target, size_t stride) const
{
    for (uint32_t j = 0; j < ph; ++j) {
        const uint8_t* row = rows + size_t(j) * (bytes + 1) + 1;
        uint8_t* line = target + size_t(pass.y0 + j * pass.dy) * stride;
        auto put = [&](uint32_t i, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
            uint8_t* px = line + size_t(pass.x0 + i * pass.dx) * 4;
            px[0] = r;
            px[1] = g;
            px[2] = b;
            px[3] = a;
        };
        switch (m_colorType) {
        case 6:
            if (m_depth == 8 && pass.dx == 1)
                std::memcpy(line, row, size_t(pw) * 4);
            else if (m_depth == 8)
                for (uint32_t i = 0; i < pw; ++i)
                    put(i, row[i * 4], row[i * 4 + 1], row[i * 4 + 2], row[i * 4 + 3]);
            else
                for (uint32_t i = 0; i < pw; ++i)
                    put(i, row[i * 8], row[i * 8 + 2], row[i * 8 + 4], row[i * 8 + 6]);
            break;
        case 4:
            for (uint32_t i = 0; i < pw; ++i) {
                const uint8_t* s = row + size_t(i) * 2 * (m_depth / 8);
                uint8_t g = s[0], a = m_depth == 8 ? s[1] : s[2];
                put(i, g, g, g, a);
            }
            break;
        case 2:
            for (uint32_t i = 0; i < pw; ++i) {
                if (m_depth == 8) {
                    const uint8_t* s = row + size_t(i) * 3;
                    bool clear = hasTRNS && s[0] == trns1 && s[1] == trns2 && s[2] == trns3;
                    put(i, s[0], s[1], s[2], clear ? 0 : 255);
                } else {
                    const uint8_t* s = row + size_t(i) * 6;
                    bool clear = hasTRNS && be16(s) == trns1 && be16(s + 2) == trns2 && be16(s + 4) == trns3;
                    put(i, s[0], s[2], s[4], clear ? 0 : 255);
                }
            }
            break;
        case 0:
            for (uint32_t i = 0; i < pw; ++i) {
                unsigned sample;
                uint8_t grey;
                if (m_depth == 16) {
                    sample = be16(row + size_t(i) * 2);
                    grey = uint8_t(sample >> 8);
                } else if (m_depth == 8) {
                    sample = grey = row[i];
                } else {
                    uint32_t bit = i * m_depth;
                    sample = (row[bit / 8] >> (8 - m_depth - bit % 8)) & ((1u << m_depth) - 1);
                    grey = uint8_t(sample * (255 / ((1u << m_depth) - 1)));
                }
                put(i, grey, grey, grey, hasTRNS && sample == trns1 ? 0 : 255);
            }
            break;
        case 3:
            for (uint32_t i = 0; i < pw; ++i) {
                unsigned index;
                if (m_depth == 8)
                    index = row[i];
                else {
                    uint32_t bit = i * m_depth;
                    index = (row[bit / 8] >> (8 - m_depth - bit % 8)) & ((1u << m_depth) - 1);
                }
                put(i, pal[index * 3], pal[index * 3 + 1], pal[index * 3 + 2], trns[index]);
            }
            break;
        default:
            break;
        }
    }
}

void Decoder::composeOver(const uint8_t* source, uint8_t* canvas)
{
    const FrameControl& c = m_control;
    for (uint32_t j = 0; j < c.height; ++j) {
        const uint8_t* s = source + size_t(j) * c.width * 4;
        uint8_t* d = canvas + (size_t(c.y + j) * m_width + c.x) * 4;
        for (uint32_t i = 0; i < c.width; ++i, s += 4, d += 4) {
            unsigned a = s[3], A = d[3];
            if (a == 0)
                continue;
            if (a == 255 || A == 0) {
                std::memcpy(d, s, 4);
                continue;
            }
            unsigned D = 65025 - (255 - A) * (255 - a);
            for (int k = 0; k < 3; ++k)
                d[k] = uint8_t((s[k] * a * 255 + d[k] * A * (255 - a)) / D);
            d[3] = uint8_t(D / 255);
        }
    }
}

void Decoder::finishFrame(bool composeIt)
{
    const FrameControl& c = m_control;
    const uint64_t expected = rawSize(c.width, c.height);
    // zlib expands at most about 1032 to 1: data that cannot fill the frame fail before its buffers exist.
    if (m_compressed.size() * 1100 + 1024 < expected)
        throw stdext::exception(apng::shortDataError);
    if (expected > m_rawCapacity) {
        m_raw.reset(new uint8_t[expected]);
        m_rawCapacity = expected;
    }

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        throw stdext::exception(apng::damagedDataError);
    zs.next_in = m_compressed.data();
    zs.avail_in = uInt(m_compressed.size());
    zs.next_out = m_raw.get();
    zs.avail_out = uInt(expected);
    int ret = inflate(&zs, Z_FINISH);
    uint64_t produced = zs.total_out;
    inflateEnd(&zs);
    if (ret != Z_STREAM_END && !((ret == Z_BUF_ERROR || ret == Z_OK) && produced == expected))
        throw stdext::exception(ret == Z_DATA_ERROR || ret == Z_NEED_DICT || ret == Z_STREAM_ERROR
                                    ? apng::damagedDataError
                                    : apng::shortDataError);
    if (produced != expected)
        throw stdext::exception(apng::shortDataError);
    m_compressed.clear();

    // Unfilter every pass first: it also checks a default image that is not shown.
    const bool interlaced = m_interlace != 0;
    uint64_t offset = 0;
    for (size_t p = 0; p < (interlaced ? adam7.size() : 1); ++p) {
        const Pass& pass = interlaced ? adam7[p] : plainPass;
        uint32_t pw = passExtent(c.width, pass.x0, pass.dx), ph = passExtent(c.height, pass.y0, pass.dy);
        if (!pw || !ph)
            continue;
        uint32_t bytes = uint32_t(rowBytes(pw));
        unfilter(m_raw.get() + offset, ph, bytes);
        offset += uint64_t(ph) * (bytes + 1);
    }
    if (!composeIt)
        return;

    const size_t canvasBytes = size_t(m_width) * m_height * 4;
    // The frame is composed in place, in its own canvas at the end of the result.
    const size_t base = m_out.pixels.size();
    if (m_canvas.empty())
        m_out.pixels.resize(base + canvasBytes);
    else
        m_out.pixels.insert(m_out.pixels.end(), m_canvas.begin(), m_canvas.end());
    uint8_t* canvas = m_out.pixels.data() + base;

    uint8_t* target;
    size_t stride;
    if (c.blend == BlendSource) {
        target = canvas + (size_t(c.y) * m_width + c.x) * 4;
        stride = size_t(m_width) * 4;
    } else {
        m_scratch.assign(size_t(c.width) * c.height * 4, 0);
        target = m_scratch.data();
        stride = size_t(c.width) * 4;
    }
    offset = 0;
    for (size_t p = 0; p < (interlaced ? adam7.size() : 1); ++p) {
        const Pass& pass = interlaced ? adam7[p] : plainPass;
        uint32_t pw = passExtent(c.width, pass.x0, pass.dx), ph = passExtent(c.height, pass.y0, pass.dy);
        if (!pw || !ph)
            continue;
        uint32_t bytes = uint32_t(rowBytes(pw));
        expandPass(m_raw.get() + offset, pw, ph, bytes, pass, target, stride);
        offset += uint64_t(ph) * (bytes + 1);
    }
    if (c.blend != BlendSource)
        composeOver(m_scratch.data(), canvas);
    if (m_animated)
        m_out.delays.push_back(c.delay);
    ++m_composed;

    // PREVIOUS leaves the next frame's start as it was before this frame.
    if (c.dispose == DisposePrevious || !m_animated || m_composed >= m_announcedFrames)
        return;
    m_canvas.assign(canvas, canvas + canvasBytes);
    if (c.dispose == DisposeBackground)
        for (uint32_t j = 0; j < c.height; ++j)
            std::memset(m_canvas.data() + (size_t(c.y + j) * m_width + c.x) * 4, 0, size_t(c.width) * 4);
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
            if (m_compressed.size() + count > m_compressedLimit)
                throw stdext::exception(apng::compressedLimitError);
            m_compressed.insert(m_compressed.end(), bytes, bytes + count);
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
        } else if (name == "fcTL") {
            if (!m_animated)
                continue;
            if (length != 26)
                throw stdext::exception(fmt::runtime(apng::chunkLengthError), name);
            if (m_haveControl || (m_controls == 0 && idat != Idat::None)) {
                if (m_compressed.empty())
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
            if (m_compressed.empty())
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
    const std::string bytes = in.str();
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
