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

uint16_t readU16(const uint8_t* data)
{
    return static_cast<uint16_t>(data[0] | (data[1] << 8));
}

// Decodes run-length pixel data into `out` (side x side RGBA pixels, every byte written); answers
// whether the sprite has transparent pixels. Each run is a u16 transparent count, a u16 coloured
// count and the coloured pixels; a run that does not fit ends the decoding and the rest is
// transparent.
bool decodeRuns(const uint8_t* data, size_t size, int side, bool rgba, uint8_t* out)
{
    const size_t channels = rgba ? 4 : 3;
    const size_t length = size_t(side) * side * 4;
    size_t written = 0;
    size_t read = 0;
    uint64_t transparent = 0;
    bool alphaSeen = false;

    if (size > 3) {
        for (;;) {
            const uint16_t transparentCount = readU16(data + read);
            const uint16_t colouredCount = readU16(data + read + 2);
            transparent += transparentCount;
            if (written + size_t(transparentCount) * 4 > length)
                break;
            std::memset(out + written, 0, size_t(transparentCount) * 4);
            written += size_t(transparentCount) * 4;

            const size_t count = std::min<size_t>(colouredCount, MaxRunPixels);
            if (read + 4 + count * channels > size)
                break;
            const uint8_t* source = data + read + 4;
            // Pixels beyond the image are not written, though their alpha still counts.
            const size_t kept = std::min(count, (length - written) / 4);
            uint8_t* target = out + written;
            if (rgba) {
                std::memcpy(target, source, kept * 4);
                for (size_t i = 0; i < count; ++i)
                    alphaSeen = alphaSeen || source[i * 4 + 3] != 0xFF;
            } else {
                for (size_t i = 0; i < kept; ++i) {
                    target[i * 4] = source[i * 3];
                    target[i * 4 + 1] = source[i * 3 + 1];
                    target[i * 4 + 2] = source[i * 3 + 2];
                    target[i * 4 + 3] = 0xFF;
                }
            }
            written += kept * 4;

            read += 4 + count * channels;
            if (read + 4 > size || written >= length)
                break;
        }
    }
    // What the runs left open is transparent; counted in bytes, as the file's readers always did.
    if (written < length) {
        transparent += length - written;
        std::memset(out + written, 0, length - written);
    }
    return transparent > 4 || alphaSeen;
}

// The leading decimal number of a CWM entry name, or false when it has none that fits.
bool leadingNumber(const std::string& name, uint32_t& number)
{
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data(), end, number);
    return error == std::errc() && stop != name.data();
}

// A read position over the bytes of the sprite file in memory, with the checks and failures of a
// cached stream: threads read the one copy of the file at once, each through a cursor of its own.
class ByteCursor
{
public:
    explicit ByteCursor(const FileStream& file, const uint8_t* bytes, uint64_t size) :
        m_file(file), m_bytes(bytes), m_size(size)
    {}

    void seek(uint64_t position)
    {
        if (position > std::numeric_limits<uint32_t>::max() || position > m_size)
            m_file.throwError("seek failed");
        m_position = position;
    }
    uint16_t getU16() { return readU16(take(2)); }
    uint32_t getU32()
    {
        const uint8_t* at = take(4);
        return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    }
    // The next `size` bytes where they lie in memory; a size beyond the file is refused.
    const uint8_t* bytes(uint32_t size) { return take(size); }

private:
    // Moves past `count` bytes and answers where they began.
    const uint8_t* take(uint64_t count)
    {
        if (m_position + count > m_size)
            m_file.throwError("read failed");
        const uint8_t* at = m_bytes + m_position;
        m_position += count;
        return at;
    }

    const FileStream& m_file;
    const uint8_t* m_bytes;
    uint64_t m_size;
    uint64_t m_position = 0;
};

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
            FileStream& fin = *m_file;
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
        FileStream& fin = *m_file;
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
        openStreams(true);
    } catch (const std::exception& e) {
        g_logger.error(fmt::format(fmt::runtime(LoadFailed), m_spriteFile, e.what()));
    }
}

void SpriteManager::openStreams(bool keepFile)
{
    // Texture jobs read the file being replaced.
    ThingType::waitForTextureJobs();
    const size_t count = std::max(1u, g_asyncDispatcher.threadCount());
    m_slots.resize(count);
    for (auto& slot : m_slots)
        if (!slot)
            slot = std::make_unique<std::atomic<int>>(SlotUnused);

    m_async = g_app.isLoadingAsyncTexture() || ProtocolProfile::current().isUsingProtobuf();
    if (keepFile && m_file)
        return;
    m_file.reset();
    FileStreamPtr stream = g_resources.openFile(m_spriteFile);
    stream->cache();
    m_file = std::move(stream);
}

void SpriteManager::unload()
{
    ThingType::waitForTextureJobs();
    m_signature = 0;
    m_spritesCount = 0;
    m_slots.clear();
    m_file.reset();
}

ImagePtr SpriteManager::getSpriteImage(uint32_t id, bool& busy)
{
    ImagePtr image;
    getSpriteImage(id, busy, image);
    return image;
}

const Image* SpriteManager::getSpriteImage(uint32_t id, bool& busy, ImagePtr& scratch)
{
    if (ProtocolProfile::current().isUsingProtobuf()) {
        scratch = g_spriteAppearances.getSpriteImage(static_cast<int>(id), busy);
        return scratch.get();
    }
    if (m_slots.empty() || !m_file)
        return nullptr;

    std::atomic<int>& state = *m_slots[m_async ? stdext::getThreadId() % m_slots.size() : 0];
    if (state.exchange(SlotInUse, std::memory_order_acq_rel) == SlotInUse) {
        busy = true;
        return nullptr;
    }
    const SlotRelease release(state);
    try {
        if (m_slotHeldHook)
            m_slotHeldHook(id);
        if (!m_cwm)
            return readSpr(id, scratch);
        scratch = readCwm(id);
        return scratch.get();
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

const Image* SpriteManager::readSpr(uint32_t id, ImagePtr& into) const
{
    // An id beyond the count would read sprite bytes as the address of another sprite.
    if (id == 0 || id > m_spritesCount)
        return nullptr;
    ByteCursor fin(*m_file, m_file->data(), m_file->size());
    fin.seek(uint64_t(m_spritesOffset) + uint64_t(id - 1) * 4);
    const uint32_t address = fin.getU32();
    if (address == 0)
        return nullptr;
    fin.seek(uint64_t(address) + 3);
    const uint16_t size = fin.getU16();
    const uint8_t* data = fin.bytes(size);

    const int side = g_gameConfig.getSpriteSize();
    if (!into || into->getSize() != Size(side, side) || into->getBpp() != 4)
        into = std::make_shared<Image>(Size(side, side), 4);
    const bool rgba = ProtocolProfile::publishedFeature(Qmr::GameFeature::SpritePixelsRgba);
    into->setTransparentPixel(decodeRuns(data, size, side, rgba, into->getPixels().data()));
    return into.get();
}

ImagePtr SpriteManager::readCwm(uint32_t id) const
{
    const auto found = m_cwmFiles.find(id);
    if (found == m_cwmFiles.end())
        return nullptr;
    const FileMetadata& entry = found->second;
    ByteCursor fin(*m_file, m_file->data(), m_file->size());
    fin.seek(uint64_t(m_spritesOffset) + entry.offset);
    const uint8_t* data = fin.bytes(entry.size);
    ImagePtr image = Image::loadPNG(reinterpret_cast<const char*>(data), entry.size);
    if (!image)
        throw stdext::exception("entry '{}' is not a PNG image", entry.file);
    return image;
}
