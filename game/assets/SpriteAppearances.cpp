/*
 * Turns sheet files into pixels and cuts single sprites out of them. A request finds the sheet by
 * id, loadSpriteSheet claims it through its atomic loadingState, decodeSheet unpacks the file in a
 * buffer of the calling thread and returns an owned copy, and getSpriteImage copies the sprite's
 * rectangle into a new image. Threads meet at loadingState, so sheet->data may be read only after
 * loadSpriteSheet has returned true. The sheet list and the path have no lock and must be in place
 * before sprites are requested.
 */
#include "game/assets/SpriteAppearances.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/graphics/Image.h"
#include "engine/resources/ResourceManager.h"

#include <fmt/core.h>
#include <lzma.h>

#include <algorithm>
#include <cstring>

SpriteAppearances g_spriteAppearances;

namespace {

constexpr size_t ReservedSheets = 4000;
constexpr size_t PixelCount = SpriteSheet::PixelBytes / 4;

// Reads the sheet header: padding of zero bytes, a 5-byte marker, a base-128 length, the LZMA1
// properties byte, the dictionary size and an 8-byte size field.
class HeaderReader
{
public:
    // Keeps a view of the file and a reference to the name, so both must outlive the reader.
    HeaderReader(std::string_view file, const std::string& name) : m_file(file), m_name(name) {}

    uint8_t u8()
    {
        need(1);
        return static_cast<uint8_t>(m_file[m_pos++]);
    }
    uint32_t u32()
    {
        need(4);
        uint32_t value = 0;
        // Little-endian whatever the host: the bytes 00 00 10 00 give 0x100000.
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(static_cast<uint8_t>(m_file[m_pos + i])) << (8 * i);
        m_pos += 4;
        return value;
    }
    void skip(size_t count)
    {
        need(count);
        m_pos += count;
    }
    size_t position() const { return m_pos; }

private:
    void need(size_t count) const
    {
        // m_pos never passes the end, so the subtraction cannot wrap, while m_pos + count could
        // for a huge count.
        if (m_file.size() - m_pos < count)
            throw stdext::exception("in file '{}': {}", m_name, "read failed");
    }

    std::string_view m_file;
    const std::string& m_name;
    size_t m_pos = 0;
};

// The decode buffer of the calling thread, made on its first decode.
uint8_t* decompressBuffer()
{
    thread_local std::unique_ptr<uint8_t[]> buffer(new uint8_t[SpriteSheet::DecodedBytes]);
    return buffer.get();
}

} // namespace

void SpriteAppearances::init()
{
    m_sheets.reserve(ReservedSheets);
}

void SpriteAppearances::unload()
{
    m_spritesCount = 0;
    m_sheets.clear();
}

SpriteSheetPtr SpriteAppearances::getSheetBySpriteId(int id) const
{
    // A linear search in registration order, so the first sheet added wins if ranges overlap.
    for (const SpriteSheetPtr& sheet : m_sheets)
        if (sheet->contains(id))
            return sheet;
    return nullptr;
}

bool SpriteAppearances::mayLoadLater(int id) const
{
    const SpriteSheetPtr sheet = id == 0 ? nullptr : getSheetBySpriteId(id);
    if (!sheet)
        return false;
    const int state = sheet->loadingState.load(std::memory_order_acquire);
    return state == SpriteSheet::NotLoaded || state == SpriteSheet::Loading;
}

std::unique_ptr<uint8_t[]> SpriteAppearances::decodeSheet(std::string_view file, const std::string& name)
{
    HeaderReader header(file, name);
    // The loop also consumes the first non-zero byte, which is the marker's first; skip(4) passes
    // the other four.
    while (header.u8() == 0) {
    }
    header.skip(4);
    // The high bit says that another length byte follows. The value is not needed, because the
    // payload is taken to run to the end of the file.
    while (header.u8() & 0x80) {
    }
    const uint8_t properties = header.u8();
    const uint32_t dictionarySize = header.u32();
    header.skip(8);

    lzma_options_lzma options{};
    // No match reaches further back than the decoded image, so a larger dictionary than that would
    // only be allocated (a hostile header can ask for 4 GiB) and never used.
    options.dict_size = std::min<uint32_t>(dictionarySize, SpriteSheet::DecodedBytes);
    // The byte packs (pb * 5 + lp) * 9 + lc: 93 unpacks to lc 3, lp 0 and pb 2.
    options.lc = properties % 9;
    options.lp = (properties / 9) % 5;
    options.pb = properties / 45;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    lzma_stream stream = LZMA_STREAM_INIT;
    // The header has been read by hand, so liblzma gets a bare stream and learns its settings only
    // from the filter options.
    const lzma_ret setup = lzma_raw_decoder(&stream, filters);
    if (setup != LZMA_OK)
        throw stdext::exception("failed to initialize lzma raw decoder result: {}", static_cast<int>(setup));
    uint8_t* output = decompressBuffer();
    stream.next_in = reinterpret_cast<const uint8_t*>(file.data()) + header.position();
    stream.avail_in = file.size() - header.position();
    stream.next_out = output;
    stream.avail_out = SpriteSheet::DecodedBytes;
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    const size_t decoded = SpriteSheet::DecodedBytes - stream.avail_out;
    // Freed before the result is checked, so that the throw below does not leak the decoder's
    // memory.
    lzma_end(&stream);
    if (result != LZMA_STREAM_END)
        throw stdext::exception("LZMA decompression failed");

    // A decoded image shorter than its pixels would leave the previous sheet's bytes in the rows.
    uint32_t offset = 0;
    // Bytes 10 to 13 of the 14-byte BMP file header hold the offset of the pixel data.
    if (decoded >= 14)
        std::memcpy(&offset, output + 10, 4);
    if (decoded < 14 || size_t(offset) + SpriteSheet::PixelBytes > std::min(decoded, SpriteSheet::DecodedBytes))
        throw stdext::exception("sprite sheet image offset out of bounds");

    uint8_t* pixels = output + offset;
    for (size_t i = 0; i < PixelCount; ++i) {
        uint8_t* pixel = pixels + i * 4;
        // BMP stores blue first; the swap makes the pixel RGBA. Magenta is matched whatever its
        // alpha, and all four bytes are cleared, so it becomes transparent black.
        std::swap(pixel[0], pixel[2]);
        if (pixel[0] == 0xFF && pixel[1] == 0x00 && pixel[2] == 0xFF)
            std::memset(pixel, 0, 4);
    }
    // The BMP rows run bottom-up.
    std::unique_ptr<uint8_t[]> rows(new uint8_t[SpriteSheet::PixelBytes]());
    // Copied out because the next decode on this thread overwrites the buffer; target row 0 takes
    // source row Side - 1.
    for (int row = 0; row < SpriteSheet::Side; ++row)
        std::memcpy(rows.get() + row * SpriteSheet::LineBytes, pixels + (SpriteSheet::Side - 1 - row) * SpriteSheet::LineBytes,
                    SpriteSheet::LineBytes);
    return rows;
}

