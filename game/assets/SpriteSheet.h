#pragma once

#include "engine/core/Size.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// One LZMA-compressed 384 x 384 sheet of the asset catalogue holding a run of sprite ids of one size.
// The catalogue loader registers it; the first thread that asks for one of its sprites decodes it
// (SpriteAppearances::loadSpriteSheet) and publishes the pixels before the state becomes Loaded.
// Shared by the sheet list and whoever is cutting a sprite out of it.
class SpriteSheet
{
public:
    enum LoadState : int
    {
        NotLoaded = 0,
        Loading = 1,
        Loaded = 2,
        // The file is missing: the sheet is not tried again and reports no image.
        Failed = 3
    };

    static constexpr int Side = 384;
    static constexpr size_t LineBytes = Side * 4;
    static constexpr size_t PixelBytes = Side * LineBytes;
    // The BMP header of a decoded sheet and its pixels must fit this, the decode buffer's size.
    static constexpr size_t DecodedBytes = 122 + PixelBytes;
    static constexpr int SpriteTypes = 36;

    SpriteSheet(int firstId, int lastId, int spriteType, std::string file) :
        firstId(firstId), lastId(lastId), spriteType(spriteType), file(std::move(file))
    {}

    // Pixel size of one sprite of the type; 32 x 32 above the table.
    static Size getSpriteSize(int spriteType);
    static int getColumns(int spriteType) { return Side / getSpriteSize(spriteType).width(); }
    static int getCapacity(int spriteType) { return (Side / getSpriteSize(spriteType).height()) * getColumns(spriteType); }

    bool contains(int id) const { return firstId <= id && id <= lastId; }
    bool isLoaded() const { return loadingState.load(std::memory_order_acquire) == Loaded; }

    int firstId;
    int lastId;
    int spriteType;
    std::atomic<int> loadingState{NotLoaded};
    // RGBA rows top-down; written once, before the state becomes Loaded, and only read after.
    std::unique_ptr<uint8_t[]> data;
    std::string file;
};

using SpriteSheetPtr = std::shared_ptr<SpriteSheet>;
