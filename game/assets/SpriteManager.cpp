#include "game/assets/SpriteManager.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/core/ThreadId.h"
#include "engine/core/WorkerPool.h"
#include "engine/graphics/Image.h"
#include "engine/resources/FileStream.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaEvents.h"
#include "game/base/GameConfig.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/SpriteAppearances.h"
#include "game/assets/ThingType.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

SpriteManager g_sprites;

namespace {

constexpr uint32_t CwmVersionSupported = 1;
// Offset, size and the length of the name: the least one CWM table entry takes.
constexpr uint32_t CwmEntryBytes = 10;
constexpr int MinCwmSpriteSize = 33;
constexpr size_t MaxRunPixels = 4096;

// The scratch buffers of the calling thread, reused from sprite to sprite.
std::vector<uint8_t>& pixelDataBuffer()
{
    thread_local std::vector<uint8_t> buffer;
    return buffer;
}

std::array<uint8_t, MaxRunPixels * 4>& runPixelBuffer()
{
    thread_local std::array<uint8_t, MaxRunPixels * 4> buffer;
    return buffer;
}

uint16_t readU16(const uint8_t* data)
{
    return static_cast<uint16_t>(data[0] | (data[1] << 8));
}

// Decodes run-length pixel data into `out` (side x side RGBA pixels, zero-filled); answers whether
// the sprite has transparent pixels. Each run is a u16 transparent count, a u16 coloured count and
// the coloured pixels; a run that does not fit ends the decoding and the rest stays transparent.
bool decodeRuns(const uint8_t* data, size_t size, int side, bool rgba, uint8_t* out)
{
    const size_t channels = rgba ? 4 : 3;
    const size_t length = size_t(side) * side * 4;
    size_t written = 0;
    size_t read = 0;
    uint64_t transparent = 0;
    bool alphaSeen = false;
    auto& pixels = runPixelBuffer();

    if (size > 3) {
        for (;;) {
            const uint16_t transparentCount = readU16(data + read);
            const uint16_t colouredCount = readU16(data + read + 2);
            transparent += transparentCount;
            // The output starts zero-filled: transparent pixels are only skipped.
            if (written + size_t(transparentCount) * 4 > length)
                break;
            written += size_t(transparentCount) * 4;

            const size_t count = std::min<size_t>(colouredCount, MaxRunPixels);
            if (read + 4 + count * channels > size)
                break;
            const uint8_t* source = data + read + 4;
            for (size_t i = 0; i < count; ++i) {
                uint8_t* pixel = pixels.data() + i * 4;
                pixel[0] = source[i * channels];
                pixel[1] = source[i * channels + 1];
                pixel[2] = source[i * channels + 2];
                pixel[3] = rgba ? source[i * channels + 3] : 0xFF;
                alphaSeen = alphaSeen || pixel[3] != 0xFF;
            }
            const size_t bytes = std::min(count * 4, length - written);
            std::memcpy(out + written, pixels.data(), bytes);
            written += bytes;

            read += 4 + count * channels;
            if (read + 4 > size || written >= length)
                break;
        }
    }
    // What the runs left open stays transparent; counted in bytes, as the file's readers always did.
    if (written < length)
        transparent += length - written;
    return transparent > 4 || alphaSeen;
}

// The leading decimal number of a CWM entry name, or false when it has none that fits.
bool leadingNumber(const std::string& name, uint32_t& number)
{
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data(), end, number);
    return error == std::errc() && stop != name.data();
}

// Moves to `position`, refusing one beyond what a 32-bit stream position can address.
void seekTo(FileStream& fin, uint64_t position)
{
    if (position > std::numeric_limits<uint32_t>::max())
        fin.throwError("seek failed");
    fin.seek(static_cast<uint32_t>(position));
}

