#pragma once

#include "engine/graphics/declarations.h"
#include "engine/resources/declarations.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The pixel source of the legacy assets (g_sprites): the sprite file ("spr", run-length coded
// sprites) or its variant of PNG entries ("cwm", preferred when present), decoded one sprite at a
// time into RGBA images. Sprites are asked for from the logic thread and, with asynchronous texture
// loading, from the worker pool: every thread reads the one copy of the file in memory through a slot
// of its own, taken with an atomic state, and a thread that finds its slot in use gets `busy` instead
// of waiting. Loading, reopening and unloading run on the logic thread (the main thread during
// start-up).
class SpriteManager
{
public:
    static constexpr std::string_view CwmSpriteSize = "Change your sprite size to 64x64 or larger for CWM support '{}'";
    static constexpr std::string_view CwmVersion = "Invalid CWM file version - {}";
    static constexpr std::string_view NoSprites = "Failed to load sprites from '{}' - no sprites";
    static constexpr std::string_view LoadFailed = "Failed to load sprites from '{}': {}";
    static constexpr std::string_view SpriteFailed = "Failed to get sprite id {}: {}";

    // Slot states: never used, in use by one caller, released again.
    enum SlotState : int
    {
        SlotUnused = 0,
        SlotInUse = 1,
        SlotReleased = 2
    };

    // One PNG entry of a CWM file.
    struct FileMetadata
    {
        std::string file;
        uint32_t offset = 0;
        uint32_t size = 0;
        int32_t spriteId = 0;
    };

    SpriteManager();
    ~SpriteManager();
    SpriteManager(const SpriteManager&) = delete;
    SpriteManager& operator=(const SpriteManager&) = delete;

    // Opens `file` + ".cwm" when that exists (refused below a sprite size of 33), else `file` +
    // ".spr", reads its header and raises "onLoadCWMSpr" or "onLoadSpr" on "g_sprites" with the
    // resolved name. False after a logged failure, or without a line when neither file exists.
    bool loadSpr(std::string file);
    // Takes the slots of the application's asynchronous texture setting (one for every thread, or
    // one per worker thread) and reads the loaded file whole into memory unless it is there already
    // (unload() lets it go). Logs a failure.
    void load();
    // No signature, no sprites, no slots and no file in memory; the file name and the CWM table stay
    // until the next loadSpr.
    void unload();
    void terminate() { unload(); }

    // One sprite as an RGBA image, or null: an id of 0, above the sprite count or with an empty
    // entry, a read or decode error (logged), or the calling thread's slot in use by another
    // caller (then `busy` is set; ask again later). With the appearances catalogue in use the sprite
    // sheets answer.
    ImagePtr getSpriteImage(uint32_t id, bool& busy);
    // The same sprite for a caller that reads it at once and keeps nothing: a sprite of the legacy
    // file is decoded into `scratch` (made when it has not the sprite's size, else written over),
    // any other is held by it. Valid until `scratch` changes; `scratch` is the caller's alone.
    const Image* getSpriteImage(uint32_t id, bool& busy, ImagePtr& scratch);
    // After the id gave no image: whether asking again may give one (a catalogue sheet that failed
    // to decode is tried again). A miss of the legacy file is for good.
    bool mayLoadLater(uint32_t id) const;

    uint32_t getSignature() const { return m_signature; }
    uint32_t getSpritesCount() const { return m_spritesCount; }
    bool isLoaded() const { return m_loaded; }
    bool isCwm() const { return m_cwm; }
    const std::string& getSpriteFile() const { return m_spriteFile; }
    const std::unordered_map<uint32_t, FileMetadata>& getCwmFiles() const { return m_cwmFiles; }
    // The slots follow the worker pool's threads when true, else one slot serves every thread.
    bool isAsync() const { return m_async; }
    size_t getSlotCount() const { return m_slots.size(); }

    // Called with the sprite id while a caller holds a slot, before the file is read; the
    // tests hold a slot with it to show what a second caller gets. Empty by default.
    void setSlotHeldHook(std::function<void(uint32_t)> hook) { m_slotHeldHook = std::move(hook); }

private:
    // load() without the catch: throws stdext::exception when the file cannot be opened. With
    // `keepFile` a file already in memory is not read again (only the mode changes).
    void openStreams(bool keepFile = false);
    void readCwmTable(FileStream& fin);
    const Image* readSpr(uint32_t id, ImagePtr& into) const;
    ImagePtr readCwm(uint32_t id) const;

    std::string m_spriteFile;
    bool m_cwm = false;
    bool m_loaded = false;
    uint32_t m_signature = 0;
    uint32_t m_spritesCount = 0;
    uint32_t m_spritesOffset = 0;
    // The whole file in memory, read by every thread at once; replaced only while no texture job runs.
    FileStreamPtr m_file;
    // One state per slot: the logic thread's, or one per worker thread in asynchronous mode.
    std::vector<std::unique_ptr<std::atomic<int>>> m_slots;
    std::unordered_map<uint32_t, FileMetadata> m_cwmFiles;
    bool m_async = false;
    std::function<void(uint32_t)> m_slotHeldHook;
};

extern SpriteManager g_sprites;
