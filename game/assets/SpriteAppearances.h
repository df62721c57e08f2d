#pragma once

#include "engine/graphics/declarations.h"
#include "game/assets/SpriteSheet.h"

#include <string>
#include <string_view>
#include <vector>

// The sprite sheets of the asset catalogue (g_spriteAppearances): the list the catalogue loader
// registers, lazy decoding of a sheet on the first request for one of its sprites, and single sprites
// cut out of the decoded pixels. Sprites are asked for from the logic thread and the texture jobs of
// the worker pool; the list itself only changes while the loader runs, when no sprite is cut.
class SpriteAppearances
{
public:
    static constexpr std::string_view LoadFailed = "Failed to load single sprite sheet '{}': {}";
    static constexpr std::string_view OutOfBounds = "Sprite id {} is out of bounds for sheet {} (offset {}, max {})";
    static constexpr std::string_view SpriteFailed = "Failed to get sprite id {}: {}";

    // Reserves the sheet list at start-up.
    void init();
    // Drops every sheet at shut-down.
    void terminate() { unload(); }
    // No sprites and no sheets; sheets still held elsewhere live on until released.
    void unload();

    void addSheet(SpriteSheetPtr sheet) { m_sheets.push_back(std::move(sheet)); }
    const std::vector<SpriteSheetPtr>& getSheets() const { return m_sheets; }
    int getSpritesCount() const { return m_spritesCount; }
    void setSpritesCount(int count) { m_spritesCount = count; }
    const std::string& getPath() const { return m_path; }
    void setPath(std::string path) { m_path = std::move(path); }

    // The first sheet holding the id, or null.
    SpriteSheetPtr getSheetBySpriteId(int id) const;
    // Whether the sheet's pixels are available, decoding them now when this thread is the first.
    bool loadSpriteSheet(const SpriteSheetPtr& sheet);
    // One sprite's RGBA image, or null. When the sheet's pixels are not available, isLoading tells
    // whether another thread is decoding it (ask again later); otherwise isLoading is left alone.
    ImagePtr getSpriteImage(int id, bool& isLoading);
    // After the id gave no image: whether asking again may give one, because its sheet failed to
    // decode (and is tried again) or is being decoded. An id in no sheet or in a sheet whose file
    // is missing stays without image.
    bool mayLoadLater(int id) const;

    // PNG exports into the write directory; nothing is written when there is no image.
    void saveSpriteToFile(int id, const std::string& file);
    void saveSheetToFileBySprite(int id, const std::string& file);

    // Decodes a whole sheet file (header, raw LZMA1 payload, BMP) into RGBA rows top-down with
    // magenta made transparent. Throws stdext::exception with the decoder's message; `name` is
    // the file name the read errors carry.
    static std::unique_ptr<uint8_t[]> decodeSheet(std::string_view file, const std::string& name);

private:
    std::vector<SpriteSheetPtr> m_sheets;
    int m_spritesCount = 0;
    std::string m_path;
};

extern SpriteAppearances g_spriteAppearances;