bool SpriteAppearances::loadSpriteSheet(const SpriteSheetPtr& sheet)
{
    // Only the thread that moves the sheet from NotLoaded to Loading decodes it.
    int expected = SpriteSheet::NotLoaded;
    // When the exchange fails, expected receives the state found: Loaded means the pixels are
    // ready, while Loading and Failed both answer false.
    if (!sheet->loadingState.compare_exchange_strong(expected, SpriteSheet::Loading, std::memory_order_acq_rel))
        return expected == SpriteSheet::Loaded;

    const std::string name = fmt::format("{}{}", m_path, sheet->file);
    if (!g_resources.fileExists(name)) {
        // Left Loading, every request would report a load in progress for ever.
        sheet->loadingState.store(SpriteSheet::Failed, std::memory_order_release);
        g_logger.error(fmt::format(fmt::runtime(LoadFailed), sheet->file, fmt::format("file '{}' not found", name)));
        return false;
    }
    try {
        const std::string file = g_resources.readFileContents(name);
        sheet->data = decodeSheet(file, name);
        // Stored after data is set: a thread that acquires Loaded is then sure to see the pixels.
        sheet->loadingState.store(SpriteSheet::Loaded, std::memory_order_release);
        return true;
    } catch (const std::exception& e) {
        // Unlike a missing file, a failed read or decode goes back to NotLoaded, so the next
        // request tries again.
        sheet->loadingState.store(SpriteSheet::NotLoaded, std::memory_order_release);
        g_logger.error(fmt::format(fmt::runtime(LoadFailed), sheet->file, e.what()));
        return false;
    }
}

ImagePtr SpriteAppearances::getSpriteImage(int id, bool& isLoading)
{
    try {
        const SpriteSheetPtr sheet = id == 0 ? nullptr : getSheetBySpriteId(id);
        if (!sheet)
            return nullptr;
        if (!loadSpriteSheet(sheet)) {
            isLoading = sheet->loadingState.load(std::memory_order_acquire) == SpriteSheet::Loading;
            return nullptr;
        }

        const Size size = SpriteSheet::getSpriteSize(sheet->spriteType);
        const int columns = SpriteSheet::getColumns(sheet->spriteType);
        const int capacity = SpriteSheet::getCapacity(sheet->spriteType);
        const int offset = id - sheet->firstId;
        if (offset < 0 || offset >= capacity) {
            g_logger.error(fmt::format(fmt::runtime(OutOfBounds), id, sheet->file, offset, capacity));
            return nullptr;
        }

        const int row = offset / columns;
        const int column = offset % columns;
        const size_t lineBytes = size_t(size.width()) * 4;
        auto image = std::make_shared<Image>(size, 4);
        uint8_t* target = image->getPixels().data();
        for (int line = 0; line < size.height(); ++line)
            std::memcpy(target + line * lineBytes,
                        sheet->data.get() + (size_t(row) * size.height() + line) * SpriteSheet::LineBytes +
                            size_t(column) * lineBytes,
                        lineBytes);

        int transparent = 0;
        const size_t bytes = lineBytes * size.height();
        // Alpha is every fourth byte, starting at 3. The fifth pixel with zero alpha sets the flag
        // and ends the scan; four or fewer leave it as it was.
        for (size_t alpha = 3; alpha < bytes; alpha += 4) {
            if (target[alpha] == 0 && ++transparent == 5) {
                image->setTransparentPixel(true);
                break;
            }
        }
        return image;
    } catch (const stdext::exception& e) {
        g_logger.error(fmt::format(fmt::runtime(SpriteFailed), id, e.what()));
        return nullptr;
    }
}

void SpriteAppearances::saveSpriteToFile(int id, const std::string& file)
{
    bool isLoading = false;
    // No image also covers a sheet that another thread is still decoding; the export is then
    // skipped, not delayed.
    if (const ImagePtr image = getSpriteImage(id, isLoading))
        image->savePNG(file);
}

void SpriteAppearances::saveSheetToFileBySprite(int id, const std::string& file)
{
    if (id == 0)
        return;
    const SpriteSheetPtr sheet = getSheetBySpriteId(id);
    // Decodes the sheet if needed; data may be used below only because this call answered true.
    if (!sheet || !loadSpriteSheet(sheet))
        return;
    Image image(Size(SpriteSheet::Side, SpriteSheet::Side), 4, sheet->data.get());
    image.savePNG(file);
}