// Reads `size` bytes at `position`, the stream's position, into the thread's scratch buffer.
const uint8_t* readBytes(FileStream& fin, uint64_t position, uint32_t size, uint64_t fileSize)
{
    // A size beyond the file is refused before any memory is taken for it.
    if (position + size > fileSize)
        fin.throwError("read failed");
    std::vector<uint8_t>& buffer = pixelDataBuffer();
    if (buffer.size() < size)
        buffer.resize(size);
    if (size > 0 && fin.read(buffer.data(), 1, size) != static_cast<int>(size))
        fin.throwError("read failed");
    return buffer.data();
}

// Stores the released state when the holder leaves, however it leaves.
class SlotRelease
{
public:
    explicit SlotRelease(std::atomic<int>& state) : m_state(state) {}
    ~SlotRelease() { m_state.store(SpriteManager::SlotReleased, std::memory_order_release); }
    SlotRelease(const SlotRelease&) = delete;
    SlotRelease& operator=(const SlotRelease&) = delete;

private:
    std::atomic<int>& m_state;
};

} // namespace

SpriteManager::SpriteManager() = default;

SpriteManager::~SpriteManager() = default;

bool SpriteManager::loadSpr(std::string file)
{
    m_cwm = false;
    m_loaded = false;
    m_signature = 0;
    m_spritesCount = 0;
    std::string name = file;
    try {
        name = g_resources.resolvePath(ResourceManager::guessFilePath(file, "cwm"));
        if (g_resources.fileExists(name)) {
            m_cwm = true;
            m_cwmFiles.clear();
            if (g_gameConfig.getSpriteSize() < MinCwmSpriteSize) {
                g_logger.error(fmt::format(fmt::runtime(CwmSpriteSize), name));
                return false;
            }
            m_spriteFile = name;
            openStreams();
            FileStream& fin = *m_spriteStreams.front()->stream;
            if (fin.getU8() != CwmVersionSupported) {
                g_logger.error(fmt::format(fmt::runtime(CwmVersion), name));
                return false;
            }
            readCwmTable(fin);
            if (m_spritesCount == 0) {
                g_logger.error(fmt::format(fmt::runtime(NoSprites), name));
                return false;
            }
            m_loaded = true;
            g_lua.callGlobalField("g_sprites", "onLoadCWMSpr", name);
            return true;
        }

        name = g_resources.resolvePath(ResourceManager::guessFilePath(file, "spr"));
        if (!g_resources.fileExists(name))
            return false;
        m_spriteFile = name;
        openStreams();
        FileStream& fin = *m_spriteStreams.front()->stream;
        m_signature = fin.getU32();
        m_spritesCount =
            ProtocolProfile::publishedFeature(Qmr::GameFeature::DatSpriteIdU32) ? fin.getU32() : fin.getU16();
        m_spritesOffset = fin.tell();
        m_loaded = true;
        g_lua.callGlobalField("g_sprites", "onLoadSpr", name);
        return true;
    } catch (const std::exception& e) {
        g_logger.error(fmt::format(fmt::runtime(LoadFailed), name, e.what()));
        return false;
    }
}

void SpriteManager::readCwmTable(FileStream& fin)
{
    m_spritesCount = fin.getU16();
    const uint32_t entries = fin.getU32();
    // The count is the file's word: room is made only for the entries the bytes left can hold.
    m_cwmFiles.reserve(std::min<uint32_t>(entries, (fin.size() - std::min(fin.tell(), fin.size())) / CwmEntryBytes));
    for (uint32_t i = 0; i < entries; ++i) {
        FileMetadata entry;
        entry.offset = fin.getU32();
        entry.size = fin.getU32();
        entry.file = fin.getString();
        uint32_t id = 0;
        // A name without a leading number names no sprite.
        if (!leadingNumber(entry.file, id))
            continue;
        entry.spriteId = static_cast<int32_t>(id);
        m_cwmFiles[id] = std::move(entry);
    }
    m_spritesOffset = fin.tell();
}

void SpriteManager::load()
{
    try {
        openStreams();
    } catch (const std::exception& e) {
        g_logger.error(fmt::format(fmt::runtime(LoadFailed), m_spriteFile, e.what()));
    }
}

void SpriteManager::openStreams()
{
    // Texture jobs read through the streams being replaced.
    ThingType::waitForTextureJobs();
    const size_t count = std::max(1u, g_asyncDispatcher.threadCount());
    m_spriteStreams.resize(count);
    for (auto& slot : m_spriteStreams)
        if (!slot)
            slot = std::make_unique<Slot>();

    m_async = g_app.isLoadingAsyncTexture() || ProtocolProfile::current().isUsingProtobuf();
    if (!m_async) {
        FileStreamPtr stream = g_resources.openFile(m_spriteFile);
        stream->cache();
        m_fileSize = stream->size();
        m_spriteStreams.front()->stream = std::move(stream);
        return;
    }
    for (auto& slot : m_spriteStreams)
        slot->stream = g_resources.openFile(m_spriteFile);
    m_fileSize = m_spriteStreams.front()->stream->size();
}

void SpriteManager::unload()
{
    ThingType::waitForTextureJobs();
    m_signature = 0;
    m_spritesCount = 0;
    m_spriteStreams.clear();
}

ImagePtr SpriteManager::getSpriteImage(uint32_t id, bool& busy)
{
    if (ProtocolProfile::current().isUsingProtobuf())
        return g_spriteAppearances.getSpriteImage(static_cast<int>(id), busy);
    if (m_spriteStreams.empty())
        return nullptr;

    Slot& slot = *m_spriteStreams[m_async ? stdext::getThreadId() % m_spriteStreams.size() : 0];
    if (!slot.stream)
        return nullptr;
    if (slot.state.exchange(SlotInUse, std::memory_order_acq_rel) == SlotInUse) {
        busy = true;
        return nullptr;
    }
    const SlotRelease release(slot.state);
    try {
        if (m_slotHeldHook)
            m_slotHeldHook(id);
        return m_cwm ? readCwm(*slot.stream, id) : readSpr(*slot.stream, id);
    } catch (const std::exception& e) {
        g_logger.error(fmt::format(fmt::runtime(SpriteFailed), id, e.what()));
        return nullptr;
    }
}

bool SpriteManager::mayLoadLater(uint32_t id) const
{
    return ProtocolProfile::current().isUsingProtobuf() && id <= uint32_t(INT32_MAX) &&
           g_spriteAppearances.mayLoadLater(static_cast<int>(id));
}

ImagePtr SpriteManager::readSpr(FileStream& fin, uint32_t id) const
{
    // An id beyond the count would read sprite bytes as the address of another sprite.
    if (id == 0 || id > m_spritesCount)
        return nullptr;
    seekTo(fin, uint64_t(m_spritesOffset) + uint64_t(id - 1) * 4);
    const uint32_t address = fin.getU32();
    if (address == 0)
        return nullptr;
    seekTo(fin, uint64_t(address) + 3);
    const uint16_t size = fin.getU16();
    const uint8_t* data = readBytes(fin, uint64_t(address) + 5, size, m_fileSize);

    const int side = g_gameConfig.getSpriteSize();
    auto image = std::make_shared<Image>(Size(side, side), 4);
    const bool rgba = ProtocolProfile::publishedFeature(Qmr::GameFeature::SpritePixelsRgba);
    image->setTransparentPixel(decodeRuns(data, size, side, rgba, image->getPixels().data()));
    return image;
}

ImagePtr SpriteManager::readCwm(FileStream& fin, uint32_t id) const
{
    const auto found = m_cwmFiles.find(id);
    if (found == m_cwmFiles.end())
        return nullptr;
    const FileMetadata& entry = found->second;
    const uint64_t position = uint64_t(m_spritesOffset) + entry.offset;
    seekTo(fin, position);
    const uint8_t* data = readBytes(fin, position, entry.size, m_fileSize);
    ImagePtr image = Image::loadPNG(reinterpret_cast<const char*>(data), entry.size);
    if (!image)
        throw stdext::exception("entry '{}' is not a PNG image", entry.file);
    return image;
}
